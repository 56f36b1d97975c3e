/*
 * Builds a one-row banner and refills it for a new trash result. Whether the result holds any
 * moved URL decides the wording, the symbol, the colour and whether the Trash button shows.
 * setResult stores the result first, because the texts and the colour are worked out from that
 * member, then rebuilds the symbol and asks for a repaint of the background. The two buttons only
 * emit signals, so acting on them is up to whoever connects.
 */
#include "CleanupResultBanner.h"

#include "core/model/Fmt.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/TextStyle.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/ThemedCardModifier.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

CleanupResultBanner::CleanupResultBanner(QWidget* parent) : ThemedWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setSpacing(10);
    m_symbol = new QLabel(this);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_headline = Labels::plainLabel({}, this);
    m_message = Labels::plainLabel({}, this);
    // Both wrap in a narrow page rather than widen it.
    m_headline->setWordWrap(true);
    m_message->setWordWrap(true);
    texts->addWidget(m_headline);
    texts->addWidget(m_message);
    m_show = new QPushButton(QStringLiteral("Show in Trash"), this);
    m_close = new QToolButton(this);
    m_close->setAutoRaise(true);
    m_close->setToolTip(QStringLiteral("Close"));
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    row->addLayout(texts, 1);
    row->addWidget(m_show, 0, Qt::AlignVCenter);
    row->addWidget(m_close, 0, Qt::AlignVCenter);
    connect(m_show, &QPushButton::clicked, this, &CleanupResultBanner::showInTrash);
    connect(m_close, &QToolButton::clicked, this, &CleanupResultBanner::closed);
    applyDesign();
}

void CleanupResultBanner::setResult(const CleanupTrashResult& result)
{
    m_result = result;
    m_headline->setText(headline());
    m_message->setText(message());
    m_show->setVisible(!isWarning());
    // The symbol and its tint depend on isWarning(), so they are rebuilt with the result and not
    // just on a change of theme.
    applyDesign();
    update();
}

QString CleanupResultBanner::headline() const
{
    if (isWarning())
        return QStringLiteral("Nothing was moved to the Trash");
    return QStringLiteral("Moved ") + Fmt::items(m_result.urls.size()) + QStringLiteral(" (")
        + Fmt::bytes(m_result.bytes) + QStringLiteral(") to the Trash");
}

QString CleanupResultBanner::message() const
{
    // Both forms use this sentence: the warning opens with it, the success text adds it only after
    // a failure. With 3 files moved and 2 failed, the restore hint is followed by "2 item(s)
    // couldn't be moved."
    const QString failed = Fmt::number(m_result.failed) + QStringLiteral(" item(s) couldn't be moved.");
    if (isWarning())
        return failed
            + QStringLiteral(" Files that changed since you reviewed them, or that can't go to the Trash, "
                             "stay where they are.");
    QString text = QStringLiteral("Changed your mind? Open the Trash, select the files and choose Restore.");
    if (m_result.failed >= 1)
        text += u' ' + failed;
    return text;
}

QColor CleanupResultBanner::color() const
{
    return DesignColors::named(isWarning() ? DesignColors::Named::orange : DesignColors::Named::green);
}

void CleanupResultBanner::applyDesign()
{
    // The close button is the last child made, so once it exists the other widgets used below do
    // too.
    if (!m_close)
        return; // still being made
    const DesignTokens& d = design();
    const int m = int(d.spacing.m);
    layout()->setContentsMargins(m, m, m, m);
    const QFont title2 = TextStyles::font(TextStyle::title2, font());
    // The symbol is as tall as a line of title2 text, so it scales with the font.
    const int side = QFontMetrics(title2).height();
    const QString symbol = isWarning() ? QStringLiteral("exclamationmark.triangle.fill")
                                       : QStringLiteral("arrow.uturn.backward.circle.fill");
    m_symbol->setPixmap(Symbols::tinted(symbol, side, color(), devicePixelRatioF()));
    m_symbol->setFixedSize(side, side);
    m_headline->setFont(TextStyles::font(TextStyle::headline, font()));
    m_message->setFont(TextStyles::font(TextStyle::callout, font()));
    Labels::setForeground(m_message, DesignColors::secondary(palette()));
    m_close->setIcon(Symbols::icon(QStringLiteral("xmark")));
}

void CleanupResultBanner::paintEvent(QPaintEvent*)
{
    const DesignTokens& d = design();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, so that the one-pixel outline lies inside the widget instead
    // of being cut at its edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = Surfaces::roundedRect(r, d.radius.card);
    // In a design with colour the 10% tint marks the banner by itself; without colour the fill
    // drops to 5% and the outline below shows the edge.
    p.fillPath(shape, DesignColors::withOpacity(color(), d.usesColor ? 0.1 : 0.05));
    if (!d.usesColor) {
        p.setPen(QPen(DesignColors::separator(palette()), 1));
        p.drawPath(shape);
    }
}
