#pragma once

#include <QBrush>
#include <QColor>
#include <QPalette>

// The colours the design system names, taken from the palette so that light
// and dark appearances both hold: the accent is the palette's highlight; the
// separator and the primary, secondary and tertiary foregrounds are the
// window text at fixed opacities; materials are translucent window fills.
namespace DesignColors {

// The system's named colours, as sRGB values.
enum class Named { red, orange, yellow, green, mint, teal, cyan, blue, indigo, purple, pink, brown, gray };
QColor named(Named n);

QColor accent(const QPalette& p);
// The keyboard focus ring, drawn in the accent: its line width.
inline constexpr double kFocusRingWidth = 1.5;
QColor separator(const QPalette& p);
// The outline of a control that is off (an unticked check box): the window
// text at half strength, which stands out from the window in light and dark.
QColor controlOutline(const QPalette& p);
QColor primary(const QPalette& p);
QColor secondary(const QPalette& p);
QColor tertiary(const QPalette& p);
// The faintest foreground, for fills such as a bar's empty track.
QColor quaternary(const QPalette& p);
// The window background at its secondary (raised) level.
QColor windowBackgroundSecondary(const QPalette& p);
// The regular and the bar material: translucent fills of the window colour.
QColor regularMaterial(const QPalette& p);
QColor barMaterial(const QPalette& p);

// `c` at opacity `alpha` (0 to 1) over its own opacity.
QColor withOpacity(QColor c, double alpha);
// The automatic gradient of one colour: a gentle top-to-bottom gradient of the
// colour, in the coordinates of whatever shape it fills.
QBrush gradient(const QColor& c);

} // namespace DesignColors
