#include "FileListView.h"

#include "FileItemDelegate.h"
#include "FileListModel.h"
#include "ui/theme/DesignColors.h"
#include "ui/widgets/KeyText.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>

namespace {
// Rows measured for a column's width: the first ones and those in view.
constexpr int kMeasuredRows = 300;
// Room around a cell's text beyond the delegate's own padding.
constexpr int kCellSlack = 14;
// The columns that step aside when the table is too narrow, first to last:
// the kind, the second date (the modification date, or the date added when
// the rows are sorted on the modification date), the folder, the size and the
// first date; the column the list is sorted on goes last of all. The folder
// outlasts a date: two files of one name in different folders are told apart
// by it alone.
std::array<int, 5> hideOrder(int sortedColumn)
{
    const bool byModified = sortedColumn == FileListModel::dateModifiedColumn;
    const int second = byModified ? FileListModel::dateAddedColumn : FileListModel::dateModifiedColumn;
    const int first = byModified ? FileListModel::dateModifiedColumn : FileListModel::dateAddedColumn;
    return {FileListModel::kindColumn, second, FileListModel::folderColumn, FileListModel::sizeColumn, first};
}
// The focus mark around the current row.
constexpr double kFocusRadius = 4;
} // namespace

FileListView::FileListView(FileListModel& model, QWidget* parent) : QTreeView(parent), m_model(model)
{
    setModel(&model);
    m_delegate = new FileItemDelegate(model, FileItemDelegate::Layout::table, this);
    setItemDelegate(m_delegate);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    // The current row's mark is drawn over the whole row (drawRow).
    setAllColumnsShowFocus(false);
    setSortingEnabled(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setTextElideMode(Qt::ElideMiddle);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    QHeaderView* h = header();
    h->setSectionsClickable(true);
    h->setSortIndicatorShown(true);
    h->setSectionsMovable(false);
    h->setStretchLastSection(false);
    h->setSectionResizeMode(QHeaderView::Interactive);
    h->setMinimumSectionSize(std::min({kindMin, sizeMin, dateMin, folderMin}) / 2);
    h->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    showSort(m_sortKey, m_ascending);

    m_fit = new QTimer(this);
    m_fit->setSingleShot(true);
    m_fit->setInterval(0);
    connect(m_fit, &QTimer::timeout, this, &FileListView::fitColumns);
    auto remeasure = [this] {
        m_contentWidths.clear();
        m_fit->start();
    };
    connect(&model, &QAbstractItemModel::modelReset, this, remeasure);
    connect(&model, &QAbstractItemModel::rowsInserted, this, remeasure);
    connect(&model, &QAbstractItemModel::rowsRemoved, this, remeasure);
    connect(&model, &QAbstractItemModel::layoutChanged, this, remeasure);
    connect(&model, &QAbstractItemModel::dataChanged, this,
            [remeasure](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                // A thumbnail that arrives changes no text.
                if (roles.isEmpty() || roles.contains(Qt::DisplayRole))
                    remeasure();
            });

    // A width the user gives a column stays; the others fit around it.
    connect(h, &QHeaderView::sectionResized, this, [this](int section, int, int) {
        if (m_fitting)
            return;
        m_userSized.insert(section);
        m_fit->start();
    });
    connect(h, &QHeaderView::sectionClicked, this, [this](int section) {
        // The header shows the order the browser keeps, whatever it flipped.
        const SortKey key = m_sortKey;
        const bool ascending = m_ascending;
        showSort(key, ascending);
        if (const std::optional<SortKey> clicked = FileListModel::sortKeyOf(section); clicked && onSortClicked)
            onSortClicked(*clicked);
    });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (onOpen)
            onOpen(index);
    });
}

void FileListView::setDesign(const DesignTokens& design)
{
    m_delegate->setDesign(design);
    m_contentWidths.clear();
    doItemsLayout();
    m_fit->start();
}

