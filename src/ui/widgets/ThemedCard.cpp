/*
 * Paints a card surface behind whatever layout the widget holds and keeps the contents margins in
 * step with it. The look comes from a ThemedCardModifier built afresh by modifier() from the
 * fields and the current tokens, so no copy can go stale. m_highlighted is the state aimed at,
 * while m_highlightAmount, from 0 to 1, is what is drawn; the animation moves the second towards
 * the first, and paintEvent compares them to choose between a shared picture and live painting.
 */
#include "ThemedCard.h"

#include "ui/theme/DesignColors.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

ThemedCard::ThemedCard(QWidget* parent) : ThemedCard(std::nullopt, false, true, parent) {}

// The amount starts at its end value, so a card created highlighted shows so at once without
// easing.
ThemedCard::ThemedCard(std::optional<QColor> tint, bool highlighted, bool padding, QWidget* parent)
    : ThemedWidget(parent), m_tint(std::move(tint)), m_highlighted(highlighted), m_padding(padding),
      m_highlightAmount(highlighted ? 1 : 0)
{
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(ThemedCardModifier::highlightAnimationMs);
    m_animation->setEasingCurve(QEasingCurve::OutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_highlightAmount = v.toDouble();
        update();
    });
    applyMargins();
}

ThemedCardModifier ThemedCard::modifier() const { return {m_tint, m_highlighted, m_padding, design()}; }

void ThemedCard::setTint(std::optional<QColor> tint)
{
    if (tint == m_tint)
        return;
    m_tint = std::move(tint);
    update();
}

void ThemedCard::setHighlighted(bool highlighted)
{
    if (highlighted == m_highlighted)
        return;
    m_highlighted = highlighted;
    m_animation->stop();
    // Starts from the amount now drawn, so a change in mid-course turns back smoothly: a card at
    // 0.4 on its way up eases from 0.4 to 0 without a jump.
    m_animation->setStartValue(m_highlightAmount);
    m_animation->setEndValue(highlighted ? 1.0 : 0.0);
    m_animation->start();
}

void ThemedCard::setPadding(bool padding)
{
    if (padding == m_padding)
        return;
    // Unlike the tint, padding moves the content, so the margins are worked out again.
    m_padding = padding;
    applyMargins();
}

QRectF ThemedCard::surfaceRect() const
{
    const double m = ThemedCardModifier::outerMargin(design());
    return QRectF(rect()).adjusted(m, m, -m, -m);
}

void ThemedCard::applyMargins()
{
    const int m = int(std::lround(ThemedCardModifier::outerMargin(design()) + modifier().contentPadding()));
    setContentsMargins(m, m, m, m);
}

void ThemedCard::designChanged()
{
    applyMargins();
    ThemedWidget::designChanged();
}

void ThemedCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setOpacity(m_surfaceOpacity);
    const ThemedCardModifier card = modifier();
    // Exact comparison works because the amount rests on exactly 0 or 1. setHighlighted flips
    // m_highlighted first, so the two differ from the start of the easing.
    if (m_highlightAmount == (m_highlighted ? 1.0 : 0.0)) {
        // At rest (not easing): the shared picture of this card's look.
        p.drawPixmap(
            0, 0, card.cachedPixmap(size(), ThemedCardModifier::outerMargin(design()), palette(), devicePixelRatioF()));
    } else {
        // Takes the surface's rectangle, whereas the picture above spans the whole widget, the
        // shadow's room included.
        card.paint(p, surfaceRect(), palette(), m_highlightAmount);
    }
    // A card that takes the keys (one that acts as a button) shows when it has them.
    if (hasFocus())
        paintFocusRing(p, surfaceRect(), design().radius.card, palette());
}

void ThemedCard::setSurfaceOpacity(double opacity)
{
    if (opacity == m_surfaceOpacity)
        return;
    m_surfaceOpacity = opacity;
    update();
}

void ThemedCard::paintFocusRing(QPainter& p, const QRectF& surface, double radius, const QPalette& palette)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(DesignColors::accent(palette), DesignColors::kFocusRingWidth));
    p.setBrush(Qt::NoBrush);
    // The pen straddles its path, so half its width of inset keeps the whole ring within the
    // surface.
    const double inset = DesignColors::kFocusRingWidth / 2;
    p.drawRoundedRect(surface.adjusted(inset, inset, -inset, -inset), radius, radius);
    p.restore();
}
