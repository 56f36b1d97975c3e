/*
 * Paints the badge afresh at each paint event from the current palette, style and device pixel
 * ratio, so a change of these needs only a repaint. The disc comes first, in one of two looks, and
 * the glyph is centred on top of it.
 */
#include "SourceIcon.h"

#include "features/downloadsources/SourceCatalog.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/Symbols.h"

#include <QLinearGradient>
#include <QPainter>

SourceIcon::SourceIcon(const DownloadSource& source, int size, QWidget* parent)
    : ThemedWidget(parent), m_source(source), m_size(size)
{
    setFixedSize(size, size);
    setAccessibleName(source.displayName);
}

double SourceIcon::symbolSize(int size, bool usesColor) { return size * (usesColor ? 0.5 : 0.48); }

void SourceIcon::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, m_size, m_size);
    const bool color = design().usesColor;
    if (color) {
        const QColor tint = SourceCatalog::tint(m_source.id);
        QLinearGradient fill(box.topLeft(), box.bottomLeft());
        fill.setColorAt(0, tint.lighter(112));
        fill.setColorAt(1, tint);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(box);
        QLinearGradient shade(box.topLeft(), box.bottomLeft());
        shade.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.1f));
        shade.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0.12f));
        p.setBrush(shade);
        p.drawEllipse(box);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(DesignColors::withOpacity(DesignColors::primary(palette()), 0.06));
        p.drawEllipse(box);
        p.setPen(QPen(DesignColors::separator(palette()), 1));
        p.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so the half-pixel inset keeps the 1-wide ring inside the
        // widget: at size 22 it covers 0 to 22.
        p.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    const double side = symbolSize(m_size, color);
    const QColor ink = color ? QColor(Qt::white) : DesignColors::secondary(palette());
    // A size of 22 gives 11 in both styles (11.0 and 10.56 rounded). The floor of 1 keeps the
    // glyph from having no pixels.
    const int px = qMax(1, qRound(side));
    const QPixmap glyph = Symbols::tinted(m_source.symbol, px, ink, devicePixelRatioF());
    const QRectF target((m_size - px) / 2.0, (m_size - px) / 2.0, px, px);
    p.drawPixmap(target, glyph, QRectF(QPointF(0, 0), glyph.size()));
}
