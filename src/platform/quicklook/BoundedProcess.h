#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <list>
#include <memory>

// Asks work under way to stop: a process that runs for it is killed, a wait
// for a process slot ends. Lives on the GUI thread; held by shared pointer so
// that whoever waits keeps it alive.
class ProcessCancellation : public QObject {
    Q_OBJECT
public:
    void cancel();
    bool isCancelled() const { return m_cancelled; }

Q_SIGNALS:
    void cancelled();

private:
    bool m_cancelled = false;
};

// Runs one program (an installed thumbnailer, the decoding helper) as a child
// process with an argument list, never through a shell, in the environment
// the user gave (UserEnvironment): with no standard input, its standard error
// discarded, ended with everything it started when it overruns its time or is
// cancelled, and when the application dies. A program the application did
// not write runs under the process supervisor (ProcessSupervisor), which
// also ends what it started when it exits; the application's own helper,
// which starts nothing, runs in a process group of its own that the kernel
// kills when the application dies (ChildSetup). Call on the GUI thread.
//
// What a program may take is counted in processor time, which a busy machine
// does not use up: waiting for a processor delays the program but never ends
// it. The clock only ends a program stuck waiting on something else.
class BoundedProcess {
public:
    enum class End {
        exited,
        crashed,
        failedToStart,
        // It used up its processor time, or was stuck past the clock's limit.
        timedOut,
        cancelled,
        refusedOutput,
        // Its supervisor was killed (by the program or what it started, as
        // nothing else does): what it left was ended, and a program that does
        // so is not to be run again.
        supervisorKilled,
    };

    struct Options {
        QString program;
        QStringList arguments;
        // From its start until it exits, by the clock: far above what the
        // processor time takes on a busy machine, for a program stuck
        // waiting (on a file, a pipe, a lock).
        std::chrono::milliseconds timeLimit{std::chrono::minutes(3)};
        // Limits set on the program before it starts (kept by everything it
        // starts), by the supervisor or, for the application's own helper, by
        // the process itself: its address space (RLIMIT_AS, 0 for none) and
        // its processor time (RLIMIT_CPU in whole seconds, rounded up:
        // SIGXCPU, then SIGKILL two seconds on; 0 for none); a program with
        // either writes no core file.
        qint64 memoryBytes = 0;
        std::chrono::milliseconds processorTime{0};
        // The process and everything it starts run at background priority
        // (BackgroundPriority::Level::low); otherwise at the application's.
        bool background = false;
        // Standard output is discarded when this is empty; otherwise what the
        // process writes is appended to the buffer and this is asked after each
        // piece: false ends the process at once (its output is unwanted, too
        // big for instance), so that a process cannot fill the memory.
        std::function<bool(QByteArray& received)> acceptOutput;
        // The application's own helper, which starts no program: it runs
        // without the supervisor, in the helpers' environment
        // (UserEnvironment::forHelpers).
        bool ownHelper = false;
        std::shared_ptr<ProcessCancellation> cancellation;
    };

    struct Outcome {
        End end = End::failedToStart;
        // The exit code when the process exited by itself.
        int exitCode = -1;
        QByteArray output;
        bool succeeded() const { return end == End::exited && exitCode == 0; }
    };

    static QCoro::Task<Outcome> run(Options options);

    // Kills the process groups of every process still running; called when the
    // application object goes (and for tests).
    static void killAll();
    static int runningCount();
};

// At most a number of processes at once: further requests wait in line,
// interactive ones before background ones, each kind in its order of arrival.
// Lives on the GUI thread.
class ProcessSlots : public QObject {
    Q_OBJECT
public:
    enum class Priority { background, interactive };

    explicit ProcessSlots(int limit, QObject* parent = nullptr);
    ~ProcessSlots() override;

    // Waits for a free slot and takes it; false when cancelled first. A slot
    // taken is given back with release().
    QCoro::Task<bool> acquire(Priority priority, std::shared_ptr<ProcessCancellation> cancellation = {});
    void release();

    // Gives its slot back when it goes (when the slots are still there).
    class Lease {
    public:
        explicit Lease(ProcessSlots* owner) : m_slots(owner) {}
        ~Lease()
        {
            if (m_slots)
                m_slots->release();
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

    private:
        QPointer<ProcessSlots> m_slots;
    };

    int limit() const { return m_limit; }
    void setLimit(int limit);
    int running() const { return m_running; }
    int waiting() const { return int(m_waiting.size()); }

private:
    struct Waiter {
        Priority priority;
        std::shared_ptr<QPromise<bool>> promise;
    };
    void grant();

    int m_limit;
    int m_running = 0;
    std::list<Waiter> m_waiting;
};
