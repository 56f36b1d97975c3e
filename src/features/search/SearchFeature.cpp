/*
 * Turns a page's destination into a SearchView or the sidebar section, all over one saved-search
 * store. The lambdas capture the pointer to that store and not the feature, so they don't depend
 * on the feature staying alive, but the store must outlive them and the views they make.
 */
#include "SearchFeature.h"

#include "features/savedsearches/SavedSearchStore.h"
#include "features/savedsearches/SavedSearchesSidebarSection.h"
#include "features/search/SearchView.h"

SearchFeature::SearchFeature() = default;

SearchFeature::SearchFeature(SavedSearchStore& savedSearches) : m_saved(&savedSearches) {}

SavedSearchStore& SearchFeature::savedSearches() const { return m_saved ? *m_saved : SavedSearchStore::shared(); }

QList<PageEntry> SearchFeature::pages() const
{
    SavedSearchStore* saved = &savedSearches();
    PageEntry search{
        [](const SidebarItem& item) { return item.kind() == SidebarItem::Kind::search; },
        [saved](const SidebarItem&, const PageContext& c, QWidget* parent) -> QWidget* {
            return new SearchView(c.store, c.appState, c.search, *saved, std::nullopt, parent);
        },
        [](const SidebarItem&) { return QStringLiteral("Search"); },
        QStringLiteral("magnifyingglass"),
    };
    // Differs from the plain search page only in passing the item's identifier, from which the
    // view applies the saved query and filter when shown.
    PageEntry savedSearch{
        [](const SidebarItem& item) { return item.kind() == SidebarItem::Kind::savedSearch; },
        [saved](const SidebarItem& item, const PageContext& c, QWidget* parent) -> QWidget* {
            return new SearchView(c.store, c.appState, c.search, *saved, item.savedSearchId(), parent);
        },
        [saved](const SidebarItem& item) {
            // The name is looked up on each call, so a rename shows; an identifier the store
            // doesn't hold gives an empty title.
            const std::optional<SavedSearch> s =
                item.savedSearchId() ? saved->search(*item.savedSearchId()) : std::nullopt;
            return s ? s->name : QString();
        },
        SavedSearchesSidebarSection::symbol,
    };
    return {search, savedSearch};
}

QList<SidebarSection> SearchFeature::sidebarSections() const
{
    SavedSearchStore* saved = &savedSearches();
    return {{[saved](SidebarList& list) -> QObject* { return new SavedSearchesSidebarSection(*saved, list); }}};
}
