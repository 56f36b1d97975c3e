/*
 * Turns a text style into a font by looking up its size ratio and weight in one fixed table and
 * applying both to a base font. The size and weight getters and font() all read the same row.
 */
#include "TextStyle.h"

#include <QGuiApplication>

namespace TextStyles {

namespace {
struct Row {
    TextStyle style;
    double relativeSize;
    QFont::Weight weight;
};

// The desktop's text style ladder over a 13-point body: large title 26,
// title 22, title 2 17, title 3 15, headline 13 semibold, body 13, callout 12,
// caption 10, caption 2 10.
constexpr Row kRows[] = {
    {TextStyle::largeTitle, 26.0 / 13.0, QFont::Normal}, {TextStyle::title, 22.0 / 13.0, QFont::Normal},
    {TextStyle::title2, 17.0 / 13.0, QFont::Normal},     {TextStyle::title3, 15.0 / 13.0, QFont::Normal},
    {TextStyle::headline, 1.0, QFont::DemiBold},         {TextStyle::body, 1.0, QFont::Normal},
    {TextStyle::callout, 12.0 / 13.0, QFont::Normal},    {TextStyle::caption, 10.0 / 13.0, QFont::Normal},
    {TextStyle::caption2, 10.0 / 13.0, QFont::Normal},
};

// Indexed by the enumerator's value, so kRows must keep the order of TextStyle and have a row for
// each of its cases.
const Row& row(TextStyle s) { return kRows[int(s)]; }
} // namespace

double relativeSize(TextStyle s) { return row(s).relativeSize; }

QFont::Weight defaultWeight(TextStyle s) { return row(s).weight; }

QFont font(TextStyle s, const QFont& base)
{
    QFont f = base;
    // pointSizeF() is -1 for a font sized in pixels, which is then scaled in whole pixels, at
    // least 1. A 13-point base gives a title of 22 points.
    if (base.pointSizeF() > 0)
        f.setPointSizeF(base.pointSizeF() * relativeSize(s));
    else
        f.setPixelSize(qMax(1, qRound(base.pixelSize() * relativeSize(s))));
    f.setWeight(defaultWeight(s));
    return f;
}

QFont font(TextStyle s) { return font(s, QGuiApplication::font()); }

} // namespace TextStyles
