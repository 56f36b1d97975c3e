#pragma once

#include "ui/feature/Feature.h"

class SavedSearchStore;

// Search in the main window: the search page, the saved searches' pages and
// the sidebar's "Saved Searches" section, over a store of saved searches (the
// process's unless given, taken when first asked for).
class SearchFeature : public Feature {
public:
    SearchFeature();
    explicit SearchFeature(SavedSearchStore& savedSearches);

    QString id() const override { return QStringLiteral("search"); }
    QList<PageEntry> pages() const override;
    QList<SidebarSection> sidebarSections() const override;

    SavedSearchStore& savedSearches() const;

private:
    SavedSearchStore* m_saved = nullptr;
};
