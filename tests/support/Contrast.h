#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

class QWidget;

// Contrast as the eye reads it, measured on what a widget really draws.
namespace TestSupport {

// The WCAG contrast ratio of two opaque colours (1 to 21).
double contrastRatio(const QColor& a, const QColor& b);

// What the window shows over `rect` of `w` (its whole rectangle when null):
// the window is drawn and that part of it cut out, so the ground below the
// widget (a card, a list's base, the window) is part of the picture. No
// widget, no picture. The widget is one found after the last turn of the
// event loop (which may have deleted an earlier one).
QImage shownPixels(const QWidget* w, const QRect& rect = QRect());

// The ground of a picture: its commonest colour.
QColor groundColour(const QImage& picture);

// The contrast of the ink in a picture against its ground: of the pixels
// that differ from the ground, the strongest contrast (a glyph's stem is
// drawn in the text's own colour, its edges blend).
double inkContrast(const QImage& picture);

// How far a place changes from one picture of it to another (a control
// before and after it takes the keys): of the pixels that differ, the
// strongest contrast between a pixel's two colours; 1 when none differs.
// The pictures are of one size.
double strongestChange(const QImage& before, const QImage& after);

// How a ring round `box` (in the pictures' pixels) shows from one picture of
// a place to another: on each of the box's four sides, the strongest change
// (as strongestChange) within `reach` pixels of its edge along the middle
// third of the side; the weakest of the four. A ring that stands out only at
// its corners, or on one side, shows as little as its weakest side.
double ringChange(const QImage& before, const QImage& after, const QRect& box, int reach);

// One text a window draws: its words and the box of its glyphs, in the
// window's pixels, cut to what the window shows of it.
struct DrawnText {
    QString text;
    QRect box;
};

// A window drawn once: its picture, and every text it draws there (a label's,
// a button's, a field's, each line an item view's delegate paints), in the
// order they are drawn.
struct Drawing {
    QImage picture;
    QList<DrawnText> texts;
};
Drawing drawWindow(QWidget* window);

} // namespace TestSupport
