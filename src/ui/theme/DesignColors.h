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

// The one rule of text colour: `ink` (at its own opacity, maybe translucent)
// as a text a user reads on each of `grounds`: its opacity raised until it
// reads at kReadableContrast there (reckoned with a margin, so that the stems
// of small glyphs, which blend into their ground, still reach it); an opaque
// ink that still does not read is deepened (on light grounds) or lightened
// (on dark ones) in its own hue until it does. Every quieter, tinted or
// translucent text colour is one of these.
QColor readable(const QColor& ink, const QList<QColor>& grounds);
// The grounds of a palette a text may be drawn on: window, base, alternate
// base, button, and the light shade that tab pages and group boxes are
// filled near.
QList<QColor> grounds(const QPalette& p);

QColor accent(const QPalette& p);
// Text in the accent colour (a link, a button drawn as a link): the accent,
// readable on the palette's grounds.
QColor accentText(const QPalette& p);
// The keyboard focus ring, drawn in the accent: its line width.
inline constexpr double kFocusRingWidth = 1.5;
QColor separator(const QPalette& p);
// The outline of a control that is off (an unticked check box): the window
// text at half strength, which stands out from the window in light and dark.
QColor controlOutline(const QPalette& p);
QColor primary(const QPalette& p);
// Text that is read but quieter than the primary: the window text from half
// strength up, readable on every ground of the palette.
QColor secondary(const QPalette& p);
// The same on grounds of its own (a tinted fill), computed against them.
QColor secondaryOn(const QPalette& p, const QList<QColor>& grounds);
// For what nobody needs to read: dividers, placeholders, decoration.
QColor tertiary(const QPalette& p);
// The fill of a selected row or name: the palette's highlight, deepened (or,
// under dark highlighted text, lightened) until the highlighted text reads
// on it as readable() asks, small text included; in the colour group `group`.
QColor selectionFill(const QPalette& p, QPalette::ColorGroup group = QPalette::Active);
// Quieter text on a selected row (a size, a count): the highlighted text from
// half strength up, readable on the selection's fill.
QColor selectedSecondary(const QPalette& p);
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
