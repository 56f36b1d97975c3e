#pragma once

#include "platform/concurrency/AdaptiveMutex.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

// A folder's position in depth-first walk order: its root's number, then the
// number of each folder among its parent's child folders. Comparing two as
// sequences compares their positions in the walk.
using WalkOrder = std::vector<std::uint32_t>;

// The parallel folder walker behind both the folder scan (DirectoryScanner)
// and the metadata index's crawl.
//
// Jobs are folders to read. Walker threads take the queued job that comes
// first: by `Job::before(a, b)` (whether `a` is to be taken before `b`, e.g. in
// walk order, WalkOrder) for a walk whose results must come in that order; or,
// for a job type that declares `newestFirst`, the job queued last (a job whose
// `deferred` is set goes behind all the others). Either way the walk runs depth
// first and keeps few folders open. Each job is handed to `Hooks::process`, which reads
// the folder with a FolderReader and reports back with `complete()`, queuing
// the child folders it found. The caller decides what a folder's entries
// become; this class only schedules.
//
// Two ways of use:
//   - a one-shot walk (`endWhenDone`): the threads end once no job is
//     outstanding. A consumer that needs the results in walk order may read
//     folders itself (claiming a job through `Hooks::claim` so that no thread
//     reads it twice), waits for a folder a thread has with `helpOrWait()`
//     (reading queued folders meanwhile), and bounds what the threads read
//     with `budget` (and `consumed()`);
//   - a standing pool: threads wait for more jobs until `stop()`, or, with
//     `idleExpiry`, end after waiting that long and are started again for
//     the next jobs. A job may be completed later than it is processed (a
//     caller that applies several folders at once, from `Hooks::flush`, when
//     a thread is about to wait).
template <typename Job>
class FolderWalk {
public:
    struct Settings {
        int threads = 1;
        bool endWhenDone = false;
        // Records the threads may hold that the consumer has not taken
        // (`consumed()`); a consumer that never reports any bounds the
        // records read in all. 0: no bound.
        long budget = 0;
        // The threads' name (at most 15 bytes); none: the starting thread's.
        const char* name = nullptr;
        // A standing pool's thread that waits this long for a job ends; 0: never.
        std::chrono::milliseconds idleExpiry{0};
    };
    struct Hooks {
        // Reads a job's folder on a walker thread; the job is reported with
        // `complete()`, now or later.
        std::function<void(Job&& job, int thread)> process;
        // Optional: whether a job taken from the queue is still to be done.
        // False when another reader has it already (who then reports it).
        std::function<bool(Job& job)> claim;
        // Optional: runs on a walker thread about to wait for work; true when
        // it did something (and may have queued more).
        std::function<bool(int thread)> flush;
        // Optional: runs when the last outstanding job is reported, on the
        // thread that reported it.
        std::function<void()> idle;
    };

    FolderWalk(Settings settings, Hooks hooks) : m_settings(settings), m_hooks(std::move(hooks))
    {
        m_settings.threads = std::max(1, m_settings.threads);
    }
    ~FolderWalk() { stop(); }
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    // Queues jobs; they are outstanding until reported with `complete()`.
    void submit(std::vector<Job> jobs)
    {
        if (jobs.empty())
            return;
        {
            std::lock_guard lock(m_mutex);
            if (m_stop)
                return;
            for (Job& j : jobs)
                pushLocked(std::move(j));
            startThreadsLocked();
        }
        m_cv.notify_all();
    }

    // Reports `finished` jobs done and queues `children`; `records` more
    // records now wait for the consumer (see `budget`). `underLock` runs
    // while the walk's lock is held, before any thread can take the children.
    template <typename F>
    void complete(std::vector<Job>& children, int finished, long records, F&& underLock)
    {
        int wake = 0; // 1: one thread per new job, 2: every thread
        bool wakeConsumer = false;
        const size_t added = children.size();
        bool nowIdle = false;
        {
            std::lock_guard lock(m_mutex);
            m_backlog += records;
            if (!m_stop && added > 0) {
                for (Job& j : children)
                    pushLocked(std::move(j));
                if (m_live < m_settings.threads)
                    startThreadsLocked(); // some ended while waiting for these
            }
            m_outstanding -= finished;
            m_busy.store(m_outstanding > 0, std::memory_order_release);
            underLock();
            if (m_settings.budget > 0 && m_backlog >= m_settings.budget)
                m_throttled = true;
            if (m_idle > 0 && !m_throttled && added > 0)
                wake = added >= size_t(m_idle) ? 2 : 1;
            else if (m_idle > 0 && m_outstanding == 0)
                wake = 2;
            nowIdle = finished > 0 && m_outstanding == 0;
            wakeConsumer = m_consumerWaiting;
        }
        children.clear();
        if (wakeConsumer)
            m_consumerCv.notify_one();
        if (wake == 2)
            m_cv.notify_all();
        else if (wake == 1)
            for (size_t i = 0; i < added; ++i)
                m_cv.notify_one();
        if (nowIdle && m_hooks.idle)
            m_hooks.idle();
    }
    void complete(std::vector<Job>& children, int finished, long records = 0)
    {
        complete(children, finished, records, [] {});
    }

    // The consumer took `records` records: threads held back by the budget go
    // on once half of it is free.
    void consumed(long records)
    {
        bool wake = false;
        {
            std::lock_guard lock(m_mutex);
            m_backlog -= records;
            if (m_throttled && m_backlog < m_settings.budget / 2) {
                m_throttled = false;
                wake = m_idle > 0;
            }
        }
        if (wake)
            m_cv.notify_all();
    }

