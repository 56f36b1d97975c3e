#include "ServingDecoder.h"

#include "platform/process/ChildSetup.h"
#include "platform/process/ProcessGroup.h"
#include "platform/process/UserEnvironment.h"

#include <QCoroSignal>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QProcess>
#include <QPromise>

#include <algorithm>

#include <unistd.h>

// The request under way: what the helper wrote so far, and how it ended.
struct ServingDecoder::Pending {
    enum class State { waiting, complete, malformed, exited, failedToStart, cancelled };
    State state = State::waiting;
    // What the reply is: a picture fitting `box`, or a text.
    bool picture = false;
    QSize box;
    QByteArray received;
    QPromise<void> done;

    void finish(State s)
    {
        if (state != State::waiting)
            return;
        state = s;
        done.finish();
    }
};

ServingDecoder::ServingDecoder(QString helperPath, bool background, QObject* parent)
    : QObject(parent), m_helperPath(std::move(helperPath)), m_background(background)
{
    m_idle.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, &ServingDecoder::endIdle);
}

ServingDecoder::~ServingDecoder()
{
    // A request still waiting resumes, finds its owner gone and gives up.
    if (m_pending)
        m_pending->finish(Pending::State::exited);
    stop();
    // The killed helpers are reaped before their QProcess objects go (a
    // moment: they were sent SIGKILL).
    for (QProcess* process : std::as_const(m_ending))
        process->waitForFinished(2000);
}

bool ServingDecoder::isAvailable() const
{
    if (m_helperPath.isEmpty())
        return false;
    const QFileInfo fi(m_helperPath);
    return fi.isAbsolute() && fi.isFile() && fi.isExecutable();
}

void ServingDecoder::setLimits(const Limits& limits) { m_limits = limits; }

qint64 ServingDecoder::processId() const { return m_process ? m_process->processId() : 0; }

bool ServingDecoder::ensureStarted()
{
    if (m_process)
        return true;
    if (!isAvailable())
        return false;
    auto* process = new QProcess(this);
    DecodeProtocol::Serving serving;
    serving.memoryBytes = m_limits.memoryBytes;
    serving.time = m_limits.time;
    serving.background = m_background;
    process->setProgram(m_helperPath);
    process->setArguments(DecodeProtocol::servingArguments(serving));
    // The engine's thread pool reads this when the helper loads it.
    QProcessEnvironment environment = UserEnvironment::forHelpers();
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    process->setProcessEnvironment(environment);
    process->setStandardErrorFile(QProcess::nullDevice());
    process->setReadChannel(QProcess::StandardOutput);
    // Its own process group, and killed by the kernel when the application
    // dies (the signal follows the thread that started it: the GUI thread).
    // Work in the background gives way from the start, its loading included
    // (the helper lowers itself again once it runs).
    ChildSetup::Setup setup;
    setup.parent = ::getpid();
    setup.background = m_background;
    setup.level = BackgroundPriority::Level::idle;
    process->setChildProcessModifier([setup] {
        if (!ChildSetup::apply(setup))
            ::_exit(DecodeProtocol::notStartedExitCode);
    });
    connect(process, &QProcess::readyReadStandardOutput, this, [this, process] { received(process); });
    connect(process, &QProcess::finished, this, [this, process](int code, QProcess::ExitStatus status) {
        ended(process, status == QProcess::NormalExit && code == DecodeProtocol::notStartedExitCode);
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            ended(process, true);
    });
    m_process = process;
    ++m_starts;
    process->start(QIODevice::ReadWrite);
    return m_process != nullptr;
}

void ServingDecoder::received(QProcess* process)
{
    const QByteArray bytes = process->readAllStandardOutput();
    if (process != m_process)
        return; // a helper being killed
    if (!m_pending || m_pending->state != Pending::State::waiting) {
        // Output nobody asked for: the helper is not to be trusted any more.
        stop();
        return;
    }
    m_pending->received += bytes;
    const std::optional<qint64> expected = m_pending->picture
        ? DecodeProtocol::expectedReplyBytes(m_pending->received, m_pending->box)
        : DecodeProtocol::expectedTextReplyBytes(m_pending->received);
    if (!expected)
        return;
    // The buffer grows to the announced size once, and not a byte further.
    if (*expected > 0 && m_pending->received.capacity() < *expected)
        m_pending->received.reserve(*expected);
    if (*expected < 0 || m_pending->received.size() > *expected) {
        m_pending->received.clear();
        m_pending->finish(Pending::State::malformed);
    } else if (m_pending->received.size() == *expected) {
        m_pending->finish(Pending::State::complete);
    }
}

