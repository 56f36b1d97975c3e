#pragma once

#include <QString>

class QColor;
class QFont;
class QLabel;
class QPalette;
class QWidget;

// Labels and text colours as the kit's widgets and the pages make them.
namespace Labels {

// A label for outside text (file names, paths, counts): plain text, never
// read as markup; with the given font where one is given.
QLabel* plainLabel(const QString& text = {}, QWidget* parent = nullptr);
QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent);

// The foreground styles a text takes from the palette it sits in.
enum class Foreground { primary, secondary, tertiary, separator, accent };

// The colour of a foreground style in `palette` (its active group). The text
// colours (primary, secondary, accent) read on the palette's grounds; on a
// surface dimmed to `under` (an empty card's) they fade with it as far as
// they still read. The tertiary and separator styles are for what nobody
// reads: a widget drawn in them is decoration.
QColor color(Foreground style, const QPalette& palette, double under = 1);

// Draws the widget's text (its WindowText and Text roles) in a foreground
// style of the palette it inherits, taken again on every palette change (a
// light or dark appearance, a new parent), so it never keeps the colour of
// the palette it was made in. The rest of its palette is inherited as before.
void setForeground(QWidget* w, Foreground style, double under = 1);

// Draws the widget's text in one fixed colour (a named colour, not one taken
// from a palette), on any palette; a later call of either form replaces it.
void setForeground(QWidget* w, const QColor& color);

} // namespace Labels
