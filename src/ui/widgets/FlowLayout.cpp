/*
 * Wraps items into lines as wide as the space allows. One routine, arrange, does both the
 * measuring and the placing: heightForWidth runs it without touching the items and setGeometry
 * runs it again to move them, so the height reported for a width matches the lines laid out in it.
 * The layout holds its items from addItem until takeAt hands them back.
 */
#include "FlowLayout.h"

#include <QWidget>

#include <algorithm>

FlowLayout::FlowLayout(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }

FlowLayout::~FlowLayout()
{
    // The layout owns what is left in it; takeAt gives null once the list is empty, which ends the
    // loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::setSpacings(int horizontal, int vertical)
{
    if (horizontal == m_hSpacing && vertical == m_vSpacing)
        return;
    m_hSpacing = horizontal;
    m_vSpacing = vertical;
    invalidate();
}

void FlowLayout::addItem(QLayoutItem* item) { m_items.append(item); }

// An index out of range gives null, which Qt relies on when it walks a layout's items.
QLayoutItem* FlowLayout::itemAt(int index) const { return m_items.value(index); }

QLayoutItem* FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize FlowLayout::sizeHint() const
{
    // On one line.
    int width = 0, height = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        width += item->sizeHint().width() + (width > 0 ? m_hSpacing : 0);
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

QSize FlowLayout::minimumSize() const
{
    // The widest item alone on a line.
    QSize size;
    for (QLayoutItem* item : m_items)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize().expandedTo(item->sizeHint()));
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    struct Line {
        QList<QLayoutItem*> items;
        int height = 0;
    };
    QList<Line> lines(1);
    int x = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        // With 100 to fill and spacing 6, widths 40 and 50 reach 96; a further 30 would reach 132,
        // so it starts a new line. While x is 0 nothing wraps, so an item wider than the area gets
        // no empty line before it.
        if (x > 0 && x + m_hSpacing + hint.width() > area.width()) {
            lines.append(Line());
            x = 0;
        }
        x += (x > 0 ? m_hSpacing : 0) + hint.width();
        lines.last().items.append(item);
        lines.last().height = std::max(lines.last().height, hint.height());
    }
    int y = area.top();
    for (const Line& line : lines) {
        if (line.items.isEmpty())
            continue;
        int lineX = area.left();
        for (QLayoutItem* item : line.items) {
            const QSize hint = item->sizeHint();
            const int width = std::min(hint.width(), area.width());
            if (apply)
                item->setGeometry(QRect(lineX, y + (line.height - hint.height()) / 2, width, hint.height()));
            lineX += width + m_hSpacing;
        }
        y += line.height + m_vSpacing;
    }
    const QMargins m = contentsMargins();
    // Takes back the spacing added after the last line: two lines of 20 with spacing 6 give 52 - 6
    // = 46. With no items the spacing of 6 would give -6, hence the floor of 0.
    return std::max(0, y - m_vSpacing - area.top()) + m.top() + m.bottom();
}
