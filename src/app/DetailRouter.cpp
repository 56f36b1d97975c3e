#include "DetailRouter.h"

#include "app/BrowserView.h"
#include "app/pages/CategoryView.h"
#include "app/pages/DownloadsView.h"
#include "app/pages/HomeView.h"
#include "ui/feature/FeatureRegistry.h"

namespace DetailRouter {

const QStringList& homeSuggestions()
{
    static const QStringList phrases{
        QStringLiteral("screenshots today"),
        QStringLiteral("pdfs from last week"),
        QStringLiteral("videos larger than 1gb"),
        QStringLiteral("images from slack"),
        QStringLiteral("installers older than 30 days"),
        QStringLiteral("zips in downloads"),
    };
    return phrases;
}

bool hasPage(const SidebarItem& item)
{
    if (const std::optional<SidebarEntry> entry = FeatureRegistry::sidebarEntry(item))
        return bool(entry->makePage);
    // A tool no feature has is not offered.
    return item.kind() != SidebarItem::Kind::tool;
}

bool listsFiles(const std::optional<SidebarItem>& selection)
{
    if (!selection)
        return true;
    if (const std::optional<SidebarEntry> entry = FeatureRegistry::sidebarEntry(*selection); entry && entry->makePage)
        return entry->listsFiles;
    return true;
}

std::optional<SortOrder> pageSort(const std::optional<SidebarItem>& selection)
{
    // The library's own pages, as makePage takes them, sort the window's way.
    if (!selection || selection->kind() == SidebarItem::Kind::home || selection->kind() == SidebarItem::Kind::category
        || selection->kind() == SidebarItem::Kind::downloads)
        return std::nullopt;
    if (const std::optional<SidebarEntry> entry = FeatureRegistry::sidebarEntry(*selection); entry && entry->makePage)
        return entry->sort;
    if (const std::optional<PageEntry> page = FeatureRegistry::page(*selection); page && page->makePage)
        return page->sort;
    return std::nullopt;
}

QWidget* makePage(const std::optional<SidebarItem>& selection, const Context& context, QWidget* parent)
{
    const SidebarItem item = selection.value_or(SidebarItem::home());
    switch (item.kind()) {
    case SidebarItem::Kind::home:
        return new HomeView(context.store, context.appState, context.search, homeSuggestions(), parent);
    case SidebarItem::Kind::category:
        return new CategoryView(*item.fileCategory(), context.store, context.appState, parent);
    case SidebarItem::Kind::downloads: return new DownloadsView(context.store, context.appState, parent);
    default: break;
    }
    // Any other destination is a feature's: a tool of the sidebar, or a page
    // of its own (the search, a saved search).
    if (const std::optional<SidebarEntry> entry = FeatureRegistry::sidebarEntry(item); entry && entry->makePage)
        return entry->makePage(context, parent);
    if (const std::optional<PageEntry> page = FeatureRegistry::page(item); page && page->makePage)
        return page->makePage(item, context, parent);
    // Not offered (hasPage); a selection made anyway shows the library's files.
    return new BrowserView(context, parent);
}

} // namespace DetailRouter
