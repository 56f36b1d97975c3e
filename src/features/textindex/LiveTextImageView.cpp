/*
 * Shows a picture whose recognised words can be selected with the mouse and copied as text.
 * setUrl() decodes the picture first and recognises its words second, both asynchronously;
 * setContent() sets both directly. Word boxes and drag points are kept in image pixels, and
 * imageRect() links them to the widget. m_selected holds one flag per entry of m_words, so the two
 * must be replaced together.
 */
#include "LiveTextImageView.h"

#include "platform/quicklook/BoundedProcess.h"
#include "platform/quicklook/IsolatedDecoder.h"
#include "platform/recognition/IsolatedRecognizer.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>

LiveTextImageView::LiveTextImageView(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::IBeamCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// Tells a decoding or recognition still under way that its result is no longer wanted.
LiveTextImageView::~LiveTextImageView() { cancel(); }

QSize LiveTextImageView::sizeHint() const { return {900, 640}; }

void LiveTextImageView::cancel()
{
    // Raising the generation makes results already on their way count as outdated, even if the
    // work ended before the cancellation could reach it.
    ++m_generation;
    if (m_cancel)
        m_cancel->cancel();
    m_cancel.reset();
}

void LiveTextImageView::setUrl(const QUrl& url)
{
    // The generation test lets the very first call through, even if its URL equals the value
    // loadedURL starts with.
    if (url == loadedURL && m_generation > 0)
        return;
    cancel();
    loadedURL = url;
    // The old selection layer goes at once; the old picture stays until the
    // new one is decoded.
    m_words.clear();
    m_selected.clear();
    update();
    // Read after cancel() has raised it, so this load carries the current number until the next
    // cancel().
    const quint64 generation = m_generation;
    auto cancellation = std::make_shared<ProcessCancellation>();
    m_cancel = cancellation;
    QPointer<LiveTextImageView> self(this);
    // Everything is passed as a parameter and nothing captured: a coroutine copies its parameters
    // into its frame, while captures would live in the temporary lambda, which is gone after the
    // first suspension.
    [](QPointer<LiveTextImageView> self, QString path, quint64 generation,
       std::shared_ptr<ProcessCancellation> cancellation) -> QCoro::Task<> {
        IsolatedDecoder::Request request;
        request.mode = IsolatedDecoder::Mode::preview;
        request.path = path;
        request.box = QSize(maximumSide, maximumSide);
        auto decoding = IsolatedDecoder::shared().decode(request, IsolatedDecoder::Priority::interactive, cancellation);
        const IsolatedDecoder::Result decoded = co_await std::move(decoding);
        // After each wait the view may have been destroyed or given other content, so both are
        // checked before any member is touched.
        if (!self || self->m_generation != generation || decoded.status != IsolatedDecoder::Status::ok)
            co_return;
        self->m_image = decoded.image;
        // The picture is shown before recognition starts, so it can be seen while the words are
        // still being found.
        self->update();
        auto recognizing = IsolatedRecognizer::shared().words(path, maximumSide, cancellation);
        const IsolatedRecognizer::Words words = co_await std::move(recognizing);
        if (!self || self->m_generation != generation || words.status != IsolatedRecognizer::Status::ok)
            co_return;
        // The boxes are in the picture the helper recognised; it is the same
        // size as the one shown, but is scaled if it is not.
        QList<TextRecognizer::Word> scaled = words.words;
        if (words.size.isValid() && words.size != self->m_image.size() && !words.size.isEmpty()) {
            // If recognition saw 1000 x 500 and the picture is 2000 x 1000, both factors are 2 and
            // a box at (10, 20) of 30 x 10 becomes (20, 40) of 60 x 20. The check for an empty
            // size above prevents a division by zero.
            const double sx = double(self->m_image.width()) / words.size.width();
            const double sy = double(self->m_image.height()) / words.size.height();
            for (TextRecognizer::Word& w : scaled)
                w.box = QRectF(w.box.x() * sx, w.box.y() * sy, w.box.width() * sx, w.box.height() * sy).toRect();
        }
        self->m_words = scaled;
        self->m_selected = QList<bool>(scaled.size(), false);
        self->update();
        emit self->loaded();
    }(self, url.toLocalFile(), generation, cancellation);
}

void LiveTextImageView::setContent(const QImage& image, const QList<TextRecognizer::Word>& words)
{
    // First, so that a load still running can't replace this content later.
    cancel();
    m_image = image;
    m_words = words;
    m_selected = QList<bool>(words.size(), false);
    update();
}

// The largest centred rectangle with the picture's proportions: a 1000 x 500 picture in a 900 x
// 640 widget gives 900 x 450 at (0, 95). Small pictures are enlarged as well.
QRectF LiveTextImageView::imageRect() const
{
    if (m_image.isNull())
        return {};
    QSizeF s = m_image.size();
    s.scale(QSizeF(size()), Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), s);
}

