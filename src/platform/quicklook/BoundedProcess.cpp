#include "BoundedProcess.h"

#include "platform/process/ChildSetup.h"
#include "platform/process/ProcessGroup.h"
#include "platform/process/ProcessSupervisor.h"
#include "platform/process/Subreaper.h"
#include "platform/process/UserEnvironment.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QCoroFuture>
#include <QCoroSignal>
#include <QDeadlineTimer>
#include <QFutureWatcher>
#include <QHash>
#include <QProcess>

#include <algorithm>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The processes running now, by id: whether each is a supervisor (asked to
// end), else the application's own helper (its process group is killed).
QHash<qint64, bool>& runningProcesses()
{
    static QHash<qint64, bool> pids;
    return pids;
}

void endProcess(qint64 pid, bool supervised)
{
    if (supervised)
        ProcessSupervisor::end(pid);
    else
        ProcessGroup::killGroup(pid);
}

// What a supervisor that was killed left comes to the application, and is
// ended (Subreaper).
QCoro::Task<void> collectLeftovers()
{
    const QDeadlineTimer deadline(Subreaper::collectingTime);
    while (Subreaper::sweep() && !deadline.hasExpired()) {
        auto pause = QCoro::sleepFor(Subreaper::sweepPause);
        co_await std::move(pause);
    }
}

// The signal that killed the program, 0 when it exited: the helper's own
// end, or what its supervisor's exit code says (128 and the signal, as a
// shell says it).
int endingSignal(const QProcess& process, bool supervised)
{
    const int code = process.exitCode();
    if (supervised)
        return code > 128 && code < 128 + NSIG ? code - 128 : 0;
    return process.exitStatus() != QProcess::NormalExit ? code : 0;
}

} // namespace

void ProcessCancellation::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    emit cancelled();
}

void BoundedProcess::killAll()
{
    for (auto it = runningProcesses().cbegin(); it != runningProcesses().cend(); ++it)
        endProcess(it.key(), it.value());
}

int BoundedProcess::runningCount() { return int(runningProcesses().size()); }

QCoro::Task<BoundedProcess::Outcome> BoundedProcess::run(Options options)
{
    Outcome outcome;
    const std::shared_ptr<ProcessCancellation> cancellation = options.cancellation;
    if (cancellation && cancellation->isCancelled()) {
        outcome.end = End::cancelled;
        co_return outcome;
    }
    static const bool cleanupAdded = [] {
        // Whatever still runs when the application object goes is ended with it.
        if (QCoreApplication::instance())
            qAddPostRoutine(&BoundedProcess::killAll);
        return true;
    }();
    Q_UNUSED(cleanupAdded);

    // Ends when the process exits or cannot be started, when it is cancelled,
    // or when its output is refused (QProcess's state signal cannot be awaited
    // directly: it is private).
    QPromise<void> ended;
    ended.start();
    QFuture<void> endedFuture = ended.future();
    // Ends when the process is reaped, which a process ended by us comes to
    // later. Both promises outlive the process object, whose destructor may
    // still report its end.
    QPromise<void> reaped;
    reaped.start();
    QFuture<void> reapedFuture = reaped.future();
    QProcess process;
    bool refused = false;
    QObject::connect(&process, &QProcess::finished, &process, [&ended, &reaped] {
        ended.finish();
        reaped.finish();
    });
    QObject::connect(&process, &QProcess::errorOccurred, &process, [&ended](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            ended.finish();
    });
    if (cancellation) {
        QObject::connect(cancellation.get(), &ProcessCancellation::cancelled, &process, [&ended] { ended.finish(); });
    }
    const bool supervised = !options.ownHelper;
    const rlim_t memory = options.memoryBytes > 0 ? rlim_t(options.memoryBytes) : RLIM_INFINITY;
    const rlim_t seconds = options.processorTime.count() > 0
        ? rlim_t(std::chrono::ceil<std::chrono::seconds>(options.processorTime).count())
        : RLIM_INFINITY;
    if (supervised) {
        ProcessSupervisor::Options supervision;
        supervision.addressSpaceBytes = memory != RLIM_INFINITY ? qint64(memory) : 0;
        supervision.processorSeconds = seconds != RLIM_INFINITY ? qint64(seconds) : 0;
        supervision.background = options.background;
        const auto command = ProcessSupervisor::command(options.program, options.arguments, supervision);
        if (!command) {
            outcome.end = End::failedToStart;
            co_return outcome;
        }
        process.setProgram(command->first);
        process.setArguments(command->second);
    } else {
        process.setProgram(options.program);
        process.setArguments(options.arguments);
    }
    QProcessEnvironment environment = supervised ? UserEnvironment::forPrograms() : UserEnvironment::forHelpers();
    if (options.memoryBytes > 0) {
        // Each thread's malloc arena reserves 64 MB of address space; two
        // arenas leave the limit to the program's data, as in the helper.
        environment.insert(QStringLiteral("MALLOC_ARENA_MAX"), QStringLiteral("2"));
    }
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (options.acceptOutput) {
        process.setReadChannel(QProcess::StandardOutput);
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, [&] {
            if (refused) {
                process.readAllStandardOutput();
                return;
            }
            // What one read brings is bounded by the pipe's capacity.
            outcome.output += process.readAllStandardOutput();
            if (!options.acceptOutput(outcome.output)) {
                refused = true;
                outcome.output.clear();
                endProcess(process.processId(), supervised);
                ended.finish();
            }
        });
    } else {
        process.setStandardOutputFile(QProcess::nullDevice());
    }
    // The helper runs in a process group of its own, so that a time-out
    // also ends what it started, and is killed by the kernel when the
    // application dies (the signal follows the thread that started it: the
    // GUI thread). The supervisor sets up all that and the limits itself.
    if (!supervised) {
        ChildSetup::Setup setup;
        setup.parent = ::getpid();
        setup.addressSpace = memory;
        setup.processorSeconds = seconds;
        setup.background = options.background;
        process.setChildProcessModifier([setup] {
            if (!ChildSetup::apply(setup))
                ::_exit(127);
        });
    }

    const QDeadlineTimer deadline(options.timeLimit);
    if (supervised)
        ProcessSupervisor::start(process);
    else
        process.start();
    const qint64 pid = process.processId();
    if (pid > 0)
        runningProcesses().insert(pid, supervised);
    QFutureWatcher<void> watcher;
    watcher.setFuture(endedFuture);
    while (!endedFuture.isFinished() && !deadline.hasExpired()) {
        auto finished = qCoro(&watcher, &QFutureWatcher<void>::finished, ProcessGroup::remaining(deadline));
        co_await std::move(finished);
    }

    const bool cancelled = cancellation && cancellation->isCancelled();
    if (process.state() != QProcess::NotRunning) {
        // The supervisor ends its program and what that started, then exits;
        // the helper is killed with its group.
        endProcess(pid, supervised);
        if (!supervised)
            process.kill();
        // The process is reaped before it is forgotten.
        QFutureWatcher<void> reapWatcher;
        reapWatcher.setFuture(reapedFuture);
        const QDeadlineTimer reaping(std::chrono::seconds(30));
        while (process.state() != QProcess::NotRunning && !reaping.hasExpired()) {
            auto finished = qCoro(&reapWatcher, &QFutureWatcher<void>::finished, ProcessGroup::remaining(reaping));
            co_await std::move(finished);
        }
        // A supervisor that did not end in that time, far above what a busy
        // machine takes (a process it waits for cannot be killed), is killed
        // itself; its program dies with it (its parent-death signal).
        if (supervised && process.state() != QProcess::NotRunning)
            process.kill();
        runningProcesses().remove(pid);
        outcome.output.clear();
        outcome.end = refused ? End::refusedOutput : cancelled ? End::cancelled : End::timedOut;
        co_return outcome;
    }
    runningProcesses().remove(pid);
    // Children of the user's that came here and ended are reaped as runs end.
    if (supervised)
        Subreaper::sweep();
    if (refused) {
        outcome.output.clear();
        outcome.end = End::refusedOutput;
        co_return outcome;
    }
    if (options.acceptOutput) {
        outcome.output += process.readAllStandardOutput();
        if (!options.acceptOutput(outcome.output)) {
            outcome.output.clear();
            outcome.end = End::refusedOutput;
            co_return outcome;
        }
    }
    if (process.error() == QProcess::FailedToStart) {
        outcome.end = End::failedToStart;
    } else if (supervised && process.exitStatus() != QProcess::NormalExit) {
        // The supervisor ends by a signal only when it is killed.
        auto collecting = collectLeftovers();
        co_await std::move(collecting);
        outcome.end = End::supervisorKilled;
    } else if (const int signal = endingSignal(process, supervised); signal != 0) {
        // SIGXCPU is the kernel's processor limit (the process's own or the
        // one set here).
        outcome.end = signal == SIGXCPU ? End::timedOut : End::crashed;
    } else {
        outcome.end = End::exited;
        outcome.exitCode = process.exitCode();
    }
    co_return outcome;
}

