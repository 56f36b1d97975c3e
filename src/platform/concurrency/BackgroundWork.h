#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

class QThread;
class QThreadPool;

// Owned background work.
//
// The process has a few named places where work runs, each made on first use
// and stopped with the application object. Their threads exist while there is
// work: a thread left idle for `idleExpiry()` ends, and the next piece of work
// starts one again.
//
//   Background::Pool::disk          reads, listings and folder walks
//   Background::Pool::recognition   text recognition and other heavy decoding
//   Background::Pool::compute       pieces of one computation done side by side
//                                   (forEachPiece), as many threads as the machine has
//   Background::Pool::systemBus     calls on the system bus, one at a time (each
//                                   with a deadline), never behind disk work
//   Background::Queue::metadata     a few serial threads with event loops, for
//                                   every metadata (spotlight) query
//
// Work is started through a WorkGroup that its owner holds. When the owner goes
// away the group requests stop (work still waiting in a pool is skipped,
// running work sees its std::stop_token) and waits for the work that is
// running; no result is applied after that.
//
//     class Previews : public QObject {
//         ...
//         Background::WorkGroup m_work; // declared last: it goes first
//     };
//
//     // The result is applied on the owner's thread, never once the owner is
//     // gone or its group stopped:
//     m_work.run(Background::Pool::disk, this,
//                [path](std::stop_token stop) { return decode(path, stop); },
//                [this](const QImage& image) { show(image); });
//
//     // Or awaited in a coroutine (QCoro); check the owner after the await:
//     QPointer<Previews> self(this);
//     auto future = m_work.run(Background::Pool::disk, [path] { return decode(path); });
//     const QImage image = co_await std::move(future);
//     if (!self || self->m_work.isStopping())
//         co_return;
//
// Work skipped because stop was requested gives a default-made value: the
// owner's guard (QPointer, stop token) drops it. Work must not wait for the
// owner's thread (a blocking queued call), which may be waiting for it.
namespace Background {

enum class Pool { disk, recognition, compute, systemBus };
enum class Queue { metadata };
// The order in which work waiting in a pool is taken (within one pool).
enum class Priority { low = -1, normal = 0, high = 1 };

// How long a thread of a pool or a queue (and the process's other standing
// threads: the metadata index's walker and reader) waits for work before it
// ends. The pools take a new value at once; a thread already waiting keeps
// its old one (tests make it short).
std::chrono::milliseconds idleExpiry();
void setIdleExpiry(std::chrono::milliseconds expiry);

// How long an owner stopping its work when the application quits waits for
// what still runs (WorkGroup::stop). Work that needs longer is blocked in the
// file system (a hung network mount); it is left to end on its own, and the
// application's end does not wait for it either (the pools are waited for a
// bounded time only).
inline constexpr std::chrono::milliseconds quitWait{300};

// The pool (made on first use; its threads come and go with its work).
QThreadPool& pool(Pool p);
QString poolName(Pool p);

class QueueThread;
namespace detail {
QueueThread holdQueueThread(Queue q, size_t index);
}

// A hold on one thread of a queue. A queue is a fixed number of serial
// threads ("lanes") of the queue's name with event loops (as many as the
// machine has threads, at least 2 and at most 8). A lane's thread runs while
// some hold on it is kept and ends once none has been kept for
// `idleExpiry()`; the next hold starts a new thread object for the lane
// (Qt ties objects to a thread object's first run, so none is started twice).
// An object moved to the thread may live there only while its hold is kept:
// the holder keeps it until its last object there is gone, and may release it
// on any thread. Move-only.
class QueueThread {
public:
    QueueThread() = default;
    ~QueueThread() { release(); }
    QueueThread(QueueThread&& other) noexcept;
    QueueThread& operator=(QueueThread&& other) noexcept;
    QueueThread(const QueueThread&) = delete;
    QueueThread& operator=(const QueueThread&) = delete;

    QThread* thread() const { return m_thread; }
    explicit operator bool() const { return m_thread != nullptr; }
    // Lets go of the thread now.
    void release();

private:
    friend QueueThread detail::holdQueueThread(Queue q, size_t index);
    QueueThread(Queue q, size_t lane, QThread* thread) : m_queue(q), m_lane(lane), m_thread(thread) {}
    Queue m_queue = Queue::metadata;
    size_t m_lane = 0;
    QThread* m_thread = nullptr;
};

// A hold on the queue's first thread: where long-lived work settles once
// its heavy start is done, so that the other threads can end.
QueueThread queue(Queue q);
// A hold on the queue's threads in turn, so that work made together runs
// side by side without a thread per item.
QueueThread nextQueueThread(Queue q);
int queueThreadCount(Queue q);
QString queueName(Queue q);
// How many of the queue's threads run now (for tests and diagnostics).
int runningQueueThreads(Queue q);

// Calls `piece(index, begin, end)` for consecutive pieces of [0, count) of
// `pieceSize` items (the last may be shorter), on the pool's threads and the
// calling thread at once, and returns when every piece is done: nothing it
// started outlives the call, and it never waits for a pool thread to become
// free (the caller does what no helper has taken). Pieces are taken in order
// and run side by side; `piece` must be safe to call from several threads at
// once. Returns the number of pieces.
qsizetype forEachPiece(Pool p, qsizetype count, qsizetype pieceSize,
                       const std::function<void(qsizetype index, qsizetype begin, qsizetype end)>& piece);

namespace detail {
template <typename Work>
using ResultOf =
    typename std::conditional_t<std::is_invocable_v<Work&, std::stop_token>, std::invoke_result<Work&, std::stop_token>,
                                std::invoke_result<Work&>>::type;

template <typename Work>
decltype(auto) invoke(Work& work, const std::stop_token& token)
{
    if constexpr (std::is_invocable_v<Work&, std::stop_token>)
        return work(token);
    else
        return work();
}

// Runs a task on a pool's thread (named after the pool).
void submit(Pool p, std::function<void()> task, Priority priority = Priority::normal);

// What a group's tasks share with it: the stop switch and the count of running tasks.
struct GroupState {
    std::mutex mutex;
    std::condition_variable idle;
    std::stop_source stop;
    int running = 0;
    int awaited = 0; // running parts that the group's end always waits for