void FileListView::showSort(SortKey key, bool ascending)
{
    // The sorted column is the last to step aside: another key, another fit.
    if (key != m_sortKey && m_fit)
        m_fit->start();
    m_sortKey = key;
    m_ascending = ascending;
    header()->setSortIndicator(FileListModel::columnOf(key), ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

bool FileListView::isRowVisible(int row) const
{
    const QRect r = visualRect(m_model.index(row, FileListModel::nameColumn));
    return r.isValid() && r.intersects(viewport()->rect());
}

int FileListView::contentWidth(int column)
{
    if (const auto it = m_contentWidths.constFind(column); it != m_contentWidths.cend())
        return it.value();
    const QFontMetrics fm(font());
    int widest = 0;
    auto measure = [&](int row) {
        const QString text = FileItemDelegate::singleLine(m_model.index(row, column).data().toString());
        widest = std::max(widest, fm.horizontalAdvance(text));
    };
    const int rows = m_model.rowCount();
    for (int row = 0; row < std::min(rows, kMeasuredRows); ++row)
        measure(row);
    const QModelIndex top = indexAt(QPoint(0, 0));
    if (top.isValid() && top.row() >= kMeasuredRows) {
        const QModelIndex bottom = indexAt(QPoint(0, viewport()->height() - 1));
        const int last = bottom.isValid() ? bottom.row() : std::min(rows - 1, top.row() + 60);
        for (int row = top.row(); row <= last; ++row)
            measure(row);
    }
    int width = widest + int(std::ceil(2 * m_delegate->design().spacing.xs)) + kCellSlack;
    if (column == FileListModel::nameColumn)
        width += int(FileItemDelegate::rowThumbnailSide + FileItemDelegate::rowThumbnailGap);
    // The header's title with room for the sort mark.
    const QString title = m_model.headerData(column, Qt::Horizontal).toString();
    const int margin = header()->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header());
    const int mark = header()->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header());
    width = std::max(width, header()->fontMetrics().horizontalAdvance(title) + 4 * margin + mark);
    m_contentWidths.insert(column, width);
    return width;
}

int FileListView::folderTailWidth()
{
    // Kept with the columns' widths, under a key no column has.
    constexpr int key = -1;
    if (const auto it = m_contentWidths.constFind(key); it != m_contentWidths.cend())
        return it.value();
    const QFontMetrics fm(font());
    const QString lead = QString(QChar(0x2026)) + u'/';
    int widest = 0;
    for (int row = 0; row < std::min(m_model.rowCount(), kMeasuredRows); ++row) {
        const QString folder =
            FileItemDelegate::singleLine(m_model.index(row, FileListModel::folderColumn).data().toString());
        widest = std::max(widest, fm.horizontalAdvance(lead + folder.section(u'/', -1)));
    }
    const int width = widest + int(std::ceil(2 * m_delegate->design().spacing.xs)) + kCellSlack;
    m_contentWidths.insert(key, width);
    return width;
}

void FileListView::fitColumns()
{
    if (m_fitting)
        return;
    m_fitting = true;
    QHeaderView* h = header();
    QHash<int, int> content;
    for (int c = 0; c < FileListModel::columnCount_; ++c)
        content[c] = m_userSized.contains(c) ? h->sectionSize(c) : contentWidth(c);
    const ColumnFit fit = fitColumnWidths(viewport()->width(), content, m_userSized, FileListModel::columnOf(m_sortKey),
                                          folderTailWidth());
    for (int c = 0; c < FileListModel::columnCount_; ++c) {
        const bool hide = !fit.width.contains(c);
        h->setSectionHidden(c, hide);
        if (!hide && h->sectionSize(c) != fit.width[c])
            h->resizeSection(c, std::max(1, fit.width[c]));
    }
    m_fitting = false;
}

