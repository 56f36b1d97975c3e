/*
 * Keeps the whole text apart from what the label shows, and works out the shown part again when
 * the text, mode, size or font changes. Those paths end in elide(), which has fitted() choose a
 * form and passes it to QLabel. Size hints are measured from the whole text, so a cut label still
 * asks for its full width.
 */
#include "ElidingLabel.h"

#include "ui/widgets/PlainText.h"

#include <QEvent>
#include <QFontMetrics>

#include <cmath>

ElidingLabel::ElidingLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

ElidingLabel::ElidingLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent) : ElidingLabel(parent)
{
    m_mode = mode;
    setFullText(text);
}

QString ElidingLabel::oneLine(const QString& text)
{
    QString out = text;
    for (QChar& c : out)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return out;
}

QString ElidingLabel::fitted(const QString& text, const QFontMetrics& metrics, int width, Qt::TextElideMode mode,
                             const QStringList& shorter)
{
    // Margins wider than the label make elide() pass a negative width, which counts as 0 here.
    width = std::max(0, width);
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    // The first fit wins, so callers list the longer forms first. If none fits, the last one is
    // cut.
    for (const QString& s : shorter)
        if (metrics.horizontalAdvance(s) <= width)
            return s;
    // Qt elides on grapheme boundaries, so no character is ever cut in two.
    return metrics.elidedText(shorter.isEmpty() ? text : shorter.last(), mode, width);
}

void ElidingLabel::setFullText(const QString& text, const QStringList& shorter)
{
    const QString line = oneLine(text);
    QStringList forms;
    for (const QString& s : shorter)
        forms.append(oneLine(s));
    // Compared after line breaks are replaced, so texts differing only in the kind of break count
    // as unchanged.
    if (line == m_fullText && forms == m_shorter)
        return;
    m_fullText = line;
    m_shorter = forms;
    updateGeometry();
    elide();
}

void ElidingLabel::setElideMode(Qt::TextElideMode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    elide();
}

QSize ElidingLabel::sizeHint() const
{
    const QMargins m = contentsMargins();
    // Whole pixels, rounded up: a text given exactly its rounded width would lose its end.
    const QFontMetricsF fm(font());
    // An advance of 80.2 asks for 82 pixels before margins: 81 rounded up, plus one spare.
    return {int(std::ceil(fm.horizontalAdvance(m_fullText))) + 1 + m.left() + m.right() + 2 * margin(),
            int(std::ceil(fm.height())) + m.top() + m.bottom() + 2 * margin()};
}

// Zero width lets a layout squeeze the label below its text; the height stays a full line.
QSize ElidingLabel::minimumSizeHint() const { return {0, sizeHint().height()}; }

void ElidingLabel::resizeEvent(QResizeEvent* e)
{
    QLabel::resizeEvent(e);
    elide();
}

void ElidingLabel::changeEvent(QEvent* e)
{
    QLabel::changeEvent(e);
    if (e->type() == QEvent::FontChange) {
        updateGeometry();
        elide();
    }
}

void ElidingLabel::elide()
{
    const int room = contentsRect().width() - 2 * margin();
    const QString shown = fitted(m_fullText, fontMetrics(), room, m_mode, m_shorter);
    setText(shown);
    PlainText::setCutToolTip(this, m_fullText, shown);
}
