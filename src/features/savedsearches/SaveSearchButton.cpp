/*
 * A button that stores the current search and enables itself only when there is something new to
 * store. setSearch() and the store's itemsChanged signal both lead to updateEnabled(), so the
 * state follows the page as well as the list. A click runs save(), and the store's signal then
 * disables the button. The store is held by reference and must outlive the button.
 */
#include "SaveSearchButton.h"

#include "core/search/FilterChip.h"
#include "features/savedsearches/SavedSearchStore.h"
#include "ui/theme/Symbols.h"

#include <QStringList>

SaveSearchButton::SaveSearchButton(const QString& query, const SearchFilter& filter, QWidget* parent)
    : SaveSearchButton(query, filter, SavedSearchStore::shared(), parent)
{}

SaveSearchButton::SaveSearchButton(const QString& query, const SearchFilter& filter, SavedSearchStore& store,
                                   QWidget* parent)
    : QPushButton(Symbols::icon(QStringLiteral("bookmark")), QStringLiteral("Save Search"), parent), m_store(store)
{
    connect(this, &QPushButton::clicked, this, &SaveSearchButton::save);
    // Saved here or elsewhere, or deleted from the sidebar: the button
    // follows the list.
    connect(&m_store, &SavedSearchStore::itemsChanged, this, &SaveSearchButton::updateEnabled);
    setSearch(query, filter);
}

void SaveSearchButton::setSearch(const QString& query, const SearchFilter& filter)
{
    m_query = query;
    m_filter = filter;
    updateEnabled();
}

bool SaveSearchButton::isSaved(const SavedSearchStore& store, const SearchFilter& filter)
{
    // Only the filter counts: a search saved with the same filter but another query or name is a
    // match too.
    for (const SavedSearch& saved : store.items())
        if (saved.filter == filter)
            return true;
    return false;
}

void SaveSearchButton::updateEnabled()
{
    const bool saved = !m_filter.isEmpty() && isSaved(m_store, m_filter);
    setEnabled(!m_filter.isEmpty() && !saved);
    setToolTip(saved ? QStringLiteral("This search is saved") : QString());
}

QString SaveSearchButton::name(const QString& query, const SearchFilter& filter)
{
    if (!query.isEmpty())
        return query;
    QStringList labels;
    for (const FilterChip& chip : filter.chips())
        labels << chip.label;
    // Chips labelled "PDF" and "Today" give "PDF · Today".
    const QString joined = labels.join(QStringLiteral(" \u00b7 "));
    return joined.isEmpty() ? QStringLiteral("Search") : joined;
}

void SaveSearchButton::save()
{
    // Checked again here because save() is public and can be called while the button is disabled.
    if (m_filter.isEmpty() || isSaved(m_store, m_filter))
        return;
    m_store.save(name(m_query, m_filter), m_query, m_filter);
}
