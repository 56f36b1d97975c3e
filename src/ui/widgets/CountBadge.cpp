#include "CountBadge.h"

#include "ThemedCardModifier.h"
#include "core/model/Fmt.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/TextStyle.h"

#include <QFontMetricsF>

#include <cmath>

namespace {
constexpr double kCapsuleOpacity = 0.15;
constexpr QMarginsF kCapsulePadding{6, 1, 6, 1};
} // namespace

CountBadge::CountBadge(qint64 count, const QColor& tint, QWidget* parent)
    : ThemedWidget(parent), m_count(count), m_tint(tint)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CountBadge::setCount(qint64 count)
{
    if (count == m_count)
        return;
    m_count = count;
    updateGeometry();
    update();
}

void CountBadge::setTint(const QColor& tint)
{
    if (tint == m_tint)
        return;
    m_tint = tint;
    update();
}

void CountBadge::setOnSelection(bool onSelection)
{
    if (onSelection == m_onSelection)
        return;
    m_onSelection = onSelection;
    update();
}

QString CountBadge::text() const { return Fmt::number(m_count); }

QFont CountBadge::font(const DesignTokens& design, const QFont& base)
{
    if (!design.sidebar.countBadges)
        return TextStyles::font(TextStyle::caption, base);
    QFont f = TextStyles::font(TextStyle::caption2, base);
    f.setWeight(QFont::DemiBold);
    return f;
}

QMarginsF CountBadge::padding(const DesignTokens& design)
{
    return design.sidebar.countBadges ? kCapsulePadding : QMarginsF();
}

QSizeF CountBadge::size(qint64 count, const DesignTokens& design, const QFont& base)
{
    const QFontMetricsF fm(font(design, base));
    const QMarginsF pad = padding(design);
    return QSizeF(fm.horizontalAdvance(Fmt::number(count)) + pad.left() + pad.right(),
                  fm.height() + pad.top() + pad.bottom());
}

void CountBadge::paint(QPainter& p, const QRectF& box, qint64 count, const QColor& tint, const DesignTokens& design,
                       const QPalette& palette, const QFont& base, bool onSelection)
{
    const QSizeF s = size(count, design, base);
    const QRectF r(box.right() - s.width(), box.center().y() - s.height() / 2, s.width(), s.height());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // On a selection's fill the row's tint is often its very hue, and a
    // faint number over it unreadable: the capsule takes the selection's text
    // colour and the number the selection's (as readable as the row's title,
    // the two swapped); without a capsule the number is the title's colour.
    // Off the selection, the number reads on what it is drawn on: the
    // capsule's tint over the list (or the window), or those themselves.
    const QColor capsule =
        onSelection ? palette.color(QPalette::HighlightedText) : DesignColors::withOpacity(tint, kCapsuleOpacity);
    if (design.sidebar.countBadges)
        p.fillPath(Surfaces::roundedRect(r, r.height() / 2), capsule);
    p.setFont(font(design, base));
    if (onSelection)
        p.setPen(design.sidebar.countBadges ? DesignColors::selectionFill(palette)
                                            : palette.color(QPalette::HighlightedText));
    else if (design.sidebar.countBadges)
        p.setPen(DesignColors::secondaryOn(palette,
                                           {DesignColors::over(capsule, palette.color(QPalette::Base)),
                                            DesignColors::over(capsule, palette.color(QPalette::Window))}));
    else
        p.setPen(DesignColors::secondary(palette));
    p.drawText(r.marginsRemoved(padding(design)), Qt::AlignCenter, Fmt::number(count));
    p.restore();
}

QSize CountBadge::sizeHint() const
{
    const QSizeF s = size(m_count, design(), QWidget::font());
    return QSize(int(std::ceil(s.width())), int(std::ceil(s.height())));
}

void CountBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paint(p, QRectF(rect()), m_count, m_tint, design(), palette(), QWidget::font(), m_onSelection);
}
