/*
 * Draws a symbol in a square, either bare or on a tinted tile with a sheen and a small shadow. All
 * drawing is in the static `paint`, which works from its arguments alone, so other painting code
 * can use it without a widget; paintEvent only centres the square and passes on the stored symbol,
 * tint and size. The setters repaint on a real change, and the size is fixed at construction.
 */
#include "StyledIcon.h"

#include "ThemedCardModifier.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/Symbols.h"

#include <QLinearGradient>

#include <cmath>

namespace {
constexpr double kBadgeSymbolScale = 0.5;
constexpr double kGlyphSymbolScale = 0.52;
constexpr double kTileRadiusScale = 0.28;
// The tile's light-to-dark sheen.
constexpr double kSheenTopWhite = 0.12;
constexpr double kSheenBottomBlack = 0.16;
// The white symbol's shadow.
constexpr double kSymbolShadowOpacity = 0.18;
constexpr double kSymbolShadowDy = 0.5;
} // namespace

StyledIcon::StyledIcon(const QString& symbol, const QColor& tint, double size, QWidget* parent)
    : ThemedWidget(parent), m_symbol(symbol), m_tint(tint), m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StyledIcon::setSymbol(const QString& symbol)
{
    if (symbol != m_symbol) {
        m_symbol = symbol;
        update();
    }
}

void StyledIcon::setTint(const QColor& tint)
{
    if (tint != m_tint) {
        m_tint = tint;
        update();
    }
}

QSize StyledIcon::sizeHint() const
{
    // Rounded up so that a fractional size isn't cut: 18.5 asks for 19 pixels, and paintEvent then
    // centres the icon with 0.25 on each side.
    const int side = int(std::ceil(m_size));
    return QSize(side, side);
}

double StyledIcon::symbolSize(const DesignTokens& design, double size)
{
    return (design.icon == DesignTokens::IconTreatment::badge ? kBadgeSymbolScale : kGlyphSymbolScale) * size;
}

double StyledIcon::tileRadius(double size) { return kTileRadiusScale * size; }

void StyledIcon::paint(QPainter& p, const QPointF& topLeft, const QString& symbol, const QColor& tint, double size,
                       const DesignTokens& design, const QPalette& palette)
{
    const QRectF frame(topLeft, QSizeF(size, size));
    const double side = symbolSize(design, size);
    // The symbol is rendered at a whole number of pixels, at least 1. A size of 32 gives 16 on a
    // badge, and 16.64, so 17, as a bare glyph.
    const int px = std::max(1, int(std::lround(side)));
    const QRectF symbolBox(frame.center() - QPointF(px / 2.0, px / 2.0), QSizeF(px, px));
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // The painter belongs to the caller, so its state is put back on both ways out, including the
    // early return for glyphs.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (design.icon == DesignTokens::IconTreatment::glyph) {
        p.drawPixmap(symbolBox.topLeft(), Symbols::tinted(symbol, px, DesignColors::secondary(palette), dpr));
        p.restore();
        return;
    }
    const QPainterPath tile = Surfaces::roundedRect(frame, tileRadius(size));
    p.fillPath(tile, DesignColors::gradient(tint));
    // Laid over the tint's own gradient, running from faint white at the top edge to faint black
    // at the bottom.
    QLinearGradient sheen(frame.topLeft(), frame.bottomLeft());
    sheen.setColorAt(0, QColor::fromRgbF(1, 1, 1, float(kSheenTopWhite)));
    sheen.setColorAt(1, QColor::fromRgbF(0, 0, 0, float(kSheenBottomBlack)));
    p.fillPath(tile, sheen);
    // The shadow is the same symbol in faint black, half a pixel lower; it must be drawn first so
    // that the white symbol covers all but its lower edge.
    p.drawPixmap(symbolBox.topLeft() + QPointF(0, kSymbolShadowDy),
                 Symbols::tinted(symbol, px, QColor::fromRgbF(0, 0, 0, float(kSymbolShadowOpacity)), dpr));
    p.drawPixmap(symbolBox.topLeft(), Symbols::tinted(symbol, px, Qt::white, dpr));
    p.restore();
}

void StyledIcon::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPointF topLeft((width() - m_size) / 2, (height() - m_size) / 2);
    paint(p, topLeft, m_symbol, m_tint, m_size, design(), palette());
}