void ServingDecoder::ended(QProcess* process, bool failedToStart)
{
    m_ending.removeAll(process);
    process->deleteLater();
    if (process != m_process)
        return;
    m_process = nullptr;
    m_idle.stop();
    if (m_pending)
        m_pending->finish(failedToStart ? Pending::State::failedToStart : Pending::State::exited);
}

void ServingDecoder::stop()
{
    m_idle.stop();
    QProcess* process = m_process;
    if (!process)
        return;
    m_process = nullptr;
    ProcessGroup::killGroup(process->processId());
    process->kill();
    // Reaped when its end is noticed (ended()), or at the latest when this
    // object goes.
    m_ending.append(process);
}

void ServingDecoder::endIdle()
{
    // The helper reads the end of its input and exits by itself.
    if (m_process && !m_pending)
        m_process->closeWriteChannel();
}

QCoro::Task<ServingDecoder::Outcome> ServingDecoder::request(DecodeProtocol::Request request,
                                                             std::shared_ptr<ProcessCancellation> cancellation)
{
    Outcome out;
    out.end = End::cancelled;
    if (cancellation && cancellation->isCancelled())
        co_return out;
    QPointer<ServingDecoder> self(this);
    // Tasks are made before they are awaited: GCC 12 destroys temporaries
    // inside a co_await operand twice.
    auto waiting = m_turn.acquire(ProcessSlots::Priority::background, cancellation);
    const bool turn = co_await std::move(waiting);
    if (!self || !turn)
        co_return out;
    const ProcessSlots::Lease lease(&m_turn);
    if (cancellation && cancellation->isCancelled())
        co_return out;

    m_idle.stop();
    if (!ensureStarted()) {
        out.end = End::unavailable;
        co_return out;
    }
    auto pending = std::make_shared<Pending>();
    pending->picture = request.mode == DecodeProtocol::Mode::image;
    if (pending->picture) {
        request.box = request.box.expandedTo(QSize(1, 1))
                          .boundedTo(QSize(DecodeProtocol::maximumSide, DecodeProtocol::maximumSide));
        pending->box = request.box;
    }
    pending->done.start();
    m_pending = pending;
    m_process->write(DecodeProtocol::encodeServingRequest(request));

    QMetaObject::Connection onCancel;
    if (cancellation) {
        onCancel = connect(cancellation.get(), &ProcessCancellation::cancelled, this,
                           [pending] { pending->finish(Pending::State::cancelled); });
    }
    QFuture<void> done = pending->done.future();
    QFutureWatcher<void> watcher;
    watcher.setFuture(done);
    const QDeadlineTimer deadline(m_limits.time);
    while (!done.isFinished() && !deadline.hasExpired()) {
        auto finished = qCoro(&watcher, &QFutureWatcher<void>::finished, ProcessGroup::remaining(deadline));
        co_await std::move(finished);
    }
    if (!self)
        co_return out;
    QObject::disconnect(onCancel);
    m_pending.reset();

    switch (pending->state) {
    case Pending::State::complete:
        if (pending->picture) {
            if (std::optional<DecodeProtocol::Reply> reply =
                    DecodeProtocol::decodeReply(std::move(pending->received), pending->box)) {
                out.end = End::replied;
                out.picture = std::move(*reply);
                break;
            }
        } else if (const std::optional<DecodeProtocol::TextReply> reply =
                       DecodeProtocol::decodeTextReply(pending->received)) {
            out.end = End::replied;
            out.text = *reply;
            break;
        }
        stop();
        out.end = End::failed;
        break;
    case Pending::State::cancelled:
        // The helper is in the middle of the file: it goes with it.
        stop();
        out.end = End::cancelled;
        break;
    case Pending::State::waiting: // overran its time
    case Pending::State::malformed:
        stop();
        out.end = End::failed;
        break;
    case Pending::State::exited: out.end = End::failed; break;
    case Pending::State::failedToStart: out.end = End::unavailable; break;
    }
    if (m_process)
        m_idle.start(m_limits.idle);
    co_return out;
}
