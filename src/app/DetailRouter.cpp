#include "DetailRouter.h"

#include "app/BrowserView.h"

namespace DetailRouter {

const QStringList& homeSuggestions()
{
    static const QStringList phrases{
        QStringLiteral("screenshots today"),          QStringLiteral("pdfs from last week"),
        QStringLiteral("videos larger than 1gb"),     QStringLiteral("images from slack"),
        QStringLiteral("installers older than 30 days"), QStringLiteral("zips in downloads"),
    };
    return phrases;
}

QWidget* makePage(const std::optional<SidebarItem>& selection, const Context& context, QWidget* parent)
{
    const SidebarItem item = selection.value_or(SidebarItem::home());
    switch (item.kind()) {
    case SidebarItem::Kind::home:
    case SidebarItem::Kind::category:
    case SidebarItem::Kind::downloads:
    case SidebarItem::Kind::search:
    case SidebarItem::Kind::savedSearch:
    case SidebarItem::Kind::duplicates:
    case SidebarItem::Kind::cleanup:
    case SidebarItem::Kind::sources:
        break;
    }
    return new BrowserView(context.store, context.appState, parent);
}

} // namespace DetailRouter
