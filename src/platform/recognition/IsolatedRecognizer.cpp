/*
 * Passes recognition requests to two helper processes and turns their answers into results.
 * extractText() and words() each build a request, wait for its outcome without blocking the
 * thread, map how it ended with statusOf() and then check the reply's own status before using its
 * text. What the helper sends back is bounded again here: text is cut to a length, and word boxes
 * must lie inside the picture.
 */
#include "IsolatedRecognizer.h"

#include "platform/quicklook/DecodeProtocol.h"
#include "platform/quicklook/IsolatedDecoder.h"

namespace {
// Tells only how the exchange ended. A reply saying that the file could not be read is still ok
// here, so callers look at the reply's status as well.
IsolatedRecognizer::Status statusOf(ServingDecoder::End end)
{
    switch (end) {
    case ServingDecoder::End::replied: return IsolatedRecognizer::Status::ok;
    case ServingDecoder::End::failed: return IsolatedRecognizer::Status::failed;
    case ServingDecoder::End::unavailable: return IsolatedRecognizer::Status::unavailable;
    case ServingDecoder::End::cancelled: return IsolatedRecognizer::Status::cancelled;
    }
    return IsolatedRecognizer::Status::failed;
}
} // namespace

IsolatedRecognizer& IsolatedRecognizer::shared()
{
    // Allocated and never deleted, so no destructor runs for it during static destruction at exit.
    static IsolatedRecognizer* recognizer = new IsolatedRecognizer();
    return *recognizer;
}

// m_helperPath has to be declared before the two decoders, because both are built from it.
IsolatedRecognizer::IsolatedRecognizer(QString helperPath, QObject* parent)
    : QObject(parent),
      m_helperPath(helperPath.isEmpty() ? IsolatedDecoder::defaultHelperPath() : std::move(helperPath)),
      m_background(m_helperPath, true, this), m_interactive(m_helperPath, false, this)
{}

bool IsolatedRecognizer::isAvailable() const { return m_background.isAvailable(); }

// Both get the same limits, which lets limits() answer from the background one alone.
void IsolatedRecognizer::setLimits(const Limits& limits)
{
    m_background.setLimits(limits);
    m_interactive.setLimits(limits);
}

ServingDecoder& IsolatedRecognizer::process(Priority priority)
{
    return priority == Priority::background ? m_background : m_interactive;
}

void IsolatedRecognizer::stop()
{
    m_background.stop();
    m_interactive.stop();
}

QCoro::Task<IsolatedRecognizer::Result>
IsolatedRecognizer::extractText(QString path, Priority priority, std::shared_ptr<ProcessCancellation> cancellation)
{
    Result result;
    // An empty path returns the default status, unavailable, without asking a helper.
    if (path.isEmpty())
        co_return result;
    DecodeProtocol::Request request;
    request.mode = DecodeProtocol::Mode::text;
    request.path = std::move(path);
    request.box = QSize(1, 1);
    // Tasks are made before they are awaited: GCC 12 destroys temporaries
    // inside a co_await operand twice.
    auto running = process(priority).request(std::move(request), std::move(cancellation));
    const ServingDecoder::Outcome outcome = co_await std::move(running);
    result.status = statusOf(outcome.end);
    // An unreadable file is read with nothing found. The helper caps the
    // text already; a reply is never trusted to.
    if (outcome.end == ServingDecoder::End::replied && outcome.text.status == DecodeProtocol::Status::ok)
        result.text = TextRecognizer::leftCharacters(outcome.text.text, TextRecognizer::Limits::characters);
    co_return result;
}

QCoro::Task<IsolatedRecognizer::Words> IsolatedRecognizer::words(QString path, int maxSide,
                                                                 std::shared_ptr<ProcessCancellation> cancellation)
{
    Words result;
    if (path.isEmpty())
        co_return result;
    DecodeProtocol::Request request;
    request.mode = DecodeProtocol::Mode::words;
    request.path = std::move(path);
    // Keeps each side between 1 and maximumSide: a maxSide of 0 or -5 asks for 1 × 1.
    request.box = QSize(maxSide, maxSide)
                      .expandedTo(QSize(1, 1))
                      .boundedTo(QSize(DecodeProtocol::maximumSide, DecodeProtocol::maximumSide));
    // Held in a named variable for the same reason as in extractText().
    auto running = m_interactive.request(std::move(request), std::move(cancellation));
    const ServingDecoder::Outcome outcome = co_await std::move(running);
    result.status = statusOf(outcome.end);
    if (outcome.end == ServingDecoder::End::replied && outcome.text.status == DecodeProtocol::Status::ok) {
        result.size = outcome.text.size;
        result.words = parseWords(outcome.text.text, outcome.text.size);
    }
    co_return result;
}

// A malformed line is dropped by itself and the others are kept in order. "10 20 30 40\tHello" is
// a box 30 wide and 40 high at (10, 20), kept only when the picture is at least 40 × 60.
QList<TextRecognizer::Word> IsolatedRecognizer::parseWords(const QString& text, QSize within)
{
    QList<TextRecognizer::Word> out;
    const QRect bounds(QPoint(0, 0), within);
    for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
        // Only the first tab separates, so a later one stays part of the word.
        const qsizetype tab = line.indexOf(u'\t');
        if (tab < 0)
            continue;
        const QStringList n = line.left(tab).split(u' ');
        // Empty parts are counted, so a doubled space between the numbers drops the line.
        if (n.size() != 4)
            continue;
        bool ok[4];
        const QRect box(n[0].toInt(&ok[0]), n[1].toInt(&ok[1]), n[2].toInt(&ok[2]), n[3].toInt(&ok[3]));
        const QString word = line.mid(tab + 1);
        if (!ok[0] || !ok[1] || !ok[2] || !ok[3] || word.isEmpty() || box.isEmpty() || !bounds.contains(box))
            continue;
        out.append(TextRecognizer::Word{word, box});
    }
    return out;
}
