/*
 * Shows the saved searches as the tail of a shared sidebar list, with a context menu to delete
 * them. Deleting only tells the store; its itemsChanged signal then brings rebuild(), which
 * replaces the section's rows. The section is a child of the list and is destroyed with it.
 */
#include "SavedSearchesSidebarSection.h"

#include "features/savedsearches/SavedSearchStore.h"
#include "ui/widgets/SidebarList.h"

#include <QMenu>

// The row count at construction marks where the section starts: with 7 rows present, its header
// becomes row 7. Rows above must therefore be added first and keep their number.
SavedSearchesSidebarSection::SavedSearchesSidebarSection(SavedSearchStore& store, SidebarList& list)
    : QObject(&list), m_store(store), m_list(list), m_first(list.count())
{
    connect(&m_store, &SavedSearchStore::itemsChanged, this, &SavedSearchesSidebarSection::rebuild);
    m_list.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu* menu = contextMenu(m_list.itemAt(pos), &m_list);
        if (!menu)
            return;
        // popup() returns at once, so the menu has to delete itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_list.viewport()->mapToGlobal(pos));
    });
    rebuild();
}

void SavedSearchesSidebarSection::rebuild()
{
    m_list.removeRowsFrom(m_first);
    m_list.addHeader(title);
    if (m_store.items().isEmpty())
        m_list.addHint(hint);
    for (const SavedSearch& s : m_store.items())
        m_list.addRow(s.name, symbol, SidebarItem::savedSearch(s.id), QColor());
}

std::optional<QUuid> SavedSearchesSidebarSection::searchId(const QListWidgetItem* row) const
{
    // The row is null when the click hit no item, and rows before m_first belong to others.
    if (!row || m_list.row(row) < m_first)
        return std::nullopt;
    const std::optional<SidebarItem> item = SidebarList::destination(row);
    return item ? item->savedSearchId() : std::nullopt;
}

QMenu* SavedSearchesSidebarSection::contextMenu(const QListWidgetItem* row, QWidget* parent)
{
    const std::optional<QUuid> id = searchId(row);
    if (!id)
        return nullptr;
    auto* menu = new QMenu(parent);
    // The id is captured by value because the removal rebuilds the rows, including the one
    // clicked.
    menu->addAction(QStringLiteral("Delete"), this, [this, id = *id] { m_store.remove(id); });
    return menu;
}
