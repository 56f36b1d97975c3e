/*
 * Paints the card surface in a fixed order: shadow, fill, optional tint wash, then border, so each
 * layer lies over the one before. The colour methods choose between branches of the design tokens,
 * and `paint` asks them twice, through a resting and a highlighted copy of the value, to blend the
 * border between the two states. `cachedPixmap` runs the same painting once into a transparent
 * pixmap and shares the result through the application's pixmap cache. The `Surfaces` helpers hold
 * the shadow and rounded-rectangle geometry that other surfaces draw with too.
 */
#include "ThemedCardModifier.h"

#include "ui/theme/DesignColors.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QPixmapCache>

#include <cmath>

namespace {
// The fill of a flat card: the primary colour at this opacity.
constexpr double kFlatFillOpacity = 0.025;
// Border of a highlighted card: the tint when the style uses colour, else the accent.
constexpr double kHighlightTintOpacity = 0.6;
constexpr double kHighlightAccentOpacity = 0.55;
// Layers that make up a soft shadow.
constexpr int kShadowLayers = 4;
} // namespace

namespace Surfaces {

QPainterPath roundedRect(const QRectF& r, double radius)
{
    QPainterPath path;
    // The radius is held to half the shorter side: a 100 by 20 rectangle asked for radius 14 gets
    // 10 and becomes a capsule.
    const double rr = std::min(radius, std::min(r.width(), r.height()) / 2);
    path.addRoundedRect(r, rr, rr);
    return path;
}

// Leaves its pen and brush set on the painter, so callers wrap it in save and restore.
void paintShadow(QPainter& p, const QRectF& shape, double radius, double opacity, double blur, double dy)
{
    if (opacity <= 0)
        return;
    // Stacked, growing, faint copies of the shape stand in for a blur.
    p.setPen(Qt::NoPen);
    const QRectF base = shape.translated(0, dy);
    for (int i = kShadowLayers; i >= 1; --i) {
        // With blur 10 the four layers grow by 5, 3.75, 2.5 and 1.25. They overlap fully under the
        // shape and thin out to one layer at the rim, which gives the soft edge. The radius grows
        // along, so the corners stay concentric.
        const double grow = blur / 2 * i / kShadowLayers;
        p.setBrush(QColor::fromRgbF(0, 0, 0, float(opacity / kShadowLayers)));
        p.drawPath(roundedRect(base.adjusted(-grow, -grow, grow, grow), radius + grow));
    }
}

} // namespace Surfaces

double ThemedCardModifier::outerMargin(const DesignTokens& design)
{
    if (design.card.shadowOpacity <= 0)
        return 0;
    // The offset counts by size, whichever way the shadow moves: radius 8 and offset 3 give 4 + 3
    // = 7. The result is rounded up to whole pixels.
    return std::ceil(design.card.shadowRadius / 2 + std::abs(design.card.shadowY));
}

QColor ThemedCardModifier::fillColor(const QPalette& p) const
{
    if (design.card.raised)
        return DesignColors::windowBackgroundSecondary(p);
    return DesignColors::withOpacity(DesignColors::primary(p), kFlatFillOpacity);
}

QColor ThemedCardModifier::borderColor(const QPalette& p) const
{
    // The order of the tests matters: a highlight wins over the raised border, and the tint counts
    // only in a style that uses colour.
    if (highlighted && design.usesColor)
        return DesignColors::withOpacity(tint.value_or(DesignColors::accent(p)), kHighlightTintOpacity);
    if (highlighted)
        return DesignColors::withOpacity(DesignColors::accent(p), kHighlightAccentOpacity);
    if (design.card.raised)
        return DesignColors::withOpacity(DesignColors::primary(p), design.card.borderOpacity);
    return DesignColors::separator(p);
}

namespace {
// Straight interpolation of each channel, alpha included: `t` 0 gives `a`, 1 gives `b`. Keeping
// `t` within 0 to 1 keeps the channels in the range `fromRgbF` accepts.
QColor mix(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(
        float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
        float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}
} // namespace

void ThemedCardModifier::paint(QPainter& p, const QRectF& surface, const QPalette& palette, double amount) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Two copies give both end states, so `amount` alone decides the look here and this value's
    // own `highlighted` is not read.
    ThemedCardModifier resting = *this, lit = *this;
    resting.highlighted = false;
    lit.highlighted = true;

    // Growth about the centre while highlighted.
    const double s = 1.0 + (lit.scale() - 1.0) * amount;
    const QPointF c = surface.center();
    // With a hover scale of 1.02 and `amount` 0.5, `s` is 1.01: a surface 200 wide is drawn 202
    // wide, one pixel past `surface` on each side.
    const QRectF r(c.x() - surface.width() * s / 2, c.y() - surface.height() * s / 2, surface.width() * s,
                   surface.height() * s);
    const double radius = design.radius.card;

    Surfaces::paintShadow(p, r, radius, design.card.shadowOpacity, design.card.shadowRadius, design.card.shadowY);
    const QPainterPath shape = Surfaces::roundedRect(r, radius);
    p.fillPath(shape, fillColor(palette));
    // `hasWash` also guarantees that `tint` holds a value, which the dereferences below rely on.
    if (hasWash()) {
        QLinearGradient wash(r.topLeft(), r.bottomRight());
        wash.setColorAt(0, DesignColors::withOpacity(*tint, design.card.tintWash));
        wash.setColorAt(1, DesignColors::withOpacity(*tint, 0));
        p.fillPath(shape, wash);
    }
    // The border lies inside the edge.
    const double w = resting.borderWidth() + (lit.borderWidth() - resting.borderWidth()) * amount;
    // A raised card halfway through has a 1.25 wide pen. The path is inset by half of that, 0.625,
    // so the stroke's outer edge meets the fill's edge.
    p.setPen(QPen(mix(resting.borderColor(palette), lit.borderColor(palette), amount), w));
    p.setBrush(Qt::NoBrush);
    p.drawPath(Surfaces::roundedRect(r.adjusted(w / 2, w / 2, -w / 2, -w / 2), std::max(0.0, radius - w / 2)));
    p.restore();
}

QPixmap ThemedCardModifier::cachedPixmap(const QSize& area, double inset, const QPalette& palette, qreal dpr) const
{
    // The tokens enter the key only through the style, so designs of one style share an entry. The
    // separate `has_value` field keeps a fully transparent black tint, whose number is 0, apart
    // from no tint.
    const QString key = QStringLiteral("card:%1:%2x%3:%4:%5:%6:%7:%8:%9")
                            .arg(int(design.style))
                            .arg(area.width())
                            .arg(area.height())
                            .arg(inset)
                            .arg(tint ? tint->rgba() : 0u, 0, 16)
                            .arg(tint.has_value())
                            .arg(highlighted)
                            .arg(palette.cacheKey())
                            .arg(dpr);
    QPixmap pm;
    if (QPixmapCache::find(key, &pm))
        return pm;
    pm = QPixmap(area * dpr);
    pm.setDevicePixelRatio(dpr);
    // A new pixmap's contents are undefined, and the margin and corners are never painted over.
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        const QRectF surface = QRectF(QPointF(0, 0), QSizeF(area)).adjusted(inset, inset, -inset, -inset);
        paint(p, surface, palette);
    }
    QPixmapCache::insert(key, pm);
    return pm;
}
