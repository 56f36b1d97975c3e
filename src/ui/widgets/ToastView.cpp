/*
 * Shows a message and its symbol on a floating surface and reports when the pointer comes over it
 * or goes. showToast stores the text and symbol, then asks for new geometry and a repaint. Both
 * heightForWidth and paintEvent break the text through linesFor, so the height asked for and the
 * lines drawn agree at a given width. The lines are not kept: each call lays m_message out anew
 * with the present font and design measures.
 */
#include "ToastView.h"

#include "ThemedFloatingModifier.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/Symbols.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

ToastView::ToastView(QWidget* parent) : ThemedWidget(parent)
{
    // Its width may shrink below the text's; its height never squeezes the text.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    hide();
}

void ToastView::showToast(const std::optional<AppState::Toast>& toast)
{
    if (!toast) {
        // m_message and m_symbol stay as they were, so message() still returns the last toast's
        // text while the view is hidden.
        hide();
        // Reported here rather than left to a leave event; should one come too, setHovered drops
        // the repeat.
        setHovered(false);
        return;
    }
    m_message = toast->message;
    m_symbol = toast->symbol;
    updateGeometry();
    update();
    show();
}

void ToastView::enterEvent(QEnterEvent* e)
{
    ThemedWidget::enterEvent(e);
    setHovered(true);
}

void ToastView::leaveEvent(QEvent* e)
{
    ThemedWidget::leaveEvent(e);
    setHovered(false);
}

void ToastView::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    emit hoveredChanged(hovered);
}

QFont ToastView::textFont() const
{
    QFont f = TextStyles::font(TextStyle::callout, font());
    f.setWeight(QFont::Medium);
    return f;
}

double ToastView::margin() const { return ThemedFloatingModifier{true, design()}.outerMargin(); }

// Rounded up to a whole number, so the int() in paintEvent takes nothing off it.
double ToastView::iconSide() const { return std::ceil(QFontMetricsF(textFont()).height()); }

double ToastView::iconGap() const { return design().spacing.s; }

QRectF ToastView::surfaceRect() const
{
    const double m = margin();
    return QRectF(rect()).adjusted(m, m, -m, -m);
}

double ToastView::textWidthFor(double width) const
{
    // What is left beside the icon. With a margin of 10, an icon of 17 and a gap of 8, a view 300
    // wide leaves 300 - 20 - 28 - 17 - 8 = 227. A view narrower than all that gets 1, so the
    // layout never sees a zero or negative width.
    return std::max(1.0, width - 2 * margin() - 2 * paddingH - iconSide() - iconGap());
}

QStringList ToastView::linesFor(double textWidth) const
{
    QStringList out;
    // One paragraph: line breaks in the message are spaces here.
    QString text = m_message;
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QTextLayout layout(text, textFont());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (int n = 0; n < maxLines; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(textWidth);
        // Only the last permitted line can be elided. If it starts at 30, holds 28 characters and
        // the text has 90, then 58 < 90 and everything from 30 on is elided to the column.
        if (n == maxLines - 1 && line.textStart() + line.textLength() < text.size()) {
            // The last line takes the rest of the text, cut off at its end.
            const QString rest = text.mid(line.textStart());
            out << QFontMetricsF(textFont()).elidedText(rest, Qt::ElideRight, textWidth);
            break;
        }
        out << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return out;
}

QStringList ToastView::displayedLines() const { return linesFor(textWidthFor(width())); }

QSize ToastView::sizeHint() const
{
    const double chrome = 2 * margin() + 2 * paddingH + iconSide() + iconGap();
    const double natural =
        QFontMetricsF(textFont()).horizontalAdvance(QString(m_message).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    // The limit of 560 is for the surface, so the margins are added to it: with a margin of 10 the
    // view may be 580 wide. The extra 1 keeps rounding from wrapping a message that fits on one
    // line.
    const int w = int(std::ceil(std::min<double>(maxWidth + 2 * margin(), chrome + natural + 1)));
    return QSize(w, heightForWidth(w));
}

int ToastView::heightForWidth(int width) const
{
    // One line is counted at the least, as in paintEvent, so a message without lines still gets a
    // line's height.
    const qsizetype lines = std::max<qsizetype>(1, linesFor(textWidthFor(width)).size());
    const double textHeight = lines * QFontMetricsF(textFont()).lineSpacing();
    return int(std::ceil(2 * margin() + 2 * paddingV + std::max(textHeight, iconSide())));
}

void ToastView::designChanged()
{
    updateGeometry();
    update();
}

void ToastView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRectF surface = surfaceRect();
    ThemedFloatingModifier{true, design()}.paint(p, surface, palette());

    const QRectF content = surface.adjusted(paddingH, paddingV, -paddingH, -paddingV);
    const QStringList lines = displayedLines();
    const QFont f = textFont();
    const QFontMetricsF fm(f);
    const double textHeight = std::max<qsizetype>(1, lines.size()) * fm.lineSpacing();
    // Centres the block of lines in the content, which matters when the view is taller than its
    // text.
    const double top = content.top() + (content.height() - textHeight) / 2;
    const double icon = iconSide();
    const QColor fg = DesignColors::primary(palette());
    // The icon is centred on the first line, not on the whole block, so it stays beside the start
    // of a message of two lines.
    p.drawPixmap(QPointF(content.left(), top + (fm.lineSpacing() - icon) / 2),
                 Symbols::tinted(m_symbol, int(icon), fg, devicePixelRatioF()));
    p.setFont(f);
    p.setPen(fg);
    const double x = content.left() + icon + iconGap();
    for (qsizetype i = 0; i < lines.size(); ++i)
        p.drawText(QPointF(x, top + i * fm.lineSpacing() + fm.ascent()), lines[i]);
}
