#pragma once

#include <QLayout>
#include <QList>
#include <QSize>

// A row of items at their ideal sizes that wraps: items fill a row until the
// next one would pass the available width, and a new row starts. Rows start
// at the left edge, or are centred (`setRowAlignment`); each item is centred
// on its row's height. `spacing` is the gap between neighbours and between
// rows. Without a width limit every item goes on one row; an item wider than
// the width sits alone on its row at its full width. The layout's height
// follows its width.
class WrappingRow : public QLayout {
public:
    explicit WrappingRow(QWidget* parent = nullptr);
    ~WrappingRow() override;

    // One item placed on a row: its index among the items and its size.
    struct Placed {
        int index;
        QSize size;
        bool operator==(const Placed&) const = default;
    };
    using Row = QList<Placed>;

    // The rows of items of the given ideal sizes in `width` (negative: no
    // limit). An empty list gives one empty row.
    static QList<Row> rows(const QList<QSize>& sizes, int width, int spacing);
    // The size the rows take: the widest row, no wider than `width` (when it
    // limits), by the rows' heights and the gaps between them.
    static QSize size(const QList<QSize>& sizes, int width, int spacing);
    static int rowWidth(const Row& row, int spacing);
    static int rowHeight(const Row& row);

    int spacing() const override { return m_spacing; }
    void setSpacing(int spacing) override;
    // Qt::AlignLeft (the default) or Qt::AlignHCenter.
    Qt::Alignment rowAlignment() const { return m_rowAlignment; }
    void setRowAlignment(Qt::Alignment alignment);

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // All items on one row.
    QSize sizeHint() const override;
    // The widest item alone.
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    // The ideal sizes of the visible items, and where each sits in m_items.
    QList<QSize> idealSizes(QList<int>* itemIndexes = nullptr) const;

    QList<QLayoutItem*> m_items;
    int m_spacing = 6;
    Qt::Alignment m_rowAlignment = Qt::AlignLeft;
};