FileListView::ColumnFit FileListView::fitColumnWidths(int available, const QHash<int, int>& content,
                                                      const QSet<int>& userSized, int sortedColumn, int folderTail)
{
    auto minimum = [](int column) {
        switch (column) {
        case FileListModel::nameColumn: return nameMin;
        case FileListModel::kindColumn: return kindMin;
        case FileListModel::sizeColumn: return sizeMin;
        case FileListModel::folderColumn: return folderMin;
        default: return dateMin;
        }
    };
    // The kind, the size and the dates take what their texts need; the name
    // and the folder share the rest.
    const QList<int> fixed{FileListModel::kindColumn, FileListModel::sizeColumn, FileListModel::dateAddedColumn,
                           FileListModel::dateModifiedColumn};
    QHash<int, int> want;
    for (int c : fixed)
        want[c] = userSized.contains(c) ? content.value(c) : std::max(minimum(c), content.value(c));
    const bool nameFree = !userSized.contains(FileListModel::nameColumn);
    const bool folderFree = !userSized.contains(FileListModel::folderColumn);
    // The name keeps room for its texts (up to its ideal width) before any
    // column that matters less.
    const int nameLeast = nameFree ? std::clamp(content.value(FileListModel::nameColumn), nameMin, nameIdeal)
                                   : content.value(FileListModel::nameColumn);
    const int folderLeast = folderFree ? folderMin : content.value(FileListModel::folderColumn);

    // Columns step aside while their texts and the name's and folder's least
    // widths do not fit together: a date is never cut to keep a kind.
    QSet<int> hidden;
    auto fixedTotal = [&] {
        int total = 0;
        for (int c : fixed)
            if (!hidden.contains(c))
                total += want[c];
        return total;
    };
    auto folderRoom = [&] { return hidden.contains(FileListModel::folderColumn) ? 0 : folderLeast; };
    // Without the column it is sorted on (and its arrow), a list would look
    // unsorted: that column goes last of all, and only when the name's least
    // width and it do not fit side by side.
    const std::array<int, 5> order = hideOrder(sortedColumn);
    for (int c : order)
        if (c != sortedColumn && fixedTotal() + nameLeast + folderRoom() > available && !userSized.contains(c))
            hidden.insert(c);
    if (std::find(order.cbegin(), order.cend(), sortedColumn) != order.cend()
        && fixedTotal() + std::min(nameLeast, nameMin) + folderRoom() > available && !userSized.contains(sortedColumn))
        hidden.insert(sortedColumn);
    const bool folderShown = !hidden.contains(FileListModel::folderColumn);

    // When even that is short, the fixed columns give up their room beyond
    // their least widths.
    ColumnFit fit;
    for (int c : fixed)
        if (!hidden.contains(c))
            fit.width[c] = want[c];
    int rest = available - fixedTotal();
    const int shortBy = std::max(0, nameLeast / 2 + folderRoom() / 2 - rest);
    if (shortBy > 0) {
        int slack = 0;
        for (int c : fixed)
            if (!hidden.contains(c) && !userSized.contains(c))
                slack += fit.width[c] - minimum(c);
        const int deficit = std::min(slack, shortBy);
        int taken = 0;
        for (int c : fixed) {
            if (hidden.contains(c) || userSized.contains(c) || slack == 0)
                continue;
            const int give = int(std::lround(double(fit.width[c] - minimum(c)) * deficit / slack));
            fit.width[c] -= give;
            taken += give;
        }
        rest += taken;
    }
    // The name stretches: the folder takes what its paths need up to half of
    // what is left (its paths lose their middle beyond that), and gives up
    // that room, down to its least width, before a name is cut within the
    // name's ideal width; the name takes the rest. A name longer than that
    // (one of hundreds, say) does not keep the folder from its paths while
    // the other names leave the room empty.
    int nameWidth = content.value(FileListModel::nameColumn);
    int folderWidth = content.value(FileListModel::folderColumn);
    if (!folderShown) {
        if (nameFree)
            nameWidth = rest;
    } else if (nameFree && folderFree) {
        // The folder keeps room for its last folders' names (the name down
        // to its least width, the folder to half of the rest at most).
        const int tail = std::clamp(std::min(folderTail, folderWidth), folderMin, folderTailMost);
        const int folderFloor = std::min({tail, rest / 2, std::max(folderMin, rest - nameMin)});
        folderWidth = std::clamp(folderWidth, folderFloor, std::max(folderFloor, std::min(rest / 2, rest - nameLeast)));
        nameWidth = rest - folderWidth;
    } else if (folderFree) {
        folderWidth = std::max(rest - nameWidth, folderMin);
    } else if (nameFree) {
        nameWidth = std::max(rest - folderWidth, nameMin);
    }
    fit.width[FileListModel::nameColumn] = nameWidth;
    if (folderShown)
        fit.width[FileListModel::folderColumn] = folderWidth;
    return fit;
}

void FileListView::resizeEvent(QResizeEvent* e)
{
    QTreeView::resizeEvent(e);
    fitColumns();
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

void FileListView::keyPressEvent(QKeyEvent* e)
{
    // Typing is for the window's search field, not a jump to a name.
    if (KeyText::isTyping(e)) {
        e->ignore();
        return;
    }
    // With nothing selected, a bare arrow first selects the current row (the
    // one the table marks) rather than leaving it.
    if ((e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) && e->modifiers() == Qt::NoModifier
        && currentIndex().isValid() && selectionModel() && !selectionModel()->hasSelection()) {
        selectionModel()->select(currentIndex(), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        e->accept();
        return;
    }
    QTreeView::keyPressEvent(e);
}

void FileListView::keyboardSearch(const QString&) {}

void FileListView::drawRow(QPainter* painter, const QStyleOptionViewItem& options, const QModelIndex& index) const
{
    QTreeView::drawRow(painter, options, index);
    // The current row, while the table has the keys: a ring around the row.
    if (!hasFocus() || index.row() != currentIndex().row() || !currentIndex().isValid())
        return;
    const bool selected = selectionModel() && selectionModel()->isRowSelected(index.row(), index.parent());
    const QRectF row(-horizontalOffset(), options.rect.top(), header()->length(), options.rect.height());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(selected ? palette().color(QPalette::HighlightedText) : DesignColors::accent(palette()),
                         DesignColors::kFocusRingWidth));
    painter->setBrush(Qt::NoBrush);
    const double inset = DesignColors::kFocusRingWidth / 2 + 0.5;
    painter->drawRoundedRect(row.adjusted(inset, inset, -inset, -inset), kFocusRadius, kFocusRadius);
    painter->restore();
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
