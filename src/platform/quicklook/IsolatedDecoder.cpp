#include "IsolatedDecoder.h"

#include "platform/process/HelperPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

IsolatedDecoder& IsolatedDecoder::shared()
{
    static IsolatedDecoder* decoder = new IsolatedDecoder();
    return *decoder;
}

QString IsolatedDecoder::defaultHelperPath()
{
    const QString fromEnvironment = qEnvironmentVariable("SELVANE_DECODER");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return HelperPath::find(helperName);
}

IsolatedDecoder::IsolatedDecoder(QString helperPath, QObject* parent)
    : QObject(parent), m_helperPath(std::move(helperPath)), m_slots(m_limits.maximumProcesses)
{}

bool IsolatedDecoder::isAvailable() const
{
    if (m_helperPath.isEmpty())
        return false;
    const QFileInfo fi(m_helperPath);
    return fi.isAbsolute() && fi.isFile() && fi.isExecutable();
}

void IsolatedDecoder::setLimits(const Limits& limits)
{
    m_limits = limits;
    m_slots.setLimit(limits.maximumProcesses);
}

QCoro::Task<IsolatedDecoder::Result> IsolatedDecoder::decode(Request request, Priority priority,
                                                             std::shared_ptr<ProcessCancellation> cancellation)
{
    Result result;
    if (request.path.isEmpty())
        co_return result;
    if (!isAvailable()) {
        // Without the helper nothing is decoded: untrusted files are never
        // decoded in the application's own process, whatever that costs in
        // pictures. Callers show the file type's icon.
        if (!m_warnedMissing) {
            m_warnedMissing = true;
            qWarning("selvane: the decoding helper %s is missing; thumbnails and previews show icons only",
                     qPrintable(m_helperPath.isEmpty() ? QString::fromLatin1(helperName) : m_helperPath));
        }
        co_return result;
    }

    const QSize box =
        request.box.expandedTo(QSize(1, 1)).boundedTo(QSize(DecodeProtocol::maximumSide, DecodeProtocol::maximumSide));
    DecodeProtocol::Request wire;
    wire.mode = request.mode;
    wire.path = request.path;
    wire.box = box;
    wire.page = std::max(0, request.page);
    wire.memoryBytes = m_limits.memoryBytes;
    wire.time = m_limits.time;

    BoundedProcess::Options options;
    options.program = m_helperPath;
    options.arguments = DecodeProtocol::arguments(wire);
    options.timeLimit = m_limits.stuckTime;
    options.cancellation = cancellation;
    options.ownHelper = true;
    // Work ahead of the view gives way to the rest of the machine; what the
    // user looks at (the preview, the thumbnails on screen) does not.
    options.background = priority == Priority::background;
    // The header is checked as soon as it is there; the buffer then grows to
    // the announced size once, and not a byte further.
    options.acceptOutput = [box, expected = qint64(-1)](QByteArray& received) mutable {
        if (expected < 0) {
            const std::optional<qint64> announced = DecodeProtocol::expectedReplyBytes(received, box);
            if (!announced)
                return true; // the header is not all there yet
            if (*announced < 0)
                return false;
            expected = *announced;
            received.reserve(expected);
        }
        return received.size() <= expected;
    };

    // Tasks are made before they are awaited: GCC 12 destroys temporaries
    // inside a co_await operand twice.
    QPointer<ProcessSlots> slotOwner(&m_slots);
    auto acquiring = m_slots.acquire(priority, cancellation);
    const bool acquired = co_await std::move(acquiring);
    if (!acquired || !slotOwner)
        co_return result;
    const ProcessSlots::Lease lease(slotOwner.data());

    auto running = BoundedProcess::run(std::move(options));
    BoundedProcess::Outcome outcome = co_await std::move(running);
    if (outcome.end == BoundedProcess::End::timedOut)
        result.status = Status::timedOut;
    if (!outcome.succeeded())
        co_return result;
    std::optional<DecodeProtocol::Reply> reply = DecodeProtocol::decodeReply(std::move(outcome.output), box);
    if (!reply)
        co_return result;
    switch (reply->status) {
    case DecodeProtocol::Status::ok: result.status = Status::ok; break;
    case DecodeProtocol::Status::unreadable: result.status = Status::unreadable; break;
    case DecodeProtocol::Status::refused: result.status = Status::refused; break;
    }
    result.image = std::move(reply->image);
    result.sourceSize = reply->sourceSize;
    result.pageCount = reply->pageCount;
    co_return result;
}
