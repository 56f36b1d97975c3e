#pragma once

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class MetadataIndexPrivate;
struct IndexRemoval;

// The index's parallel folder walker. Each job lists one folder (getdents64,
// then one statx per entry) outside the index's lock, then brings the folder's
// records in line with what it found (new entries added, changed ones updated,
// vanished ones removed) and queues a job for every folder it has not listed
// before. A thread applies the listings of several folders under one take of
// the lock while other threads have work enough; `onIdle` runs on the walker
// thread that finishes the last queued job.
class IndexWalker {
public:
    struct Job {
        uint32_t folder;
        uint32_t generation;
        QByteArray path; // file-system encoding
        int depth = 0;
    };
    // What the jobs changed since the last `take()`.
    struct Harvest {
        std::vector<uint32_t> folders;
        std::vector<quint64> records;
        std::vector<quint64> files; // added or changed files
    };

    IndexWalker(MetadataIndexPrivate& d, int threads, std::function<void()> onIdle);
    ~IndexWalker();

    void enqueue(std::vector<Job> jobs);
    bool isBusy() const { return m_pending.load(std::memory_order_acquire) > 0; }
    Harvest take();
    void stop();

    // Deepest folder level the walker descends to.
    static constexpr int maxDepth = 256;

private:
    struct Entry;
    struct Listing;
    void run();
    // Lists a job's folder; false when nothing is left to apply (the folder
    // is gone, unreadable, or handled already).
    bool list(const Job& job, Listing& listing);
    void apply(std::vector<Listing>& listings);
    // Under the exclusive lock.
    void applyLocked(Listing& listing, bool final, std::vector<Job>& children, IndexRemoval& removal, Harvest& harvest);
    void keep(const Harvest& harvest);
    void requeue(const Job& job);
    void finished(int jobs);

    MetadataIndexPrivate& m_d;
    const int m_threadCount;
    std::function<void()> m_onIdle;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    std::vector<std::thread> m_threads;
    std::atomic<int> m_pending{0};
    std::atomic<int> m_queued{0};
    bool m_stopping = false;

    std::mutex m_harvestMutex;
    Harvest m_harvest;
};
