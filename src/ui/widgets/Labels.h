#pragma once

#include <QString>

class QColor;
class QFont;
class QLabel;
class QWidget;

// Labels and text colours as the kit's widgets and the pages make them.
namespace Labels {

// A label for outside text (file names, paths, counts): plain text, never
// read as markup; with the given font where one is given.
QLabel* plainLabel(const QString& text = {}, QWidget* parent = nullptr);
QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent);

// Draws the widget's text in `color` (its WindowText and Text roles), the
// rest of its palette inherited as before. A colour taken from a palette is
// set again on the next palette change (ThemedWidget::applyDesign).
void setForeground(QWidget* w, const QColor& color);

} // namespace Labels
