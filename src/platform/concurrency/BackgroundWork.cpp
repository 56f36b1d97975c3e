#include "BackgroundWork.h"

#include <QCoreApplication>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace Background {

namespace {

struct PoolShape {
    const char* name; // the pool's and its threads' name (at most 15 bytes)
    int threads;      // 0: the machine's thread count, at least 2 and at most 4;
                      // -1: the machine's thread count
};

constexpr std::array<PoolShape, 4> kPools{{
    {"selvane-disk", 0},
    {"selvane-recog", 1},
    {"selvane-compute", -1},
    {"selvane-sysbus", 1},
}};

constexpr std::array<const char*, 1> kQueues{{
    "com.mirovant.selvane.spotlight",
}};
// The system's names of the queues' threads (at most 15 bytes).
constexpr std::array<const char*, 1> kQueueThreadNames{{
    "selvane-queries",
}};

// A queue is a fixed set of serial threads ("lanes") of the same name, so that
// queries made together (the library's per-category queries at start-up) are
// evaluated side by side, without a thread per query.
int laneCount() { return std::clamp(QThread::idealThreadCount(), 2, 8); }

std::atomic<qint64> g_idleExpiryMs{10000};

// One thread of a queue. Each run of a lane is a thread object of its own:
// Qt keeps some per-thread state of a thread's first run for every object
// that ever lives on it, so a thread object is never started twice.
struct Lane {
    // The current run (a LaneThread), or the last one. Shared with the
    // holds that wait for a run to end, so that it goes with the last of them.
    std::shared_ptr<QThread> thread;
    int holds = 0;
    bool quitting = false; // told to quit while nobody held it
};

std::mutex g_mutex;
std::array<QThreadPool*, kPools.size()> g_pools{};
// Never destroyed (like the pools): a lane thread that still runs when the
// process exits must not be deleted.
std::array<std::vector<Lane>, kQueues.size()>& g_queues = *new std::array<std::vector<Lane>, kQueues.size()>();
std::array<size_t, kQueues.size()> g_nextLane{};
bool g_postRoutine = false;

// How long the application's end waits for the pools. By then every owner has
// stopped its work; what still runs was left blocked in the file system
// (quitWait) and must not keep the process from ending: its pool is left
// running and the process ends around it.
constexpr int kPoolEndWaitMs = 2000;

// Runs from the application object's destructor: the queues end and the pools
// finish their work before the rest of the process is torn down.
void shutDown()
{
    std::vector<std::shared_ptr<QThread>> lanes;
    std::array<QThreadPool*, kPools.size()> pools;
    {
        // Marked as quitting: a later hold waits for the end and makes a
        // new thread.
        std::lock_guard l(g_mutex);
        for (std::vector<Lane>& queue : g_queues)
            for (Lane& lane : queue)
                if (lane.thread) {
                    lanes.push_back(lane.thread);
                    lane.quitting = true;
                }
        pools = g_pools;
        g_postRoutine = false;
    }
    for (const std::shared_ptr<QThread>& t : lanes)
        t->quit();
    for (const std::shared_ptr<QThread>& t : lanes)
        t->wait();
    for (QThreadPool* p : pools)
        if (p)
            p->waitForDone(kPoolEndWaitMs);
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

std::chrono::milliseconds idleExpiry()
{
    return std::chrono::milliseconds(g_idleExpiryMs.load(std::memory_order_relaxed));
}

void setIdleExpiry(std::chrono::milliseconds expiry)
{
    g_idleExpiryMs.store(std::max<qint64>(1, expiry.count()), std::memory_order_relaxed);
    std::lock_guard l(g_mutex);
    for (QThreadPool* p : g_pools)
        if (p)
            p->setExpiryTimeout(int(idleExpiry().count()));
}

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
        slot->setExpiryTimeout(int(idleExpiry().count()));
        const int machine = QThread::idealThreadCount();
        slot->setMaxThreadCount(shape.threads > 0       ? shape.threads
                                    : shape.threads < 0 ? std::max(1, machine)
                                                        : std::clamp(machine, 2, 4));
    }
    return *slot;
}

QString queueName(Queue q) { return QString::fromLatin1(kQueues[size_t(q)]); }

namespace {

// A run of a lane: a serial thread with an event loop, ended by its expiry
// timer once it has been without a hold for the idle expiry.
class LaneThread : public QThread {
public:
    LaneThread(Queue q, size_t index) : m_queue(q), m_index(index) { setObjectName(queueName(q)); }

    // Under g_mutex: starts the expiry on the thread, if it has begun.
    void armExpiry()
    {
        if (m_expiry)
            QMetaObject::invokeMethod(
                m_expiry, [timer = m_expiry] { timer->start(int(idleExpiry().count())); }, Qt::QueuedConnection);
    }

protected:
    void run() override
    {
        // The queue's name does not fit the system's 15 bytes: the thread
        // says what it is for.
        pthread_setname_np(pthread_self(), kQueueThreadNames[size_t(m_queue)]);
        QTimer expiry;
        expiry.setSingleShot(true);
        // Ends the thread when nobody took it meanwhile. Told to quit under
        // the lock: a hold taken later waits for the end and makes a new one.
        QObject::connect(&expiry, &QTimer::timeout, [this] {
            std::lock_guard l(g_mutex);
            Lane& lane = g_queues[size_t(m_queue)][m_index];
            if (lane.holds > 0 || lane.quitting || lane.thread.get() != this)
                return;
            lane.quitting = true;
            quit();
        });
        {
            std::lock_guard l(g_mutex);
            m_expiry = &expiry;
            if (g_queues[size_t(m_queue)][m_index].holds == 0)
                expiry.start(int(idleExpiry().count()));
        }
        exec();
        std::lock_guard l(g_mutex);
        m_expiry = nullptr;
    }

private:
    const Queue m_queue;
    const size_t m_index;
    QTimer* m_expiry = nullptr; // guarded by g_mutex
};

// Under g_mutex: the queue's lanes, made on first use.
std::vector<Lane>& lanesOf(Queue q)
{
    std::vector<Lane>& lanes = g_queues[size_t(q)];
    if (lanes.empty())
        lanes.resize(size_t(laneCount()));
    return lanes;
}

} // namespace

