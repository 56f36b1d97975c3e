#include "IsolatedRecognizer.h"

#include "platform/quicklook/DecodeProtocol.h"
#include "platform/quicklook/IsolatedDecoder.h"

#include <QFileInfo>
#include <QPointer>

IsolatedRecognizer& IsolatedRecognizer::shared()
{
    static IsolatedRecognizer* recognizer = new IsolatedRecognizer();
    return *recognizer;
}

IsolatedRecognizer::IsolatedRecognizer(QString helperPath, QObject* parent)
    : QObject(parent), m_helperPath(helperPath.isEmpty() ? IsolatedDecoder::defaultHelperPath() : std::move(helperPath)),
      m_slots(m_limits.maximumProcesses)
{
}

bool IsolatedRecognizer::isAvailable() const
{
    if (m_helperPath.isEmpty())
        return false;
    const QFileInfo fi(m_helperPath);
    return fi.isAbsolute() && fi.isFile() && fi.isExecutable();
}

void IsolatedRecognizer::setLimits(const Limits& limits)
{
    m_limits = limits;
    m_slots.setLimit(limits.maximumProcesses);
}

QCoro::Task<IsolatedRecognizer::Raw> IsolatedRecognizer::run(int mode, QString path, QSize box, Priority priority,
                                                             std::shared_ptr<ProcessCancellation> cancellation)
{
    Raw raw;
    if (path.isEmpty() || !isAvailable())
        co_return raw;

    DecodeProtocol::Request wire;
    wire.mode = DecodeProtocol::Mode(mode);
    wire.path = path;
    wire.box = box.expandedTo(QSize(1, 1)).boundedTo(QSize(DecodeProtocol::maximumSide, DecodeProtocol::maximumSide));
    wire.memoryBytes = m_limits.memoryBytes;
    wire.time = m_limits.time;

    BoundedProcess::Options options;
    options.program = m_helperPath;
    options.arguments = DecodeProtocol::arguments(wire);
    options.timeLimit = m_limits.time;
    options.cancellation = cancellation;
    options.acceptOutput = [](QByteArray& received) {
        const std::optional<qint64> expected = DecodeProtocol::expectedTextReplyBytes(received);
        if (!expected)
            return true;
        return *expected >= 0 && received.size() <= *expected;
    };

    // Tasks are made before they are awaited: GCC 12 destroys temporaries
    // inside a co_await operand twice.
    QPointer<ProcessSlots> slotOwner(&m_slots);
    auto acquiring = m_slots.acquire(priority, cancellation);
    const bool acquired = co_await std::move(acquiring);
    if (!acquired || !slotOwner) {
        raw.status = Status::cancelled;
        co_return raw;
    }
    const ProcessSlots::Lease lease(slotOwner.data());

    auto running = BoundedProcess::run(std::move(options));
    const BoundedProcess::Outcome outcome = co_await std::move(running);
    if (outcome.end == BoundedProcess::End::cancelled) {
        raw.status = Status::cancelled;
        co_return raw;
    }
    if (outcome.end == BoundedProcess::End::failedToStart) {
        raw.status = Status::unavailable;
        co_return raw;
    }
    raw.status = Status::failed;
    if (!outcome.succeeded())
        co_return raw;
    const std::optional<DecodeProtocol::TextReply> reply = DecodeProtocol::decodeTextReply(outcome.output);
    if (!reply)
        co_return raw;
    raw.status = Status::ok;
    raw.text = reply->text;
    raw.size = reply->size;
    co_return raw;
}

QCoro::Task<IsolatedRecognizer::Result> IsolatedRecognizer::extractText(QString path, Priority priority,
                                                                        std::shared_ptr<ProcessCancellation> cancellation)
{
    auto running = run(int(DecodeProtocol::Mode::text), std::move(path), QSize(1, 1), priority, cancellation);
    Raw raw = co_await std::move(running);
    Result result;
    result.status = raw.status;
    // The helper caps the text already; a reply is never trusted to.
    result.text = TextRecognizer::leftCharacters(raw.text, TextRecognizer::Limits::characters);
    co_return result;
}

QCoro::Task<IsolatedRecognizer::Words> IsolatedRecognizer::words(QString path, int maxSide,
                                                                 std::shared_ptr<ProcessCancellation> cancellation)
{
    auto running = run(int(DecodeProtocol::Mode::words), std::move(path), QSize(maxSide, maxSide),
                       Priority::interactive, cancellation);
    Raw raw = co_await std::move(running);
    Words result;
    result.status = raw.status;
    result.size = raw.size;
    if (raw.status == Status::ok)
        result.words = parseWords(raw.text, raw.size);
    co_return result;
}

QList<TextRecognizer::Word> IsolatedRecognizer::parseWords(const QString& text, QSize within)
{
    QList<TextRecognizer::Word> out;
    const QRect bounds(QPoint(0, 0), within);
    for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype tab = line.indexOf(u'\t');
        if (tab < 0)
            continue;
        const QStringList n = line.left(tab).split(u' ');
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
