#pragma once

#include "ui/theme/DesignTokens.h"

#include <QColor>
#include <QPainter>
#include <QPalette>
#include <QRectF>

// The surface of an overlay floating over a window (the toast, the mini
// player): a translucent fill with an outline and a shadow.
struct ThemedFloatingModifier {
    bool capsule = false;
    DesignTokens design;

    double radius(const QRectF& r) const;
    QColor fillColor(const QPalette& p) const;
    QColor outlineColor(const QPalette& p) const;
    struct Shadow {
        double opacity, blur, dy;
    };
    Shadow shadow() const;
    // Room the surface needs around its shape for the shadow.
    double outerMargin() const;
    void paint(QPainter& p, const QRectF& shape, const QPalette& palette) const;
};