    // For the consumer of a one-shot walk, waiting for a job a thread has:
    // returns once `ready()` holds (checked under the walk's lock, which
    // `complete()` holds while it runs its `underLock`), true with a queued
    // job (claimed) for the consumer to process meanwhile, false when ready,
    // when nothing is outstanding any more or once stopped. Sleeps while neither, and the
    // budget does not hold the consumer back.
    template <typename Ready>
    bool helpOrWait(Job& job, Ready&& ready)
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (ready() || m_outstanding == 0 || m_stop)
                return false;
            while (!m_queue.empty()) {
                job = popLocked();
                if (!m_hooks.claim || m_hooks.claim(job))
                    return true;
            }
            m_consumerWaiting = true;
            m_consumerCv.wait(lock);
            m_consumerWaiting = false;
        }
    }

    // Jobs queued and not yet taken by a thread.
    int queued() const { return m_queued.load(std::memory_order_relaxed); }
    // Whether any job is outstanding (queued, being read, or read and not yet reported).
    bool isBusy() const { return m_busy.load(std::memory_order_acquire); }
    int threadCount() const { return m_settings.threads; }

    // Drops what is queued and ends the threads (after the jobs they are on).
    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
            m_queue.clear();
            m_queued.store(0, std::memory_order_relaxed);
        }
        m_cv.notify_all();
        m_consumerCv.notify_all();
        // No thread starts after the stop, so the list holds still.
        for (std::thread& t : m_threads)
            if (t.joinable())
                t.join();
        std::lock_guard lock(m_mutex);
        m_threads.clear();
        m_ended.clear();
    }

private:
    static constexpr bool kNewestFirst = requires { Job::newestFirst; };

    // Under m_mutex: a thread for every slot without one, the slots of
    // threads that ended taken again.
    void startThreadsLocked()
    {
        if (m_threads.size() < size_t(m_settings.threads)) {
            m_threads.resize(size_t(m_settings.threads));
            m_ended.resize(size_t(m_settings.threads), false);
        }
        for (int index = 0; index < m_settings.threads && m_live < m_settings.threads; ++index) {
            std::thread& t = m_threads[size_t(index)];
            if (t.joinable() && !m_ended[size_t(index)])
                continue;
            if (t.joinable())
                t.join(); // it has left its loop and holds no lock
            try {
                t = std::thread([this, index] {
                    if (m_settings.name)
                        pthread_setname_np(pthread_self(), m_settings.name);
                    loop(index);
                });
            } catch (const std::system_error&) {
                break; // no more threads to be had: those there (or the consumer) do the work
            }
            m_ended[size_t(index)] = false;
            ++m_live;
        }
    }

    static bool later(const Job& a, const Job& b) { return Job::before(b, a); }

    void pushLocked(Job&& job)
    {
        if constexpr (kNewestFirst) {
            if (job.deferred)
                m_queue.push_front(std::move(job));
            else
                m_queue.push_back(std::move(job));
        } else {
            m_queue.push_back(std::move(job));
            std::push_heap(m_queue.begin(), m_queue.end(), later);
        }
        ++m_outstanding;
        m_busy.store(true, std::memory_order_release);
        m_queued.store(int(m_queue.size()), std::memory_order_relaxed);
    }

    Job popLocked()
    {
        if constexpr (!kNewestFirst)
            std::pop_heap(m_queue.begin(), m_queue.end(), later);
        Job job = std::move(m_queue.back());
        m_queue.pop_back();
        m_queued.store(int(m_queue.size()), std::memory_order_relaxed);
        return job;
    }

    bool finishedLocked() const { return m_stop || (m_settings.endWhenDone && m_outstanding == 0); }

    void loop(int thread)
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_hooks.flush && !m_stop && (m_queue.empty() || m_throttled)) {
                lock.unlock();
                const bool did = m_hooks.flush(thread);
                lock.lock();
                if (did)
                    continue;
            }
            ++m_idle;
            const auto ready = [&] { return finishedLocked() || (!m_queue.empty() && !m_throttled); };
            bool woken = true;
            if (m_settings.idleExpiry.count() > 0 && !m_settings.endWhenDone)
                woken = m_cv.wait_for(lock, m_settings.idleExpiry, ready);
            else
                m_cv.wait(lock, ready);
            --m_idle;
            if (!woken || finishedLocked()) {
                // Nothing came: the slot is free for a thread started later
                // (its flush found nothing to apply before the wait).
                m_ended[size_t(thread)] = true;
                --m_live;
                return;
            }
            Job job = popLocked();
            if (m_hooks.claim && !m_hooks.claim(job))
                continue; // taken by another reader, who reports it
            lock.unlock();
            m_hooks.process(std::move(job), thread);
            lock.lock();
        }
    }

    Settings m_settings;
    const Hooks m_hooks;
    // Every folder read takes this lock two or three times, from every
    // thread; threads seldom wait on the condition.
    AdaptiveMutex m_mutex;
    std::condition_variable_any m_cv;
    std::condition_variable_any m_consumerCv; // see helpOrWait()
    bool m_consumerWaiting = false;           // guarded by m_mutex
    // The queued jobs: a heap (the one to take first on top), or a stack for
    // newest first; guarded by m_mutex.
    std::conditional_t<kNewestFirst, std::deque<Job>, std::vector<Job>> m_queue;
    long m_outstanding = 0;   // guarded by m_mutex
    long m_backlog = 0;       // guarded by m_mutex
    int m_idle = 0;           // threads waiting for work; guarded by m_mutex
    bool m_throttled = false; // guarded by m_mutex
    bool m_stop = false;      // guarded by m_mutex
    // A slot per thread; a thread that ended marks its slot (guarded by m_mutex).
    std::vector<std::thread> m_threads;
    std::vector<bool> m_ended;
    int m_live = 0; // threads in their loop; guarded by m_mutex
    std::atomic<int> m_queued{0};
    std::atomic<bool> m_busy{false};
};
