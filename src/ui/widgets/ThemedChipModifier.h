#pragma once

#include "ui/theme/DesignTokens.h"

#include <QColor>
#include <QPainter>
#include <QPalette>
#include <QRectF>

#include <optional>

// The chip surface: a capsule or small rounded rectangle, tinted in the
// colourful style, a faint fill with a separator outline in the monochrome
// one. It adds no padding.
struct ThemedChipModifier {
    std::optional<QColor> tint;
    DesignTokens design;

    double radius(const QRectF& r) const;
    QColor fillColor(const QPalette& p) const;
    // No outline in the colourful style.
    std::optional<QColor> outlineColor(const QPalette& p) const;
    void paint(QPainter& p, const QRectF& r, const QPalette& palette) const;
};
