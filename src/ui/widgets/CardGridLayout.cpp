/*
 * Lays its items out row by row in equal columns whose number follows from the width. arrange()
 * does the work for both measuring and placing, so the height promised by heightForWidth() is the
 * one setGeometry() fills at the same width.
 */
#include "CardGridLayout.h"

#include <QWidget>

#include <cmath>

CardGridLayout::CardGridLayout(double minimumWidth, double maximumWidth, QWidget* parent)
    : QLayout(parent), m_minimumWidth(minimumWidth), m_maximumWidth(maximumWidth)
{
    setContentsMargins(0, 0, 0, 0);
}

CardGridLayout::~CardGridLayout()
{
    // A layout owns its items, and takeAt() hands them over to the caller. It gives null once the
    // list is empty, which ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void CardGridLayout::setGridSpacing(int spacing)
{
    if (spacing == m_gridSpacing)
        return;
    m_gridSpacing = spacing;
    invalidate();
}

int CardGridLayout::columnCount(double width, double minimumWidth, int spacing)
{
    // Keeps the division below from a zero divisor when the spacing is zero too.
    if (minimumWidth <= 0)
        return 1;
    // n columns need n minimum widths and n - 1 gaps; adding one gap to both sides gives this
    // division. For a width of 700, a minimum of 220 and a spacing of 16, 716 / 236 gives 3
    // columns, each (700 - 32) / 3 = 222.67 wide. A width too small for one column still gets one.
    return std::max(1, int(std::floor((width + spacing) / (minimumWidth + spacing))));
}

double CardGridLayout::columnWidth(double width, int columns, int spacing)
{
    return std::max(0.0, (width - double(columns - 1) * spacing) / columns);
}

void CardGridLayout::addItem(QLayoutItem* item) { m_items.append(item); }

QLayoutItem* CardGridLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem* CardGridLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

QSize CardGridLayout::sizeHint() const
{
    const QMargins m = contentsMargins();
    const int w = int(std::ceil(m_minimumWidth));
    // The height of all items in a single column. The margins are added to the width because
    // arrange() takes them off again.
    return QSize(w + m.left() + m.right(), heightForWidth(w + m.left() + m.right()));
}

QSize CardGridLayout::minimumSize() const
{
    const QMargins m = contentsMargins();
    return QSize(int(std::ceil(m_minimumWidth)) + m.left() + m.right(), 0);
}

int CardGridLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

void CardGridLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int CardGridLayout::arrange(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int columns = columnCount(area.width(), m_minimumWidth, m_gridSpacing);
    const double column = columnWidth(area.width(), columns, m_gridSpacing);
    // A column may be wider than its cell: with a column of 300 and a maximum of 260, the cell
    // starts 20 in.
    const double cell = std::min(column, m_maximumWidth);
    int y = area.top();
    int rowHeight = 0;
    int used = 0;
    QList<QLayoutItem*> visible;
    // Empty items, such as hidden widgets, are dropped before columns are counted, so they leave
    // no hole in the grid.
    for (QLayoutItem* item : m_items)
        if (!item->isEmpty())
            visible << item;
    for (qsizetype i = 0; i < visible.size(); ++i) {
        const int col = int(i % columns);
        if (col == 0 && i > 0) {
            y += rowHeight + m_gridSpacing;
            rowHeight = 0;
        }
        QLayoutItem* item = visible[i];
        // Asked for at the same whole-pixel width in both passes, so that measuring and placing
        // agree on the row heights.
        const int h = item->hasHeightForWidth() ? item->heightForWidth(int(cell)) : item->sizeHint().height();
        rowHeight = std::max(rowHeight, h);
        if (apply) {
            // Both edges rounded, so that the last column ends within the area.
            const double x = area.left() + col * (column + m_gridSpacing) + (column - cell) / 2;
            const int left = int(std::lround(x));
            item->setGeometry(QRect(left, y, int(std::lround(x + cell)) - left, h));
        }
        // Measured from the area's top to the end of the current row. Without visible items it
        // stays 0 and only the margins count.
        used = y + rowHeight - area.top();
    }
    const QMargins m = contentsMargins();
    return used + m.top() + m.bottom();
}
