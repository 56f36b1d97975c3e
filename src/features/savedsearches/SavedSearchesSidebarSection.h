#pragma once

#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

class QListWidgetItem;
class QMenu;
class QWidget;
class SavedSearchStore;
class SidebarList;

// The sidebar's last section, "Saved Searches": one row per saved search of
// the store, in the store's order, with the search's name (plain text) and the
// symbol "magnifyingglass.circle"; each row stands for the destination
// SidebarItem::savedSearch of its identifier, so choosing it opens that search
// through the sidebar's one selection. Without saved searches the section
// shows the hint "Save a search to pin it here". A row's context menu holds
// "Delete", which removes the search at once, without asking.
//
// The section's rows are the list's last rows, from the row count at the time
// the section is made; they are rebuilt whenever the store's list changes.
class SavedSearchesSidebarSection : public QObject {
    Q_OBJECT
public:
    // Appends the section to `list` (its parent) and takes over the list's
    // context menu.
    SavedSearchesSidebarSection(SavedSearchStore& store, SidebarList& list);

    SavedSearchStore& store() const { return m_store; }
    // The section's header row.
    int firstRow() const { return m_first; }

    // The context menu of a row of this section ("Delete"), or nullptr for a
    // row that is not a saved search's. The caller owns the menu.
    QMenu* contextMenu(const QListWidgetItem* row, QWidget* parent = nullptr);

    static inline const QString title = QStringLiteral("Saved Searches");
    static inline const QString hint = QStringLiteral("Save a search to pin it here");
    static inline const QString symbol = QStringLiteral("magnifyingglass.circle");

private:
    void rebuild();
    // The saved search a row of this section stands for.
    std::optional<QUuid> searchId(const QListWidgetItem* row) const;

    SavedSearchStore& m_store;
    SidebarList& m_list;
    int m_first;
};
