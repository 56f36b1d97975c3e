/*
 * Paints a checkable tool button by hand as one piece of a joined row, without the style's own
 * drawing. The position decides which corners are round, and the symbol, when set, replaces the
 * text in both sizeHint and paintEvent. Painting goes from fill to frame to content to focus ring,
 * each over the one before, with colours worked out afresh from the palette and the checked,
 * hovered and enabled states.
 */
#include "SegmentedButton.h"

#include "ui/theme/DesignColors.h"
#include "ui/theme/Symbols.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {
constexpr double kRadius = 6;
constexpr int kPaddingH = 12, kPaddingV = 4;
constexpr int kMinHeight = 26;
// The frame and the dividers between segments.
constexpr double kFrameOpacity = 0.22;
// The fill of a disabled segment, as a share of its enabled fill.
constexpr double kDisabledFillOpacity = 0.35;
// Percentages for QColor::lighter and darker, where 100 leaves a colour unchanged.
constexpr int kHoverLighter = 125, kHoverDarker = 106;
} // namespace

SegmentedButton::SegmentedButton(QWidget* parent) : QToolButton(parent)
{
    setCheckable(true);
    setAutoRaise(false);
    // Tab gives the button focus, a mouse click does not.
    setFocusPolicy(Qt::TabFocus);
    // Has Qt repaint when the pointer enters or leaves, which the hover fill in paintEvent relies
    // on.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SegmentedButton::setPosition(Position position)
{
    m_position = position;
    // Position alters the outline but not the size, so a repaint is enough; setSymbol can change
    // the width and also tells the layout.
    update();
}

void SegmentedButton::setSymbol(const QString& symbolName)
{
    m_symbol = symbolName;
    updateGeometry();
    update();
}

QSize SegmentedButton::sizeHint() const
{
    const QFontMetrics fm(font());
    const int content = m_symbol.isEmpty() ? fm.horizontalAdvance(text()) : symbolSide;
    // A symbol gets half the side padding of a text: 16 + 12 makes it 28 wide, while a text 40
    // wide takes 64.
    const int side = m_symbol.isEmpty() ? 2 * kPaddingH : kPaddingH;
    // The minimum holds for small fonts: a font height of 16 gives 24, raised to 26, while 20
    // gives 28.
    return {content + side, std::max(kMinHeight, fm.height() + 2 * kPaddingV)};
}

QColor SegmentedButton::fillColor(const QPalette& palette, bool checked, bool hovered)
{
    // The chosen segment: a fill its label reads on.
    if (checked)
        return DesignColors::selectionFill(palette);
    // The Active group is named outright, so the colours stay the same when the window is
    // inactive.
    const QColor base = palette.color(QPalette::Active, QPalette::Button);
    if (!hovered)
        return base;
    // Hover moves the fill away from its own end of the scale: dark bases get lighter, light ones
    // slightly darker.
    return base.lightness() < 128 ? base.lighter(kHoverLighter) : base.darker(kHoverDarker);
}

QColor SegmentedButton::textColor(const QPalette& palette, bool checked)
{
    return checked ? palette.color(QPalette::Active, QPalette::HighlightedText)
                   : palette.color(QPalette::Active, QPalette::ButtonText);
}

void SegmentedButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const bool checked = isChecked();
    const bool hovered = underMouse() && isEnabled();
    // The segment's shape: rounded on the row's outer corners only.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool roundLeft = m_position == Position::only || m_position == Position::first;
    const bool roundRight = m_position == Position::only || m_position == Position::last;
    QPainterPath shape;
    const double rl = roundLeft ? kRadius : 0, rr = roundRight ? kRadius : 0;
    // The outline runs clockwise from the top left. Qt counts arc angles anticlockwise from three
    // o'clock, hence the sweeps of -90; a radius of 0 skips the arc and leaves a square corner.
    shape.moveTo(r.left() + rl, r.top());
    shape.lineTo(r.right() - rr, r.top());
    if (rr > 0)
        shape.arcTo(QRectF(r.right() - 2 * rr, r.top(), 2 * rr, 2 * rr), 90, -90);
    shape.lineTo(r.right(), r.bottom() - rr);
    if (rr > 0)
        shape.arcTo(QRectF(r.right() - 2 * rr, r.bottom() - 2 * rr, 2 * rr, 2 * rr), 0, -90);
    shape.lineTo(r.left() + rl, r.bottom());
    if (rl > 0)
        shape.arcTo(QRectF(r.left(), r.bottom() - 2 * rl, 2 * rl, 2 * rl), 270, -90);
    shape.lineTo(r.left(), r.top() + rl);
    if (rl > 0)
        shape.arcTo(QRectF(r.left(), r.top(), 2 * rl, 2 * rl), 180, -90);
    shape.closeSubpath();
    // Disabled (a page where the choice does nothing), the chosen segment's
    // fill fades with its symbol, so that it no longer reads as live.
    QColor fill = fillColor(pal, checked, hovered);
    // Scales the fill's own alpha, so an opaque fill drops to 0.35 and a translucent one fades in
    // proportion.
    if (!isEnabled())
        fill = DesignColors::withOpacity(fill, fill.alphaF() * kDisabledFillOpacity);
    p.fillPath(shape, fill);
    // The pen is centred on a path inset by half a pixel, so the straight edges cover whole pixels
    // inside the widget.
    p.setPen(QPen(DesignColors::withOpacity(DesignColors::primary(pal), kFrameOpacity), 1));
    p.drawPath(shape);

    // Disabled, a chosen segment drops the highlighted text colour too, since its faded fill no
    // longer backs it.
    const QColor ink = isEnabled() ? textColor(pal, checked) : pal.color(QPalette::Disabled, QPalette::ButtonText);
    if (!m_symbol.isEmpty()) {
        // Rendered for the screen's pixel ratio, while the placing below stays in logical pixels.
        const QPixmap glyph = Symbols::tinted(m_symbol, symbolSide, ink, devicePixelRatioF());
        p.drawPixmap(QPointF((width() - symbolSide) / 2.0, (height() - symbolSide) / 2.0), glyph);
    } else {
        p.setPen(ink);
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    }
    if (hasFocus()) {
        // On the chosen fill the ring takes the label's colour to stand out from it.
        p.setPen(QPen(checked ? ink : DesignColors::accent(pal), DesignColors::kFocusRingWidth));
        p.setBrush(Qt::NoBrush);
        // The stroke is centred on its path, so half its width goes into the inset; the extra 1.5
        // keeps it off the frame.
        const double inset = DesignColors::kFocusRingWidth / 2 + 1.5;
        p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), kRadius - 2, kRadius - 2);
    }
}
