#pragma once

#include <QBrush>
#include <QColor>
#include <QList>
#include <QPalette>

// The colours the design system names, taken from the palette so that light
// and dark appearances both hold: the accent is the palette's highlight; the
// separator and the primary and tertiary foregrounds are the window text at
// fixed opacities, the secondary foreground the window text at the opacity
// that keeps it readable; materials are translucent window fills.
namespace DesignColors {

// The least contrast of text a user reads against what it is drawn on.
inline constexpr double kReadableContrast = 4.5;
// The contrast ratio of two opaque colours (1 to 21), as the eye reads it.
double contrast(const QColor& a, const QColor& b);
// `ink` (maybe translucent) drawn over the opaque `ground`: the colour shown.
QColor over(const QColor& ink, const QColor& ground);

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
// Text that is read but quieter than the primary: the window text at the
// least opacity, from half strength up, at which it reads at
// kReadableContrast on every ground of the palette (window, base, alternate
// base, button, and the light shade that tab pages and group boxes are
// filled near).
QColor secondary(const QPalette& p);
// The same on grounds of its own (a tinted fill), computed against them.
QColor secondaryOn(const QPalette& p, const QList<QColor>& grounds);
// For what nobody needs to read: dividers, placeholders, decoration.
QColor tertiary(const QPalette& p);
// The fill of a selected row or name: the palette's highlight, deepened (or,
// under dark highlighted text, lightened) until the highlighted text reads
// on it at kReadableContrast; in the colour group `group`.
QColor selectionFill(const QPalette& p, QPalette::ColorGroup group = QPalette::Active);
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
