#include "BackgroundWork.h"

#include <QCoreApplication>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <array>
#include <vector>

namespace Background {

namespace {

struct PoolShape {
    const char* name;     // the pool's and its threads' name (at most 15 bytes)
    int threads;          // 0: the machine's thread count, at least 2 and at most 4;
                          // -1: the machine's thread count
};

constexpr std::array<PoolShape, 3> kPools{{
    {"selvane-disk", 0},
    {"selvane-recog", 1},
    {"selvane-compute", -1},
}};

constexpr std::array<const char*, 1> kQueues{{
    "com.mirovant.selvane.spotlight",
}};

// A queue is a fixed set of serial threads ("lanes") of the same name, so that
// queries made together (the library's per-category queries at start-up) are
// evaluated side by side, without a thread per query.
int laneCount()
{
    return std::clamp(QThread::idealThreadCount(), 2, 8);
}

std::mutex g_mutex;
std::array<QThreadPool*, kPools.size()> g_pools{};
std::array<std::vector<QThread*>, kQueues.size()> g_queues{};
std::array<size_t, kQueues.size()> g_nextLane{};
bool g_postRoutine = false;

// Runs from the application object's destructor: the queues end and the pools
// finish their work before the rest of the process is torn down.
void shutDown()
{
    std::array<std::vector<QThread*>, kQueues.size()> queues;
    std::array<QThreadPool*, kPools.size()> pools;
    {
        std::lock_guard l(g_mutex);
        queues = g_queues;
        pools = g_pools;
        g_postRoutine = false;
    }
    for (const std::vector<QThread*>& lanes : queues)
        for (QThread* t : lanes)
            if (t->isRunning())
                t->quit();
    for (const std::vector<QThread*>& lanes : queues)
        for (QThread* t : lanes)
            t->wait();
    for (QThreadPool* p : pools)
        if (p)
            p->waitForDone();
}

// Under g_mutex.
void ensurePostRoutine()
{
    if (g_postRoutine || !QCoreApplication::instance())
        return;
    g_postRoutine = true;
    qAddPostRoutine(shutDown);
}

} // namespace

QString poolName(Pool p) { return QString::fromLatin1(kPools[size_t(p)].name); }

QThreadPool& pool(Pool p)
{
    std::lock_guard l(g_mutex);
    ensurePostRoutine();
    QThreadPool*& slot = g_pools[size_t(p)];
    if (!slot) {
        const PoolShape& shape = kPools[size_t(p)];
        slot = new QThreadPool;
        slot->setObjectName(QString::fromLatin1(shape.name));
        const int machine = QThread::idealThreadCount();
        slot->setMaxThreadCount(shape.threads > 0 ? shape.threads
                                : shape.threads < 0 ? std::max(1, machine)
                                                    : std::clamp(machine, 2, 4));
    }
    return *slot;
}

QString queueName(Queue q) { return QString::fromLatin1(kQueues[size_t(q)]); }

namespace {
// Under g_mutex: the lane, made and named on first use and started again
// after an application object ended it.
QThread* lane(Queue q, size_t index)
{
    std::vector<QThread*>& lanes = g_queues[size_t(q)];
    if (lanes.empty()) {
        for (int i = 0; i < laneCount(); ++i) {
            auto* t = new QThread;
            t->setObjectName(queueName(q));
            lanes.push_back(t);
        }
    }
    QThread* t = lanes[index % lanes.size()];
    if (!t->isRunning())
        t->start(QThread::HighPriority);
    return t;
}
} // namespace

QThread* queue(Queue q)
{
    std::lock_guard l(g_mutex);
    ensurePostRoutine();
    return lane(q, 0);
}

QThread* nextQueueThread(Queue q)
{
    std::lock_guard l(g_mutex);
    ensurePostRoutine();
    return lane(q, g_nextLane[size_t(q)]++);
}

int queueThreadCount(Queue) { return laneCount(); }

namespace detail {

void submit(Pool p, std::function<void()> task)
{
    const QByteArray name = kPools[size_t(p)].name;
    pool(p).start(QRunnable::create([name, task = std::move(task)] {
        // Pool threads carry the pool's name (for debuggers and `top -H`).
        thread_local QByteArray current;
        if (current != name) {
            current = name;
            pthread_setname_np(pthread_self(), name.constData());
        }
        task();
    }));
}

} // namespace detail

qsizetype forEachPiece(Pool p, qsizetype count, qsizetype pieceSize,
                       const std::function<void(qsizetype index, qsizetype begin, qsizetype end)>& piece)
{
    if (count <= 0)
        return 0;
    pieceSize = std::max<qsizetype>(1, pieceSize);
    const qsizetype pieces = (count + pieceSize - 1) / pieceSize;
    struct Shared {
        std::atomic<qsizetype> next{0};
        std::mutex mutex;
        std::condition_variable done;
        int active = 0;      // helpers taking pieces now
        bool closed = false; // the caller is done: helpers that start later do nothing
    };
    auto shared = std::make_shared<Shared>();
    // Takes pieces until none is left.
    auto work = [&shared = *shared, pieces, count, pieceSize, &piece] {
        for (qsizetype i; (i = shared.next.fetch_add(1, std::memory_order_relaxed)) < pieces;)
            piece(i, i * pieceSize, std::min(count, (i + 1) * pieceSize));
    };
    // The caller waits only for helpers that have begun: one still queued
    // behind other work (or behind the caller's own caller) never holds it up.
    const int helpers = int(std::min<qsizetype>(pieces - 1, pool(p).maxThreadCount()));
    for (int h = 0; h < helpers; ++h) {
        detail::submit(p, [shared, work] {
            {
                std::lock_guard l(shared->mutex);
                if (shared->closed)
                    return;
                ++shared->active;
            }
            work();
            std::lock_guard l(shared->mutex);
            if (--shared->active == 0)
                shared->done.notify_all();
        });
    }
    // Closed and waited for however the caller's own share ends (a piece
    // that throws included): no helper may use `piece` after the return.
    struct Close {
        Shared& shared;
        ~Close()
        {
            std::unique_lock l(shared.mutex);
            shared.closed = true;
            shared.done.wait(l, [&] { return shared.active == 0; });
        }
    } close{*shared};
    work();
    return pieces;
}

namespace detail {

bool GroupState::enter()
{
    std::lock_guard l(mutex);
    if (stop.stop_requested())
        return false;
    ++running;
    return true;
}

void GroupState::leave()
{
    std::lock_guard l(mutex);
    if (--running == 0)
        idle.notify_all();
}

} // namespace detail

WorkGroup::WorkGroup() : m_state(std::make_shared<detail::GroupState>()) {}

WorkGroup::~WorkGroup()
{
    requestStop();
    waitForRunning();
}

void WorkGroup::requestStop()
{
    // Under the mutex, so that a task either entered before (and is waited
    // for) or sees the stop.
    std::lock_guard l(m_state->mutex);
    m_state->stop.request_stop();
}

void WorkGroup::waitForRunning()
{
    std::unique_lock l(m_state->mutex);
    m_state->idle.wait(l, [this] { return m_state->running == 0; });
}

int WorkGroup::runningCount() const
{
    std::lock_guard l(m_state->mutex);
    return m_state->running;
}

} // namespace Background
