/*
 * A layout that sets its items side by side at their size hints and starts a new row when the next
 * one would pass the width. rows alone decides where rows break, and both the size questions and
 * setGeometry go through it, so the height asked for matches the rows placed at the same width.
 * idealSizes leaves out empty items, such as hidden widgets, so positions in its list can differ
 * from those in m_items.
 */
#include "WrappingRow.h"

#include <QWidget>

#include <algorithm>

WrappingRow::WrappingRow(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }

WrappingRow::~WrappingRow()
{
    // The layout owns its items; deleting a widget's item leaves the widget itself to its parent.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

QList<WrappingRow::Row> WrappingRow::rows(const QList<QSize>& sizes, int width, int spacing)
{
    // There is one row from the start, so without sizes the row count less one is 0 and size adds
    // no spacing.
    QList<Row> out{Row{}};
    qint64 x = 0;
    for (int i = 0; i < sizes.size(); ++i) {
        const QSize s = sizes.at(i);
        // With widths of 40, a spacing of 10 and a width of 100, the second item ends at 90 and
        // the third would end at 140, so it opens a new row. An item at x 0 stays where it is
        // however wide it is, and a negative width means no limit.
        if (width >= 0 && x > 0 && x + s.width() > width) {
            out.append(Row{});
            x = 0;
        }
        out.last().append({i, s});
        x += s.width() + spacing;
    }
    return out;
}

int WrappingRow::rowWidth(const Row& row, int spacing)
{
    if (row.isEmpty())
        return 0;
    int w = spacing * int(row.size() - 1);
    for (const Placed& p : row)
        w += p.size.width();
    return w;
}

int WrappingRow::rowHeight(const Row& row)
{
    int h = 0;
    for (const Placed& p : row)
        h = std::max(h, p.size.height());
    return h;
}

QSize WrappingRow::size(const QList<QSize>& sizes, int width, int spacing)
{
    const QList<Row> rs = rows(sizes, width, spacing);
    int w = 0;
    int h = spacing * int(rs.size() - 1);
    for (const Row& r : rs) {
        w = std::max(w, rowWidth(r, spacing));
        h += rowHeight(r);
    }
    // An item wider than the limit has a row to itself; the width reported still keeps to the
    // limit.
    if (width >= 0)
        w = std::min(w, width);
    return {w, h};
}

void WrappingRow::setSpacing(int spacing)
{
    if (spacing == m_spacing)
        return;
    m_spacing = spacing;
    invalidate();
}

void WrappingRow::setRowAlignment(Qt::Alignment alignment)
{
    if (alignment == m_rowAlignment)
        return;
    m_rowAlignment = alignment;
    invalidate();
}

void WrappingRow::addItem(QLayoutItem* item) { m_items.append(item); }

QLayoutItem* WrappingRow::itemAt(int index) const
{
    // Null past the end is what tells Qt's walks over a layout to stop.
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem* WrappingRow::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

QList<QSize> WrappingRow::idealSizes(QList<int>* itemIndexes) const
{
    QList<QSize> sizes;
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i)->isEmpty())
            continue;
        sizes.append(m_items.at(i)->sizeHint());
        // With three items and the second hidden, the indexes are 0 and 2, so the size at position
        // 1 belongs to item 2.
        if (itemIndexes)
            itemIndexes->append(i);
    }
    return sizes;
}

int WrappingRow::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    // Held at 0, because a negative width would mean a single endless row to rows().
    return size(idealSizes(), std::max(0, width - m.left() - m.right()), m_spacing).height() + m.top() + m.bottom();
}

QSize WrappingRow::sizeHint() const
{
    const QMargins m = contentsMargins();
    return size(idealSizes(), -1, m_spacing).grownBy(m);
}

QSize WrappingRow::minimumSize() const
{
    const QList<QSize> sizes = idealSizes();
    int w = 0;
    for (const QSize& s : sizes)
        w = std::max(w, s.width());
    const QMargins m = contentsMargins();
    // As wide as the widest item, and as high as the rows come out at that width.
    return QSize(w, size(sizes, w, m_spacing).height()).grownBy(m);
}

void WrappingRow::setGeometry(const QRect& rect)
{
    // Must come first: it stores the rectangle that contentsRect() reads.
    QLayout::setGeometry(rect);
    const QRect r = contentsRect();
    QList<int> itemIndexes;
    const QList<QSize> sizes = idealSizes(&itemIndexes);
    int y = r.top();
    for (const Row& row : rows(sizes, r.width(), m_spacing)) {
        const int height = rowHeight(row);
        int x = r.left();
        if (m_rowAlignment & Qt::AlignHCenter)
            x += (r.width() - rowWidth(row, m_spacing)) / 2;
        for (const Placed& p : row) {
            // Each item keeps its hinted size and is centred in its row's height: one 20 high in a
            // row of 30 sits 5 below the row's top.
            m_items.at(itemIndexes.at(p.index))
                ->setGeometry(QRect(QPoint(x, y + (height - p.size.height()) / 2), p.size));
            x += p.size.width() + m_spacing;
        }
        y += height + m_spacing;
    }
}
