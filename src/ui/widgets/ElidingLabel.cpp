#include "ElidingLabel.h"

#include "ui/widgets/PlainText.h"

#include <QEvent>
#include <QFontMetrics>
#include <QTextDocument>

#include <cmath>

ElidingLabel::ElidingLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString ElidingLabel::oneLine(const QString& text)
{
    QString out = text;
    for (QChar& c : out)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return out;
}

void ElidingLabel::setFullText(const QString& text)
{
    const QString line = oneLine(text);
    if (line == m_fullText)
        return;
    m_fullText = line;
    updateGeometry();
    elide();
}

QSize ElidingLabel::sizeHint() const
{
    const QMargins m = contentsMargins();
    // Whole pixels, rounded up: a text given exactly its rounded width would lose its end.
    const QFontMetricsF fm(font());
    return {int(std::ceil(fm.horizontalAdvance(m_fullText))) + 1 + m.left() + m.right() + 2 * margin(),
            int(std::ceil(fm.height())) + m.top() + m.bottom() + 2 * margin()};
}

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
    const QString shown = QFontMetrics(font()).elidedText(m_fullText, Qt::ElideRight, std::max(0, room));
    setText(shown);
    // A cut text shows whole in its tooltip (as plain text: tooltips guess at markup).
    setToolTip(shown == m_fullText ? QString() : PlainText::toolTip(m_fullText));
}