    // True when the task may run (and is counted as running until `leave`).
    bool enter();
    void leave();
    // The same for a part of a task (WorkGroup::Awaited).
    bool enterAwaited();
    void leaveAwaited();
};
} // namespace detail

// The work one owner started. Use it from the owner's thread.
class WorkGroup {
public:
    // The parts of a task that use what goes with the owner or the process
    // (Qt's image readers and other plugins, statics): they are begun only
    // while the group has not stopped, and its end (and `stop`) waits for
    // them however long, also where it waits for the rest of its work a
    // bounded time only. Only for parts that end on their own (work in
    // memory, on checked sizes), never for a read that can hang. Copies may
    // go to any thread.
    class Awaited {
    public:
        // Runs `part` unless the group stopped; false when it did not run.
        template <typename Part>
        bool run(Part&& part) const
        {
            if (!m_state->enterAwaited())
                return false;
            struct Leave {
                detail::GroupState& state;
                ~Leave() { state.leaveAwaited(); }
            } leave{*m_state};
            std::forward<Part>(part)();
            return true;
        }

    private:
        friend class WorkGroup;
        explicit Awaited(std::shared_ptr<detail::GroupState> state) : m_state(std::move(state)) {}
        std::shared_ptr<detail::GroupState> m_state;
    };

    WorkGroup();
    // A group whose end waits at most `endWait` for its running work. Only
    // for work that can hang in the file system and holds nothing of its
    // owner's (what does, runs as an Awaited part): what is still running
    // then finishes on its own, and its result is dropped.
    explicit WorkGroup(std::chrono::milliseconds endWait);
    // Requests stop and waits for the running work.
    ~WorkGroup();
    WorkGroup(const WorkGroup&) = delete;
    WorkGroup& operator=(const WorkGroup&) = delete;

    // Requests stop: work not yet begun is skipped, running work sees its
    // token, and no result is applied any more. Final.
    void requestStop();
    // Requests stop and waits at most `limit` for the running work; false
    // when some still runs (it finishes on its own, its result dropped). Its
    // awaited parts are waited for in any case.
    bool stop(std::chrono::milliseconds limit);
    bool isStopping() const { return m_state->stop.stop_requested(); }
    std::stop_token stopToken() const { return m_state->stop.get_token(); }
    // Waits until no work of the group runs.
    void waitForRunning();
    // The same for at most `limit`; false when work still runs.
    bool waitForRunning(std::chrono::milliseconds limit);
    // How many of the group's tasks run now (for tests and diagnostics).
    int runningCount() const;
    // The handle through which the group's tasks run their awaited parts.
    Awaited awaited() const { return Awaited(m_state); }

    // Runs `work` (callable with a std::stop_token, or with nothing) on a
    // pool and gives its future. Once the group stopped, the future is
    // finished at once (no pool thread is started for it).
    template <typename Work>
    QFuture<detail::ResultOf<std::decay_t<Work>>> run(Pool p, Work&& work, Priority priority = Priority::normal)
    {
        using R = detail::ResultOf<std::decay_t<Work>>;
        static_assert(std::is_void_v<R> || std::is_default_constructible_v<R>,
                      "skipped work gives a default-made value");
        auto promise = std::make_shared<QPromise<R>>();
        QFuture<R> future = promise->future();
        promise->start();
        if (isStopping()) {
            if constexpr (!std::is_void_v<R>)
                promise->addResult(R());
            promise->finish();
            return future;
        }
        detail::submit(
            p,
            [state = m_state, promise, work = std::forward<Work>(work)]() mutable {
                const bool runs = state->enter();
                if constexpr (std::is_void_v<R>) {
                    if (runs)
                        detail::invoke(work, state->stop.get_token());
                } else {
                    promise->addResult(runs ? R(detail::invoke(work, state->stop.get_token())) : R());
                }
                if (runs)
                    state->leave();
                promise->finish();
            },
            priority);
        return future;
    }

    // Runs `work` on a pool, then `apply(result)` (or `apply()`) on the
    // thread of `context`, unless the context is gone or the group stopped.
    template <typename Work, typename Apply>
    void run(Pool p, QObject* context, Work&& work, Apply&& apply)
    {
        using R = detail::ResultOf<std::decay_t<Work>>;
        QFuture<R> future = run(p, std::forward<Work>(work));
        auto* watcher = new QFutureWatcher<R>(context);
        QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                         [watcher, state = m_state, apply = std::forward<Apply>(apply)]() mutable {
                             watcher->deleteLater();
                             if (state->stop.stop_requested())
                                 return;
                             if constexpr (std::is_void_v<R>)
                                 apply();
                             else
                                 apply(watcher->future().result());
                         });
        watcher->setFuture(future);
    }

private:
    std::shared_ptr<detail::GroupState> m_state;
    std::optional<std::chrono::milliseconds> m_endWait;
};

} // namespace Background
