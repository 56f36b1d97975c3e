#pragma once

#include "core/search/SearchFilter.h"

#include <QPushButton>
#include <QString>

class SavedSearchStore;

// "Save Search", with the symbol "bookmark": keeps the search it was given in
// the saved searches, named after its query, else after its chips' labels
// joined by " · ", else "Search". It asks nothing and shows nothing; the
// sidebar lists the new search. Disabled while the filter is empty, whatever
// the query, and while a saved search of the same filter exists (saving it
// again would only add a second row for the same search). A search page places it in its header and gives it the current
// search text and filter (setSearch) whenever they change.
class SaveSearchButton : public QPushButton {
    Q_OBJECT
public:
    // Saves into SavedSearchStore::shared().
    SaveSearchButton(const QString& query, const SearchFilter& filter, QWidget* parent = nullptr);
    SaveSearchButton(const QString& query, const SearchFilter& filter, SavedSearchStore& store,
                     QWidget* parent = nullptr);

    const QString& query() const { return m_query; }
    const SearchFilter& filter() const { return m_filter; }
    void setSearch(const QString& query, const SearchFilter& filter);

    // Whether the store holds a saved search of this filter.
    static bool isSaved(const SavedSearchStore& store, const SearchFilter& filter);

    // The name a search is saved under.
    static QString name(const QString& query, const SearchFilter& filter);
    // What a click does.
    void save();

private:
    void updateEnabled();

    SavedSearchStore& m_store;
    QString m_query;
    SearchFilter m_filter;
};
