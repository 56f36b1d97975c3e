#pragma once

#include "core/model/SortKey.h"
#include "ui/theme/DesignTokens.h"

#include <QHash>
#include <QSet>
#include <QTreeView>

#include <functional>

class FileItemDelegate;
class FileListModel;
class QTimer;

// The browser's table: the columns "Name", "Kind", "Size", "Date Added",
// "Date Modified" and "Folder", one row per file, multiple selection by the
// table's own rules (arrow keys, Home, End, Page Up and Page Down move the
// current row, Shift extends, Ctrl moves without selecting). A double click
// opens, dragging rows drags their files out, and a right click asks for the
// menu of the rows it names.
//
// The columns fit the width: the kind, the size and the dates take the room
// their texts need, and the name stretches over the rest, sharing it only with
// the folder, which gets at most half (its paths lose their middle folders
// beyond that) and gives that up, down to what "…/" and its last folders'
// names need (the name down to its least width for that) or else its least
// width, before a name is cut. When the name's texts (up to its ideal width) and the folder's least
// width do not fit, the columns that matter least (the kind, then the second
// date, the folder, the size and the first date) step aside until there is
// room; a date is never cut to keep another column. The
// column the rows are sorted on, with its arrow, stays as long as the name's
// least width fits beside it. A column the user resizes keeps the width given.
// A click on a header asks for that column's order (the header shows the
// current one); the table itself never sorts.
class FileListView : public QTreeView {
    Q_OBJECT
public:
    FileListView(FileListModel& model, QWidget* parent = nullptr);

    FileItemDelegate* delegate() const { return m_delegate; }
    void setDesign(const DesignTokens& design);
    bool isRowVisible(int row) const;

    // Least widths of the columns; the width up to which the name's texts
    // keep their room before other columns step aside.
    static constexpr int nameMin = 200, nameIdeal = 340;
    static constexpr int kindMin = 80;
    static constexpr int sizeMin = 60;
    static constexpr int dateMin = 100;
    static constexpr int folderMin = 80;
    // The most the folder keeps, while the name gives way, for its paths'
    // last folders ("…/Kitchen renovation").
    static constexpr int folderTailMost = 200;

    // Shows the order in the header: the key's column, newest, largest or Z
    // first when not ascending.
    void showSort(SortKey key, bool ascending);
    // Fits the columns to the width now (it happens by itself on a resize and
    // when the rows change).
    void fitColumns();

    // The widths of the shown columns (a hidden one has none) for a table
    // `available` wide whose columns' texts need `content` (for a column in
    // `userSized`, the width the user gave it), sorted on `sortedColumn`;
    // `folderTail`: what the folder's paths need shown as "…/" and their last
    // folder, which the folder keeps (up to folderTailMost) before the name
    // takes that room beyond its least width.
    struct ColumnFit {
        QHash<int, int> width;
    };
    static ColumnFit fitColumnWidths(int available, const QHash<int, int>& content, const QSet<int>& userSized,
                                     int sortedColumn, int folderTail = 0);

    std::function<void(const QModelIndex& index)> onOpen;
    std::function<void(const QModelIndex& index, const QPoint& globalPos)> onContextMenu;
    // A header click on a column that sorts.
    std::function<void(SortKey key)> onSortClicked;

protected:
    void contextMenuEvent(QContextMenuEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyboardSearch(const QString& search) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void resizeEvent(QResizeEvent* e) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& options, const QModelIndex& index) const override;

private:
    int contentWidth(int column);
    // The width the widest "…/" and last folder of the rows' folders needs.
    int folderTailWidth();

    FileListModel& m_model;
    FileItemDelegate* m_delegate = nullptr;
    QTimer* m_fit = nullptr;
    QSet<int> m_userSized;
    // The widths the columns' texts need, measured once per change of the rows.
    QHash<int, int> m_contentWidths;
    bool m_fitting = false;
    SortKey m_sortKey = SortKey::date;
    bool m_ascending = false;
};
