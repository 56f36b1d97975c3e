#include "DetailRouter.h"

#include "app/BrowserView.h"
#include "app/pages/CategoryView.h"
#include "app/pages/DownloadsView.h"
#include "app/pages/HomeView.h"
#include "ui/feature/FeatureCatalog.h"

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

bool hasPage(const SidebarItem& item)
{
    switch (item.kind()) {
    case SidebarItem::Kind::duplicates:
    case SidebarItem::Kind::cleanup:
    case SidebarItem::Kind::sources: {
        const std::optional<SidebarEntry> entry = FeatureCatalog::sidebarEntry(item);
        return entry && entry->makePage;
    }
    default:
        return true;
    }
}

QWidget* makePage(const std::optional<SidebarItem>& selection, const Context& context, QWidget* parent)
{
    const SidebarItem item = selection.value_or(SidebarItem::home());
    switch (item.kind()) {
    case SidebarItem::Kind::home:
        return new HomeView(context.store, context.appState, homeSuggestions(), parent);
    case SidebarItem::Kind::category:
        return new CategoryView(*item.fileCategory(), context.store, context.appState, parent);
    case SidebarItem::Kind::downloads:
        return new DownloadsView(context.store, context.appState, parent);
    case SidebarItem::Kind::search:
    case SidebarItem::Kind::savedSearch:
        if (const std::optional<PageEntry> page = FeatureCatalog::page(item); page && page->makePage)
            return page->makePage(item, context, parent);
        break;
    case SidebarItem::Kind::duplicates:
    case SidebarItem::Kind::cleanup:
    case SidebarItem::Kind::sources:
        if (const std::optional<SidebarEntry> entry = FeatureCatalog::sidebarEntry(item); entry && entry->makePage)
            return entry->makePage(context, parent);
        break;
    }
    // Not offered (hasPage); a selection made anyway shows the library's files.
    return new BrowserView(context, parent);
}

} // namespace DetailRouter
