#include "FileGridView.h"

#include "FileItemDelegate.h"
#include "FileListModel.h"
#include "ui/widgets/KeyText.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <optional>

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
    // Shown only when there is something to scroll; the columns are laid out
    // with its room kept, so its coming and going moves none of them.
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    // The margins that centre the columns lie outside the viewport: the
    // view fills them with the viewport's own ground.
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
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
    const double gap = m_design.spacing.m;
    const double minColumn = m_side + columnMinExtra;
    const double maxColumn = m_side + columnMaxExtra;
    // The room for the columns: the view less its frame, its scroll bar
    // (whether shown or not) and the padding on both sides.
    const int inner = std::max(1, width() - 2 * frameWidth() - verticalScrollBar()->sizeHint().width());
    const double room = std::max(1.0, inner - 2 * pad);
    m_columns = std::max(1, int(std::floor((room + gap) / (minColumn + gap))));
    // Each slot holds a column and its share of the gaps; the columns grow
    // with the room up to their widest, and what is left centres them.
    const double column = std::clamp((room - (m_columns - 1) * gap) / m_columns, minColumn, maxColumn);
    const int slot = std::max(1, std::min(int(std::floor(column + gap)), int(std::floor(room / m_columns))));
    const int row = m_columns * slot;
    const int left = std::max(0, int(std::floor((inner - row) / 2.0)));
    // The viewport is a pixel wider than the row: the list's layout wraps a
    // row that reaches its last pixel.
    const int right = std::max(0, inner - left - row - 1);
    setViewportMargins(left, 0, right, 0);
    const QSizeF cell = FileItemDelegate::gridCellSize(m_side, font());
    const QSize grid(slot, int(std::ceil(cell.height() + m_design.spacing.grid)));
    // Each item fills its slot, so its cell is drawn in the slot's middle.
    m_delegate->setSlotWidth(slot);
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

void FileGridView::keyPressEvent(QKeyEvent* e)
{
    std::optional<CursorAction> action;
    switch (e->key()) {
    case Qt::Key_Left: action = MoveLeft; break;
    case Qt::Key_Right: action = MoveRight; break;
    case Qt::Key_Up: action = MoveUp; break;
    case Qt::Key_Down: action = MoveDown; break;
    case Qt::Key_Home: action = MoveHome; break;
    case Qt::Key_End: action = MoveEnd; break;
    case Qt::Key_PageUp: action = MovePageUp; break;
    case Qt::Key_PageDown: action = MovePageDown; break;
    default: break;
    }
    if (action && !(e->modifiers() & (Qt::AltModifier | Qt::MetaModifier))) {
        // With nothing selected, a bare arrow first selects the current cell
        // (the one the grid marks) rather than leaving it.
        const bool arrow =
            e->key() == Qt::Key_Left || e->key() == Qt::Key_Right || e->key() == Qt::Key_Up || e->key() == Qt::Key_Down;
        const bool selectInPlace = arrow && e->modifiers() == Qt::NoModifier && currentIndex().isValid()
            && selectionModel() && !selectionModel()->hasSelection();
        const QModelIndex next = selectInPlace ? currentIndex() : moveCursor(*action, e->modifiers());
        if (next.isValid()) {
            setCurrentIndex(next);
            scrollTo(next);
            if (onKeyMove)
                onKeyMove(next, e->modifiers());
        }
        e->accept();
        return;
    }
    // Typing is for the window's search field, not a jump to a name.
    if (KeyText::isTyping(e)) {
        e->ignore();
        return;
    }
    QListView::keyPressEvent(e);
}

void FileGridView::keyboardSearch(const QString&) {}

void FileGridView::contextMenuEvent(QContextMenuEvent* e)
{
    const QModelIndex index = indexAt(e->pos());
    if (index.isValid() && onContextMenu)
        onContextMenu(index, e->globalPos());
    e->accept();
}