// The inverse of the mapping in paintEvent(): in that example the widget point (450, 320) becomes
// (500, 250). Points beside the picture give coordinates outside it and aren't clamped, so a drag
// may begin in the margin.
QPointF LiveTextImageView::toImage(QPointF p) const
{
    const QRectF r = imageRect();
    if (r.isEmpty())
        return {};
    return QPointF((p.x() - r.x()) * m_image.width() / r.width(), (p.y() - r.y()) * m_image.height() / r.height());
}

// Replaces the selection with every word the rectangle touches. It is widened by one pixel on each
// side because a plain click gives a rectangle without area, which would intersect nothing.
void LiveTextImageView::selectBetween(QPointF from, QPointF to)
{
    const QRectF area = QRectF(from, to).normalized();
    for (qsizetype i = 0; i < m_words.size(); ++i)
        m_selected[i] = QRectF(m_words[i].box).intersects(area.adjusted(-1, -1, 1, 1));
    update();
}

QString LiveTextImageView::selectedText() const
{
    // Reading order: lines from the top, words from the left; a word starts a
    // new line when its top is below the middle of the previous one.
    QList<const TextRecognizer::Word*> chosen;
    for (qsizetype i = 0; i < m_words.size(); ++i) {
        if (m_selected.value(i))
            chosen.append(&m_words[i]);
    }
    QString out;
    const TextRecognizer::Word* previous = nullptr;
    // The words are taken in the order of m_words; nothing is sorted here. After a box with top 10
    // and height 20, whose middle is 19, a word with top 12 follows after a space and one with top
    // 40 on a new line.
    for (const TextRecognizer::Word* w : chosen) {
        if (previous)
            out += w->box.top() > previous->box.center().y() ? QStringLiteral("\n") : QStringLiteral(" ");
        out += w->text;
        previous = w;
    }
    return out;
}

void LiveTextImageView::copySelection() const
{
    const QString text = selectedText();
    // Without a selection the clipboard keeps what it has.
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void LiveTextImageView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRectF target = imageRect();
    if (m_image.isNull())
        return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, m_image);
    const double sx = target.width() / m_image.width();
    const double sy = target.height() / m_image.height();
    QColor fill = palette().color(QPalette::Highlight);
    fill.setAlphaF(0.35);
    for (qsizetype i = 0; i < m_words.size(); ++i) {
        if (!m_selected.value(i))
            continue;
        const QRect& b = m_words[i].box;
        p.fillRect(QRectF(target.x() + b.x() * sx, target.y() + b.y() * sy, b.width() * sx, b.height() * sy), fill);
    }
}

void LiveTextImageView::mousePressEvent(QMouseEvent* e)
{
    setFocus(Qt::MouseFocusReason);
    // Kept in image pixels, so the starting point stays on the same spot of the picture if the
    // widget is resized during the drag.
    m_dragStart = toImage(e->position());
    selectBetween(m_dragStart, m_dragStart);
}

void LiveTextImageView::mouseMoveEvent(QMouseEvent* e)
{
    // Selects anew from the starting point on each move, so words drop out again when the drag
    // shrinks.
    if (e->buttons() & Qt::LeftButton)
        selectBetween(m_dragStart, toImage(e->position()));
}

void LiveTextImageView::keyPressEvent(QKeyEvent* e)
{
    if (e->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    if (e->matches(QKeySequence::SelectAll)) {
        for (qsizetype i = 0; i < m_selected.size(); ++i)
            m_selected[i] = true;
        update();
        return;
    }
    // Other keys go to the base class, so that parent widgets still get them.
    QWidget::keyPressEvent(e);
}
