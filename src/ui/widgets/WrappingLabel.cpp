/*
 * Breaks a one-line text into lines for the width at hand and maps places in the shown text back
 * to the whole text, so that a copy has none of the added breaks. fit does the breaking and
 * records which piece of the whole text each shown line stands for. refit runs it for the label's
 * present text, font and width and stores the outcome in m_fit and in QLabel's text; it has to
 * follow a change of any of these, or fullOffset would work from stale lines. heightForWidth runs
 * fit for a width being tried and leaves m_fit alone.
 */
#include "WrappingLabel.h"

#include "ui/widgets/ElidingLabel.h"
#include "ui/widgets/PlainText.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

WrappingLabel::WrappingLabel(const QString& text, int maxLines, QTextOption::WrapMode mode, QWidget* parent)
    : QLabel(parent), m_maxLines(maxLines), m_mode(mode)
{
    setTextFormat(Qt::PlainText);
    // The breaks are put in as newlines by refit; wrapping by QLabel would add breaks that m_fit
    // knows nothing of.
    setWordWrap(false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_fullText = ElidingLabel::oneLine(text);
    refit();
}

void WrappingLabel::setFullText(const QString& text)
{
    const QString line = ElidingLabel::oneLine(text);
    if (line == m_fullText)
        return;
    m_fullText = line;
    // Asked for even if the line count stays the same at this width, since the new text may need
    // another height at other widths.
    updateGeometry();
    refit();
}

WrappingLabel::Fit WrappingLabel::fit(const QString& line, const QFont& font, int width, int maxLines,
                                      QTextOption::WrapMode mode)
{
    const QFontMetrics metrics(font);
    // A text that fits is one line mapped onto itself. So is any text while there is no width yet,
    // which leaves it whole until the label is laid out.
    if (width <= 0 || metrics.horizontalAdvance(line) <= width)
        return {line, {{0, 0, line.size(), line.size()}}, false};
    QTextLayout layout(line, font);
    QTextOption option;
    option.setWrapMode(mode);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<std::pair<qsizetype, qsizetype>> ranges;
    for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
        // A pixel to spare: a line laid out to the exact width can round up past it.
        l.setLineWidth(std::max(1, width - 1));
        ranges.append({l.textStart(), l.textLength()});
    }
    layout.endLayout();

    Fit out;
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        const auto [start, length] = ranges[i];
        if (i > 0)
            out.shown += u'\n';
        // The shown start counts the newlines added so far, the full start does not. "abcdef"
        // broken after "abc" shows as "abc\ndef", and its second line starts at 4 in the shown
        // text but at 3 in the whole.
        Line l{out.shown.size(), start, 0, 0};
        // With maxLines 3 and five ranges, the third line runs from the third range's start to the
        // end of the text.
        if (maxLines > 0 && i == maxLines - 1 && ranges.size() > maxLines) {
            // The last line there is room for takes the rest, cut in its middle.
            const QString rest = line.mid(start);
            const QString cut = metrics.elidedText(rest, Qt::ElideMiddle, width);
            l.shownLength = cut.size();
            l.fullLength = rest.size();
            out.shown += cut;
            out.lines << l;
            // The rest may fit after all, because the layout had a pixel less than the width given
            // here; then nothing was cut.
            out.cut = cut != rest;
            break;
        }
        // A line broken at a space does not show it.
        QString piece = line.mid(start, length);
        // One character is always left, so a piece made of spaces alone does not become an empty
        // line.
        while (piece.size() > 1 && piece.back().isSpace())
            piece.chop(1);
        l.shownLength = l.fullLength = piece.size();
        out.shown += piece;
        out.lines << l;
    }
    return out;
}

QString WrappingLabel::fitted(const QString& text, const QFont& font, int width, int maxLines,
                              QTextOption::WrapMode mode)
{
    return fit(ElidingLabel::oneLine(text), font, width, maxLines, mode).shown;
}

int WrappingLabel::room(int width) const
{
    const QMargins m = contentsMargins();
    return width - m.left() - m.right() - 2 * margin();
}

int WrappingLabel::heightOf(const QString& shown) const
{
    // A label draws its lines with the font's metrics, or through a text
    // document when its text can be selected: as high as the higher of the
    // two, which both round a line's height up.
    const QFontMetrics metrics(font());
    const int byMetrics =
        metrics.boundingRect(QRect(0, 0, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX), Qt::AlignLeft | Qt::AlignTop, shown)
            .height();
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    document.setDefaultTextOption(option);
    document.setPlainText(shown);
    const int byDocument = int(std::ceil(document.size().height()));
    const QMargins m = contentsMargins();
    // The font's own height is the floor, so an empty text still gets the height of a line.
    return std::max({byMetrics, byDocument, metrics.height()}) + m.top() + m.bottom() + 2 * margin();
}

