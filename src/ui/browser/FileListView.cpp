#include "FileListView.h"

#include "FileItemDelegate.h"
#include "FileListModel.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QDrag>
#include <QHeaderView>

FileListView::FileListView(FileListModel& model, QWidget* parent) : QTreeView(parent), m_model(model)
{
    setModel(&model);
    m_delegate = new FileItemDelegate(model, FileItemDelegate::Layout::table, this);
    setItemDelegate(m_delegate);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSortingEnabled(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setTextElideMode(Qt::ElideMiddle);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    QHeaderView* h = header();
    h->setSectionsClickable(false);
    h->setSortIndicatorShown(false);
    h->setSectionsMovable(false);
    h->setStretchLastSection(true);
    h->setMinimumSectionSize(sizeMin);
    h->resizeSection(FileListModel::nameColumn, nameIdeal);
    h->resizeSection(FileListModel::kindColumn, kindIdeal);
    h->resizeSection(FileListModel::sizeColumn, sizeIdeal);
    h->resizeSection(FileListModel::dateColumn, dateIdeal);
    connect(h, &QHeaderView::sectionResized, this, [h](int section, int, int size) {
        static const int minimum[] = {nameMin, kindMin, sizeMin, dateMin};
        if (section < 4 && size < minimum[section])
            h->resizeSection(section, minimum[section]);
    });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (onOpen)
            onOpen(index);
    });
}

void FileListView::setDesign(const DesignTokens& design)
{
    m_delegate->setDesign(design);
    doItemsLayout();
}

bool FileListView::isRowVisible(int row) const
{
    const QRect r = visualRect(m_model.index(row, FileListModel::nameColumn));
    return r.isValid() && r.intersects(viewport()->rect());
}

void FileListView::mousePressEvent(QMouseEvent* e)
{
    // A cell action's button (over the name column's thumbnail) runs it and
    // leaves the selection alone.
    if (e->button() == Qt::LeftButton) {
        const QModelIndex index = indexAt(e->position().toPoint());
        if (index.isValid()) {
            const QModelIndex name = index.siblingAtColumn(FileListModel::nameColumn);
            if (m_delegate->triggerCellAction(index.row(), visualRect(name), e->position())) {
                e->accept();
                return;
            }
        }
    }
    QTreeView::mousePressEvent(e);
}

void FileListView::contextMenuEvent(QContextMenuEvent* e)
{
    const QModelIndex index = indexAt(e->pos());
    if (index.isValid() && onContextMenu)
        onContextMenu(index, e->globalPos());
    e->accept();
}

void FileListView::startDrag(Qt::DropActions)
{
    const QModelIndexList rows = selectionModel()->selectedRows(FileListModel::nameColumn);
    if (rows.isEmpty())
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(m_model.mimeData(rows));
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}
