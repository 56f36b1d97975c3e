#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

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

} // namespace TestSupport
