#pragma once

#include "ui/theme/DesignTokens.h"

#include <QColor>
#include <QMarginsF>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QRectF>

#include <optional>

// The card surface: a rounded rectangle behind content, raised with a shadow
// and a tint wash in the colourful style, flat with a hairline separator
// border in the monochrome one. A plain value made for each paint.
struct ThemedCardModifier {
    std::optional<QColor> tint;
    bool highlighted = false;
    bool padding = true;
    DesignTokens design;

    // The easing time of a change of `highlighted`, in milliseconds.
    static constexpr int highlightAnimationMs = 120;

    // What the content is padded by on every edge.
    double contentPadding() const { return padding ? design.spacing.card : 0.0; }
    // Room a card needs around its surface for its shadow (and growth).
    static double outerMargin(const DesignTokens& design);

    QColor fillColor(const QPalette& p) const;
    // Whether the tint wash is drawn.
    bool hasWash() const { return design.card.tintWash > 0 && tint.has_value(); }
    QColor borderColor(const QPalette& p) const;
    double borderWidth() const { return highlighted && design.card.raised ? 1.5 : 1.0; }
    double scale() const { return highlighted ? design.card.hoverScale : 1.0; }

    // Paints the surface for content whose padded bounds are `surface`.
    // `highlightAmount` runs from 0 (resting) to 1 (highlighted) while the
    // highlight animates; it is `highlighted` otherwise.
    void paint(QPainter& p, const QRectF& surface, const QPalette& palette, double highlightAmount) const;
    void paint(QPainter& p, const QRectF& surface, const QPalette& palette) const
    {
        paint(p, surface, palette, highlighted ? 1.0 : 0.0);
    }
    // The resting or highlighted surface painted once into a pixmap of `area`
    // (surface inset by `inset`), kept in the application's pixmap cache:
    // cards of one size and tint share it, and a repaint is one copy.
    QPixmap cachedPixmap(const QSize& area, double inset, const QPalette& palette, qreal devicePixelRatio) const;
};

// Shared drawing of the surfaces.
namespace Surfaces {
// A soft shadow of `shape`: black at `opacity`, spread by `blur`, moved down by `dy`.
void paintShadow(QPainter& p, const QRectF& shape, double radius, double opacity, double blur, double dy);
// The rounded rectangle (or capsule, with radius half the height) of a rect.
QPainterPath roundedRect(const QRectF& r, double radius);
} // namespace Surfaces
