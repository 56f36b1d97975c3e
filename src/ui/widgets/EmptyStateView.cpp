/*
 * Stacks a symbol, title, message and optional actions in one block, which an outer grid places by
 * the given alignment. Label widths need care because wrapped text has no single natural size:
 * fitMessage and fitTitle set minimum widths from the measured text, and the layout works from
 * those. They run again when their text or the design changes, and the title's also when the view
 * is resized. The symbol widget reads its symbol and style from the view each time it is measured
 * or painted.
 */
#include "EmptyStateView.h"

#include "ui/theme/DesignColors.h"
#include "ui/theme/Symbols.h"
#include "ui/widgets/Labels.h"

#include <QFontMetricsF>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The symbol, with or without its circle, by the style's use of colour.
class SymbolBadge : public QWidget {
public:
    SymbolBadge(EmptyStateView* owner, QWidget* parent) : QWidget(parent), m_owner(owner)
    {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        // Read from the design on each call, so a style change needs updateGeometry() for the
        // layout to ask again.
        const int side = m_owner->design().usesColor ? EmptyStateView::circleSide : EmptyStateView::glyphSymbolSide;
        return QSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF frame(rect());
        int side = EmptyStateView::glyphSymbolSide;
        QColor color = DesignColors::tertiary(palette());
        if (m_owner->design().usesColor) {
            const QColor accent = DesignColors::accent(palette());
            p.setPen(Qt::NoPen);
            p.setBrush(DesignColors::withOpacity(accent, EmptyStateView::circleOpacity));
            p.drawEllipse(frame);
            side = EmptyStateView::colorSymbolSide;
            color = accent;
        }
        const QPixmap glyph = Symbols::tinted(m_owner->symbol(), side, color, devicePixelRatioF());
        // Centres the glyph: a 30-point symbol on the 64-point circle starts 17 points in from the
        // left and top.
        p.drawPixmap(frame.center() - QPointF(side / 2.0, side / 2.0), glyph);
    }

private:
    EmptyStateView* m_owner;
};

// The message: as wide as its text on one line (up to its greatest width)
// where there is room, wrapping onto more lines where there is less.
class MessageLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize sizeHint() const override
    {
        const int natural = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) + 1;
        // Clamping needs the minimum to be no greater than the maximum, which fitMessage ensures.
        // A text 500 wide gives 501, clamped to 360, and the height is then that of the text
        // wrapped at 360.
        const int width = std::clamp(natural, minimumWidth(), maximumWidth());
        return {width, heightForWidth(width)};
    }
};

} // namespace

EmptyStateView::EmptyStateView(const QString& symbol, const QString& title, const QString& message,
                               Qt::Alignment alignment, QWidget* actions, QWidget* parent)
    : ThemedWidget(parent), m_symbol(symbol), m_alignment(alignment), m_actions(actions)
{
    auto* outer = new QGridLayout(this);
    outer->setContentsMargins(outerPadding, outerPadding, outerPadding, outerPadding);

    m_block = new QWidget(this);
    auto* stack = new QVBoxLayout(m_block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(stackSpacing);

    m_symbolView = new SymbolBadge(this, m_block);
    m_title = new QLabel(title, m_block);
    m_message = new MessageLabel(message, m_block);
    for (QLabel* l : {m_title, m_message}) {
        l->setTextFormat(Qt::PlainText);
        l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        l->setWordWrap(true);
    }
    m_message->setMaximumWidth(messageMaxWidth);
    // A hidden label is skipped by the layout together with its spacing, so an empty message
    // leaves no gap.
    m_message->setVisible(!message.isEmpty());

    stack->addWidget(m_symbolView, 0, Qt::AlignHCenter);
    stack->addWidget(m_title, 0, Qt::AlignHCenter);
    stack->addWidget(m_message, 0, Qt::AlignHCenter);
    if (m_actions) {
        // Reparenting hands the actions to the block, which deletes them along with itself.
        m_actions->setParent(m_block);
        stack->addWidget(m_actions, 0, Qt::AlignHCenter);
    }
    // With an alignment flag the grid sizes the block from its hint along that axis instead of
    // stretching it over the cell.
    outer->addWidget(m_block, 0, 0, alignment);
    // Comes last because it uses both labels and the symbol widget.
    applyDesign();
}

QString EmptyStateView::title() const { return m_title->text(); }
QString EmptyStateView::message() const { return m_message->text(); }

void EmptyStateView::setSymbol(const QString& symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    // A repaint is enough, as the badge's size depends on the style and not on the symbol.
    m_symbolView->update();
}

void EmptyStateView::setTitle(const QString& title)
{
    m_title->setText(title);
    fitTitle();
}

void EmptyStateView::setMessage(const QString& message)
{
    m_message->setText(message);
    m_message->setVisible(!message.isEmpty());
    fitMessage();
}

void EmptyStateView::fitMessage()
{
    // The message asks for its text's width (MessageLabel), up to the
    // message's limit; in a narrow pane it wraps down to its least width.
    const int natural = int(std::ceil(QFontMetricsF(m_message->font()).horizontalAdvance(m_message->text()))) + 1;
    // A text needing 501 gets a minimum of 160 and may wrap down to that; one needing 90 keeps 90,
    // so a short message is never wrapped or padded out to 160.
    m_message->setMinimumWidth(std::min({messageMaxWidth, messageMinWidth, natural}));
    m_message->updateGeometry();
}

void EmptyStateView::fitTitle()
{
    // The same for the title, up to the room the view has: a title that
    // wraps in a block sized for one line would lose its second line.
    const int natural = int(std::ceil(QFontMetricsF(m_title->font()).horizontalAdvance(m_title->text()))) + 1;
    // In a view 300 wide the room is 220: a title needing 250 gets 220 and wraps, one needing 151
    // stays on one line. A view narrower than its padding gives 0.
    const int room = std::max(0, width() - 2 * outerPadding);
    m_title->setMinimumWidth(std::min(room, natural));
}

void EmptyStateView::resizeEvent(QResizeEvent* e)
{
    ThemedWidget::resizeEvent(e);
    // The title's minimum depends on the view's width, so it is worked out afresh at each new
    // size.
    fitTitle();
}

void EmptyStateView::applyDesign()
{
    QFont titleFont = design().usesColor ? TextStyles::font(TextStyle::title3, font())
                                         : TextStyles::font(TextStyle::headline, font());
    if (design().usesColor)
        titleFont.setWeight(QFont::Bold);
    m_title->setFont(titleFont);
    m_message->setFont(TextStyles::font(TextStyle::callout, font()));
    // Both fits measure with the labels' own fonts, so they must follow the setFont calls or they
    // would use the old style's widths.
    fitMessage();
    fitTitle();
    Labels::setForeground(m_message, Labels::Foreground::secondary);
    // The badge's side switches between 64 and 34 with the style, so the layout has to measure it
    // again before the repaint looks right.
    m_symbolView->updateGeometry();
    m_symbolView->update();
}
