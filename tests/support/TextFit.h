#pragma once

#include <QStringList>

class QWidget;

namespace TestSupport {

// What is wrong with how the labels under `root` that it shows fit their
// text, one line each ("<text>: …"); empty when every text fits:
// - a line wider than its label with no ellipsis (cut off, not elided);
// - a label lower than its lines (the last one's descenders cut off): lower
//   than Qt lays them out to draw them, or than a line box of the font's
//   height with each line before it a line apart;
// - a word wider than its wrapping label (a label wraps between words only);
// - a label laid out past the sides of the widget it is in;
// - a text shown cut (an eliding label) with no tooltip to read it whole.
QStringList textFitFaults(const QWidget* root);

// What is cut among the widgets under `root` that it shows, one line each
// ("<class> “<text>”: …"); empty when nothing is:
// - a widget laid out narrower than its least width (its own, else the one
//   it asks for), unless it takes whatever it is given (Ignored);
// - a widget laid out past the sides of the widget it is in, unless that is
//   the view of a scroller that scrolls sideways.
QStringList layoutFaults(const QWidget* root);

} // namespace TestSupport