int WrappingLabel::heightForWidth(int width) const
{
    return heightOf(fit(m_fullText, font(), room(width), m_maxLines, m_mode).shown);
}

QSize WrappingLabel::sizeHint() const { return {0, heightForWidth(width())}; }

QSize WrappingLabel::minimumSizeHint() const { return {0, heightOf(QStringLiteral("X"))}; }

void WrappingLabel::resizeEvent(QResizeEvent* e)
{
    QLabel::resizeEvent(e);
    refit();
}

void WrappingLabel::changeEvent(QEvent* e)
{
    QLabel::changeEvent(e);
    // A new contents rectangle changes what room() leaves for the text, just as a new font changes
    // what fits in it.
    if (e->type() == QEvent::FontChange || e->type() == QEvent::ContentsRectChange) {
        updateGeometry();
        refit();
    }
}

void WrappingLabel::refit()
{
    m_fit = fit(m_fullText, font(), room(width()), m_maxLines, m_mode);
    if (m_fit.shown != text()) {
        // The layout is asked again only when the number of lines changes, so a resize that merely
        // moves the breaks does not set off another layout pass.
        const bool newHeight = m_fit.shown.count(u'\n') != text().count(u'\n');
        setText(m_fit.shown);
        if (newHeight)
            updateGeometry();
    }
    PlainText::setCutToolTip(this, m_fullText, m_fit.cut ? QString() : m_fullText);
}

// Takes a place in text() and finds the first line whose end is not before it. In "abc\ndef" from
// "abcdef", 3 is the end of the first line and 4 the start of the second; both give 3, as the
// added break has no place in the whole text.
qsizetype WrappingLabel::fullOffset(qsizetype shown) const
{
    for (const Line& l : m_fit.lines) {
        if (shown > l.shownStart + l.shownLength)
            continue;
        const qsizetype in = std::max<qsizetype>(0, shown - l.shownStart);
        if (l.shownLength == l.fullLength)
            return l.fullStart + in;
        // A line cut in its middle: its start and its end are the piece's.
        const qsizetype ellipsis = text().indexOf(QChar(0x2026), l.shownStart) - l.shownStart;
        if (ellipsis < 0 || in <= ellipsis)
            return l.fullStart + in;
        // Counted back from the piece's end. If "abcdefghij" shows as "abc…hij", the place before
        // the ellipsis gives 3 and the one after it gives 10 - (7 - 4) = 7, so selecting the
        // ellipsis alone copies "defg".
        return l.fullStart + l.fullLength - (l.shownLength - in);
    }
    return m_fullText.size();
}

QString WrappingLabel::selectedFullText() const
{
    if (!hasSelectedText())
        return {};
    const qsizetype start = selectionStart();
    const qsizetype from = fullOffset(start);
    // Each end is mapped by itself, since the selection can be longer in the whole text than as
    // shown; of selectedText() only the length is used.
    return m_fullText.mid(from, fullOffset(start + selectedText().size()) - from);
}

void WrappingLabel::keyPressEvent(QKeyEvent* e)
{
    // Caught before QLabel, which would copy the shown text with its breaks.
    if (e->matches(QKeySequence::Copy) && hasSelectedText()) {
        QGuiApplication::clipboard()->setText(selectedFullText());
        e->accept();
        return;
    }
    QLabel::keyPressEvent(e);
}

void WrappingLabel::mouseReleaseEvent(QMouseEvent* e)
{
    // QLabel goes first: it ends the drag, and whatever it puts in the primary selection is then
    // replaced by the text below.
    QLabel::mouseReleaseEvent(e);
    // What a drag selects goes to the X11 primary selection as written too.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (hasSelectedText() && clipboard->supportsSelection())
        clipboard->setText(selectedFullText(), QClipboard::Selection);
}

void WrappingLabel::contextMenuEvent(QContextMenuEvent* e)
{
    if (!(textInteractionFlags() & Qt::TextSelectableByMouse)) {
        QLabel::contextMenuEvent(e);
        return;
    }
    QMenu menu(this);
    QAction* copy =
        menu.addAction(tr("&Copy"), this, [this] { QGuiApplication::clipboard()->setText(selectedFullText()); });
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(hasSelectedText());
    // Selects the shown text from end to end; copied through selectedFullText, it brings back the
    // middle that an ellipsis stands for.
    menu.addAction(tr("Select All"), this, [this] { setSelection(0, int(text().size())); });
    menu.exec(e->globalPos());
}
