#pragma once

#include <QStringList>

class QWidget;

namespace TestSupport {

// What is wrong with how the labels under `root` that it shows fit their
// text, one line each ("<text>: …"); empty when every text fits:
// - a line wider than its label with no ellipsis (cut off, not elided);
// - a label lower than its lines (the last one's descenders cut off: a
//   line box is the font's height, each line before it a line apart);
// - a text shown cut (an eliding label) with no tooltip to read it whole.
QStringList textFitFaults(const QWidget* root);

} // namespace TestSupport
