#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

// The cursors Qt's X11 support asks the cursor library for: for each of Qt's
// cursor shapes (Qt::CursorShape, from the arrow to the drag link) a list
// of names, tried in turn. Where none of a shape's names is in the theme, it
// tells the library the theme the desktop's settings service names and
// follows that name from then on, wherever it leads. So the folder of
// checked copies holds one of every shape's names: the theme's own cursor,
// else the theme's cursor of the nearest shape, else a plain cursor drawn
// here.
namespace CursorShapes {

// How many shapes there are (Qt::DragLinkCursor + 1).
inline constexpr int kCount = 22;

// The names asked for the shape, in the order asked.
QStringList names(int shape);

// The shapes whose cursor stands in for `shape` when the theme has none of
// its names, nearest first (the arrow last; none for the blank cursor).
QList<int> nearest(int shape);

// A cursor file of the shape drawn plain (an arrow for every shape but the
// blank one, which shows nothing), at 24 pixels.
QByteArray drawn(int shape);

} // namespace CursorShapes
