/*
 * Paints a floating surface as shadow, fill and outline, all following one radius. The shadow
 * comes from one of two fixed sets rather than from the tokens, and `outerMargin` reads the same
 * set as `paint`, so the reserved room follows the shadow that is drawn.
 */
#include "ThemedFloatingModifier.h"

#include "ThemedCardModifier.h"
#include "ui/theme/DesignColors.h"

#include <cmath>

namespace {
// A control-radius surface is a little rounder than a control.
constexpr double kExtraRadius = 2;
constexpr double kColourfulOutlineOpacity = 0.5;
// The values are opacity, blur and downward offset, in the order of the struct's fields.
constexpr ThemedFloatingModifier::Shadow kColourfulShadow{0.18, 10, 3};
constexpr ThemedFloatingModifier::Shadow kMonochromeShadow{0.08, 3, 1};
} // namespace

double ThemedFloatingModifier::radius(const QRectF& r) const
{
    if (!capsule)
        return design.radius.control + kExtraRadius;
    // Without capsule chips in the design, even a `capsule` surface falls back to the panel
    // radius.
    return design.radius.chipIsCapsule ? r.height() / 2 : design.radius.panel;
}

QColor ThemedFloatingModifier::fillColor(const QPalette& p) const
{
    return design.usesColor ? DesignColors::regularMaterial(p) : DesignColors::barMaterial(p);
}

QColor ThemedFloatingModifier::outlineColor(const QPalette& p) const
{
    const QColor sep = DesignColors::separator(p);
    return design.usesColor ? DesignColors::withOpacity(sep, kColourfulOutlineOpacity) : sep;
}

ThemedFloatingModifier::Shadow ThemedFloatingModifier::shadow() const
{
    return design.usesColor ? kColourfulShadow : kMonochromeShadow;
}

double ThemedFloatingModifier::outerMargin() const
{
    const Shadow s = shadow();
    // The colourful shadow needs 10 / 2 + 3 = 8 and the monochrome one 3 / 2 + 1 = 2.5, rounded up
    // to 3. Both offsets are positive, so no absolute value is taken.
    return std::ceil(s.blur / 2 + s.dy);
}

void ThemedFloatingModifier::paint(QPainter& p, const QRectF& shape, const QPalette& palette) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const Shadow s = shadow();
    const double rr = radius(shape);
    Surfaces::paintShadow(p, shape, rr, s.opacity, s.blur, s.dy);
    const QPainterPath path = Surfaces::roundedRect(shape, rr);
    p.fillPath(path, fillColor(palette));
    p.setPen(QPen(outlineColor(palette), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(Surfaces::roundedRect(shape.adjusted(0.5, 0.5, -0.5, -0.5), rr));
    p.restore();
}