// A hold on one lane, whose thread is made and started when it does not run.
QueueThread detail::holdQueueThread(Queue q, size_t index)
{
    std::unique_lock l(g_mutex);
    ensurePostRoutine();
    std::vector<Lane>& lanes = lanesOf(q);
    index %= lanes.size();
    Lane& lane = lanes[index];
    ++lane.holds; // from here on the lane is not told to quit
    // A hold taken on the lane's own thread (work there settling on the
    // queue's first thread) finds it running: it runs this. Only the
    // application's end tells a held lane to quit; the lane then ends after
    // its current work all the same, and waiting for that here would be the
    // thread waiting for itself.
    while (lane.quitting && lane.thread.get() != QThread::currentThread()) {
        // Told to quit before this hold: let that run end (without the lock,
        // which its end takes), then make a new one.
        const std::shared_ptr<QThread> ending = lane.thread;
        l.unlock();
        ending->wait();
        l.lock();
        if (lane.thread == ending) {
            lane.thread.reset();
            lane.quitting = false;
        }
    }
    if (!lane.thread) {
        lane.thread = std::make_shared<LaneThread>(q, index);
        lane.thread->start(QThread::HighPriority);
    }
    return QueueThread(q, index, lane.thread.get());
}

QueueThread::QueueThread(QueueThread&& other) noexcept
    : m_queue(other.m_queue), m_lane(other.m_lane), m_thread(std::exchange(other.m_thread, nullptr))
{}

QueueThread& QueueThread::operator=(QueueThread&& other) noexcept
{
    if (this != &other) {
        release();
        m_queue = other.m_queue;
        m_lane = other.m_lane;
        m_thread = std::exchange(other.m_thread, nullptr);
    }
    return *this;
}

void QueueThread::release()
{
    if (!m_thread)
        return;
    m_thread = nullptr;
    std::lock_guard l(g_mutex);
    Lane& lane = g_queues[size_t(m_queue)][m_lane];
    // The last hold: the lane ends unless taken again within the expiry.
    if (--lane.holds == 0 && lane.thread)
        static_cast<LaneThread*>(lane.thread.get())->armExpiry();
}

QueueThread queue(Queue q) { return detail::holdQueueThread(q, 0); }

QueueThread nextQueueThread(Queue q)
{
    size_t index;
    {
        std::lock_guard l(g_mutex);
        index = g_nextLane[size_t(q)]++;
    }
    return detail::holdQueueThread(q, index);
}

int queueThreadCount(Queue) { return laneCount(); }

int runningQueueThreads(Queue q)
{
    std::lock_guard l(g_mutex);
    int n = 0;
    for (const Lane& lane : g_queues[size_t(q)])
        n += lane.thread && lane.thread->isRunning() ? 1 : 0;
    return n;
}

namespace detail {

void submit(Pool p, std::function<void()> task, Priority priority)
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
                  }),
                  int(priority));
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

bool GroupState::enterAwaited()
{
    std::lock_guard l(mutex);
    if (stop.stop_requested())
        return false;
    ++awaited;
    return true;
}

void GroupState::leaveAwaited()
{
    std::lock_guard l(mutex);
    if (--awaited == 0)
        idle.notify_all();
}

} // namespace detail

WorkGroup::WorkGroup() : m_state(std::make_shared<detail::GroupState>()) {}

WorkGroup::WorkGroup(std::chrono::milliseconds endWait) : WorkGroup() { m_endWait = endWait; }

WorkGroup::~WorkGroup()
{
    requestStop();
    if (m_endWait)
        stop(*m_endWait);
    else
        waitForRunning();
}

void WorkGroup::requestStop()
{
    // Under the mutex, so that a task either entered before (and is waited
    // for) or sees the stop.
    std::lock_guard l(m_state->mutex);
    m_state->stop.request_stop();
}

bool WorkGroup::stop(std::chrono::milliseconds limit)
{
    requestStop();
    const bool ended = waitForRunning(limit);
    // What still runs may be blocked in the file system; the parts that use
    // what goes with the owner are not left running.
    std::unique_lock l(m_state->mutex);
    m_state->idle.wait(l, [this] { return m_state->awaited == 0; });
    return ended;
}

void WorkGroup::waitForRunning()
{
    std::unique_lock l(m_state->mutex);
    m_state->idle.wait(l, [this] { return m_state->running == 0; });
}

bool WorkGroup::waitForRunning(std::chrono::milliseconds limit)
{
    std::unique_lock l(m_state->mutex);
    return m_state->idle.wait_for(l, limit, [this] { return m_state->running == 0; });
}

int WorkGroup::runningCount() const
{
    std::lock_guard l(m_state->mutex);
    return m_state->running;
}

} // namespace Background
