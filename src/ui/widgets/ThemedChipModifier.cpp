/*
 * Paints the chip surface, a fill and then an optional outline, with each colour chosen by whether
 * the style uses colour.
 */
#include "ThemedChipModifier.h"

#include "ThemedCardModifier.h"
#include "ui/theme/DesignColors.h"

namespace {
constexpr double kTintFillOpacity = 0.16;
constexpr double kMonochromeFillOpacity = 0.05;
} // namespace

// The capsule radius follows the height of the rectangle passed in, so it has to be worked out per
// paint.
double ThemedChipModifier::radius(const QRectF& r) const
{
    return design.radius.chipIsCapsule ? r.height() / 2 : design.radius.chip;
}

QColor ThemedChipModifier::fillColor(const QPalette& p) const
{
    if (design.usesColor)
        return DesignColors::withOpacity(tint.value_or(DesignColors::accent(p)), kTintFillOpacity);
    return DesignColors::withOpacity(DesignColors::primary(p), kMonochromeFillOpacity);
}

std::optional<QColor> ThemedChipModifier::outlineColor(const QPalette& p) const
{
    if (design.usesColor)
        return std::nullopt;
    return DesignColors::separator(p);
}

void ThemedChipModifier::paint(QPainter& p, const QRectF& r, const QPalette& palette) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = Surfaces::roundedRect(r, radius(r));
    p.fillPath(shape, fillColor(palette));
    if (const auto outline = outlineColor(palette)) {
        // Centred on the edge, as far as the widget's bounds allow.
        p.setPen(QPen(*outline, 1));
        p.setBrush(Qt::NoBrush);
        // The full radius is passed for the inset path too. For a capsule 24 high it is 12, and
        // `roundedRect` cuts it to 11.5 for the 23 high outline.
        p.drawPath(Surfaces::roundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius(r)));
    }
    p.restore();
}
