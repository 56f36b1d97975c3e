#pragma once

#include "ThemedWidget.h"

#include <QColor>
#include <QPainter>
#include <QPalette>
#include <QString>

// A symbol as the tokens treat icons: white on a tile of its tint (badge), or
// the bare symbol in the secondary foreground (glyph), `size` pixels square.
class StyledIcon : public ThemedWidget {
    Q_OBJECT
public:
    StyledIcon(const QString& symbol, const QColor& tint, double size, QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    QColor tint() const { return m_tint; }
    double iconSize() const { return m_size; }
    void setSymbol(const QString& symbol);
    void setTint(const QColor& tint);

    QSize sizeHint() const override;

    // The symbol's size for an icon of side `size`: 0.5 of it on a badge,
    // 0.52 bare.
    static double symbolSize(const DesignTokens& design, double size);
    // The corner radius of the badge tile.
    static double tileRadius(double size);
    // Paints the icon into the `size` square at `topLeft`.
    static void paint(QPainter& p, const QPointF& topLeft, const QString& symbol, const QColor& tint, double size,
                      const DesignTokens& design, const QPalette& palette);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_symbol;
    QColor m_tint;
    double m_size;
};
