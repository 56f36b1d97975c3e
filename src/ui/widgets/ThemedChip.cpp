#include "ThemedChip.h"

#include "ThemedCard.h"

#include <QPainter>

ThemedChip::ThemedChip(std::optional<QColor> tint, QWidget* parent) : ThemedWidget(parent), m_tint(std::move(tint))
{
    // A chip is as tall as its content: a capsule stays a capsule.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ThemedChip::setTint(std::optional<QColor> tint)
{
    if (tint == m_tint)
        return;
    m_tint = std::move(tint);
    update();
}

void ThemedChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    modifier().paint(p, QRectF(rect()), palette());
    // A chip that takes the keys (one that acts as a button) shows when it has them.
    if (hasFocus()) {
        const QRectF r(rect());
        ThemedCard::paintFocusRing(p, r, design().radius.chipIsCapsule ? r.height() / 2 : design().radius.chip,
                                   palette());
    }
}
