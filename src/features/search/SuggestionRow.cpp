/*
 * Shows suggestions as a centred, wrapping row of chips and reports the label of the one clicked.
 * setLabels() replaces the chips as a whole, while the row keeps the original labels beside the
 * escaped button texts. Chips take their size and look from the current design tokens, so a design
 * change needs only new spacing and a new layout.
 */
#include "SuggestionRow.h"

#include "ui/theme/DesignColors.h"
#include "ui/theme/DesignTokensRoot.h"
#include "ui/widgets/ThemedCard.h"
#include "ui/widgets/ThemedChipModifier.h"
#include "ui/widgets/WrappingRow.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

#include <cmath>

namespace {

// A suggestion drawn as a chip, as the other chips are: its text on the chip
// surface, padded by the small spacing across and the extra-small one up and
// down; a button to the keys and to a screen reader.
class SuggestionChip : public QPushButton {
public:
    SuggestionChip(const QString& text, QWidget* parent) : QPushButton(text, parent)
    {
        // Otherwise, in a dialog, a focused chip would become the default button and take the
        // Return key.
        setAutoDefault(false);
        setCursor(Qt::PointingHandCursor);
    }

    QSize sizeHint() const override
    {
        const DesignTokens& d = DesignTokensRoot::design(this);
        // Measured with the same mnemonic and single-line flags as it is drawn, so the "&&" of an
        // escaped ampersand counts as the one "&" on screen. With a small spacing of 8, a text 60
        // wide gives a chip 60 + 2 * 8 = 76 wide.
        const QSize text = fontMetrics().size(Qt::TextShowMnemonic | Qt::TextSingleLine, this->text());
        return {text.width() + 2 * int(std::lround(d.spacing.s)), text.height() + 2 * int(std::lround(d.spacing.xs))};
    }
    // Equal to the size hint, so that a layout doesn't squeeze the chip and cut its text.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // Replaces the style's button drawing entirely, so the pressed, disabled and focused looks
    // have to be drawn here too.
    void paintEvent(QPaintEvent*) override
    {
        const DesignTokens& d = DesignTokensRoot::design(this);
        QPainter p(this);
        const QRectF r(rect());
        const ThemedChipModifier chip{std::nullopt, d};
        chip.paint(p, r, palette());
        if (isDown()) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(DesignColors::quaternary(palette()));
            p.drawRoundedRect(r, chip.radius(r), chip.radius(r));
        }
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        p.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextSingleLine, text());
        if (hasFocus())
            ThemedCard::paintFocusRing(p, r, chip.radius(r), palette());
    }
};

} // namespace

SuggestionRow::SuggestionRow(QWidget* parent) : ThemedWidget(parent)
{
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, topPadding, 0, 0);
    outer->setSpacing(0);
    m_row = new QWidget(this);
    m_row->setMaximumWidth(maxWidth);
    m_layout = new WrappingRow(m_row);
    m_layout->setSpacing(int(std::lround(design().spacing.s)));
    m_layout->setRowAlignment(Qt::AlignHCenter);
    outer->addStretch(1);
    outer->addWidget(m_row);
    outer->addStretch(1);
    // Without labels the row takes no room; setLabels() shows it.
    setVisible(false);
}

// Works character by character, so "\r\n" becomes two spaces; "R&D" becomes "R&&D", which Qt draws
// as "R&D".
QString SuggestionRow::buttonText(const QString& label)
{
    QString text = label;
    for (QChar& c : text)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

void SuggestionRow::setLabels(const QStringList& labels)
{
    if (labels == m_labels)
        return;
    m_labels = labels;
    // Later: the button being used may be the one asking for new labels.
    for (QPushButton* b : std::as_const(m_buttons)) {
        // Deletion waits for the event loop, so the old chip is taken out of the layout and hidden
        // now, or it would show beside the new ones.
        m_layout->removeWidget(b);
        b->hide();
        b->deleteLater();
    }
    m_buttons.clear();
    for (const QString& label : labels) {
        auto* b = new SuggestionChip(buttonText(label), m_row);
        // Captures the label itself, since the button's text has its ampersands doubled and its
        // line breaks replaced.
        connect(b, &QPushButton::clicked, this, [this, label] { emit chosen(label); });
        m_layout->addWidget(b);
        m_buttons.append(b);
    }
    setVisible(!labels.isEmpty());
    updateGeometry();
}

void SuggestionRow::designChanged()
{
    m_layout->setSpacing(int(std::lround(design().spacing.s)));
    // The chips' size hints depend on the tokens, and the layout asks for them again only when
    // told.
    for (QPushButton* b : std::as_const(m_buttons))
        b->updateGeometry();
    ThemedWidget::designChanged();
}