// ---- ProcessSlots

ProcessSlots::ProcessSlots(int limit, QObject* parent) : QObject(parent), m_limit(std::max(1, limit)) {}

ProcessSlots::~ProcessSlots()
{
    // Whoever still waits is told there will be no slot.
    for (Waiter& w : m_waiting) {
        w.promise->addResult(false);
        w.promise->finish();
    }
}

void ProcessSlots::setLimit(int limit)
{
    m_limit = std::max(1, limit);
    grant();
}

void ProcessSlots::release()
{
    m_running = std::max(0, m_running - 1);
    grant();
}

void ProcessSlots::grant()
{
    while (m_running < m_limit && !m_waiting.empty()) {
        const Waiter w = m_waiting.front();
        m_waiting.pop_front();
        ++m_running;
        // The waiter resumes from the event loop, with its slot already counted.
        w.promise->addResult(true);
        w.promise->finish();
    }
}

QCoro::Task<bool> ProcessSlots::acquire(Priority priority, std::shared_ptr<ProcessCancellation> cancellation)
{
    if (cancellation && cancellation->isCancelled())
        co_return false;
    if (m_running < m_limit && m_waiting.empty()) {
        ++m_running;
        co_return true;
    }
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    auto position = m_waiting.end();
    if (priority == Priority::interactive) {
        position = std::find_if(m_waiting.begin(), m_waiting.end(),
                                [](const Waiter& w) { return w.priority == Priority::background; });
    }
    m_waiting.insert(position, Waiter{priority, promise});
    QMetaObject::Connection connection;
    if (cancellation) {
        connection = connect(cancellation.get(), &ProcessCancellation::cancelled, this, [this, promise] {
            auto it = std::find_if(m_waiting.begin(), m_waiting.end(),
                                   [&promise](const Waiter& w) { return w.promise == promise; });
            if (it == m_waiting.end())
                return; // granted already: the caller sees the cancellation itself
            m_waiting.erase(it);
            promise->addResult(false);
            promise->finish();
        });
    }
    QFuture<bool> future = promise->future();
    const bool granted = co_await future;
    QObject::disconnect(connection);
    co_return granted;
}
