#include "FileGridView.h"

#include "FileItemDelegate.h"
#include "FileListModel.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

FileGridView::FileGridView(FileListModel& model, QWidget* parent)
    : QListView(parent), m_model(model), m_design(DesignTokens::stored())
{
    setModel(&model);
    setModelColumn(FileListModel::nameColumn);
    m_delegate = new FileItemDelegate(model, FileItemDelegate::Layout::grid, this);
    setItemDelegate(m_delegate);
    // A wrapping list of equal cells: laid out in one pass over the rows,
    // drawn only where visible.
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setLayoutMode(QListView::SinglePass);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(false);
    setDragEnabled(false);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    relayout();
}

double FileGridView::cellSide(double gridSize, bool prefersLargeThumbnails)
{
    // A stored size beyond any screen (or not a number) would overflow the
    // layout's integers: it is held to the largest thumbnail.
    if (!std::isfinite(gridSize) || gridSize > maximumSide)
        gridSize = maximumSide;
    if (prefersLargeThumbnails)
        return gridSize;
    return std::max(gridSize * smallShare, minimumSide);
}

void FileGridView::setGridSize(double gridSize, bool prefersLargeThumbnails)
{
    m_gridSize = gridSize;
    m_large = prefersLargeThumbnails;
    relayout();
}

void FileGridView::setDesign(const DesignTokens& design)
{
    m_design = design;
    m_delegate->setDesign(design);
    relayout();
}

void FileGridView::relayout()
{
    m_side = cellSide(m_gridSize, m_large);
    m_delegate->setSide(m_side);
    const double pad = m_design.spacing.l;
    setViewportMargins(int(pad), 0, int(pad), 0);
    const double width = std::max(1, viewport()->width());
    const double gap = m_design.spacing.m;
    const double minColumn = m_side + columnMinExtra;
    const double maxColumn = m_side + columnMaxExtra;
    m_columns = std::max(1, int(std::floor((width + gap) / (minColumn + gap))));
    // The columns share the width; each slot holds a column and its gap.
    double slot = std::floor(width / m_columns);
    slot = std::max(slot, minColumn);
    if (m_columns == 1)
        slot = std::max(std::min(slot, maxColumn + gap), minColumn);
    const QSizeF cell = FileItemDelegate::gridCellSize(m_side, font());
    const QSize grid(int(slot), int(std::ceil(cell.height() + m_design.spacing.grid)));
    if (grid != gridSize())
        QListView::setGridSize(grid);
    verticalScrollBar()->setSingleStep(grid.height() / 4);
    viewport()->update();
}

bool FileGridView::isRowVisible(int row) const
{
    const QRect r = visualRect(m_model.index(row, FileListModel::nameColumn));
    return r.isValid() && r.intersects(viewport()->rect());
}

void FileGridView::resizeEvent(QResizeEvent* e)
{
    QListView::resizeEvent(e);
    relayout();
}

void FileGridView::mousePressEvent(QMouseEvent* e)
{
    setFocus(Qt::MouseFocusReason);
    const QModelIndex index = indexAt(e->position().toPoint());
    m_pressed = QPersistentModelIndex();
    if (e->button() == Qt::LeftButton) {
        if (!index.isValid()) {
            if (onBackgroundClick)
                onBackgroundClick();
            e->accept();
            return;
        }
        if (m_delegate->triggerCellAction(index.row(), visualRect(index), e->position())) {
            e->accept();
            return;
        }
        m_pressed = index;
        m_pressPos = e->position().toPoint();
        setCurrentIndex(index);
        if (onTap)
            onTap(index, e->modifiers());
        e->accept();
        return;
    }
    e->accept();
}

void FileGridView::mouseMoveEvent(QMouseEvent* e)
{
    if (!(e->buttons() & Qt::LeftButton) || !m_pressed.isValid())
        return;
    if ((e->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    const QModelIndex index = m_pressed;
    m_pressed = QPersistentModelIndex();
    QMimeData* mime = dragData ? dragData(index) : nullptr;
    if (!mime)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void FileGridView::mouseReleaseEvent(QMouseEvent* e)
{
    m_pressed = QPersistentModelIndex();
    e->accept();
}

void FileGridView::mouseDoubleClickEvent(QMouseEvent* e)
{
    const QModelIndex index = indexAt(e->position().toPoint());
    if (e->button() == Qt::LeftButton && index.isValid() && onOpen)
        onOpen(index);
    e->accept();
}

void FileGridView::contextMenuEvent(QContextMenuEvent* e)
{
    const QModelIndex index = indexAt(e->pos());
    if (index.isValid() && onContextMenu)
        onContextMenu(index, e->globalPos());
    e->accept();
}
