/*
 * Lays out an icon beside a title and subtitle and paints a fading tint behind them. The
 * constructor builds the widgets, then calls applyDesign, which sets what depends on the design
 * tokens: margins, icon size, fonts and text colour. Because applyDesign can run again on a live
 * header, it updates the labels in place and swaps the icon only when its side changes.
 */
#include "CollectionHeader.h"

#include "ui/theme/DesignColors.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/StyledIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

CollectionHeader::CollectionHeader(const QString& title, const QString& symbol, const QColor& tint,
                                   const QString& subtitle, QWidget* parent)
    : ThemedWidget(parent), m_tint(tint)
{
    auto* row = new QHBoxLayout(this);
    m_icon = new StyledIcon(symbol, tint, colorIconSide, this);
    auto* column = new QVBoxLayout;
    column->setSpacing(lineSpacing);
    m_title = new QLabel(title, this);
    m_subtitle = new QLabel(subtitle, this);
    for (QLabel* l : {m_title, m_subtitle}) {
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(false);
        // Ignored keeps the text's width out of the layout, so a long title is clipped instead of
        // forcing the page wider.
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    m_subtitle->setVisible(!subtitle.isEmpty());
    column->addWidget(m_title);
    column->addWidget(m_subtitle);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addLayout(column, 1);
    applyDesign();
}

void CollectionHeader::setSubtitle(const QString& subtitle)
{
    m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
}

QString CollectionHeader::subtitle() const { return m_subtitle->text(); }

void CollectionHeader::applyDesign()
{
    const DesignTokens& d = design();
    // The cast relies on the constructor having installed a QHBoxLayout before it calls this.
    auto* row = static_cast<QHBoxLayout*>(layout());
    const int h = int(std::lround(d.spacing.headerH));
    const int v = int(std::lround(d.spacing.headerV));
    row->setContentsMargins(h, v, h, v);
    row->setSpacing(int(std::lround(d.spacing.m)));
    // The icon's side is fixed at creation; a new one replaces it.
    const double side = d.usesColor ? colorIconSide : plainIconSide;
    if (m_icon->iconSize() != side) {
        auto* icon = new StyledIcon(m_icon->symbol(), m_tint, side, this);
        // The new icon takes the old one's slot in the row. A pointer fetched earlier through
        // icon() goes stale once the deferred delete runs.
        row->replaceWidget(m_icon, icon);
        // Later: the window is still telling its widgets of the change.
        m_icon->hide();
        m_icon->deleteLater();
        m_icon = icon;
    }
    m_title->setFont(d.type.collectionTitle.resolve(font()));
    m_subtitle->setFont(TextStyles::font(TextStyle::callout, font()));
    Labels::setForeground(m_subtitle, Labels::Foreground::secondary);
    update();
}

void CollectionHeader::paintEvent(QPaintEvent*)
{
    if (!design().usesColor)
        return;
    QPainter p(this);
    QLinearGradient wash(rect().topLeft(), rect().topRight());
    wash.setColorAt(0, DesignColors::withOpacity(m_tint, washOpacity));
    // The same tint at opacity 0 ends the fade, so halfway across the wash is at 0.05.
    wash.setColorAt(1, DesignColors::withOpacity(m_tint, 0));
    p.fillRect(rect(), wash);
}
