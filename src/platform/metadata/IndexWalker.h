#pragma once

#include "platform/files/FolderWalk.h"

#include <QByteArray>
#include <QByteArrayView>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class IndexListings;
class IndexWatches;
struct FileFacts;

// One entry of a folder as the index keeps it. `of()` is the one place the
// index turns what the disk says of a file (FileFacts) into a record's fields,
// for the crawl and for changes alike.
struct IndexEntry {
    bool isFolder = false;
    bool hasBirth = false; // `added` is the birth time, which is also the creation date
    int type = -1;         // ContentType index, -1: none
    qint64 size = 0;
    qint64 modified = 0;
    qint64 added = 0;
    qint64 modifiedNs = 0; // `modified` to the nanosecond
    quint64 inode = 0;
    quint64 device = 0;
    size_t hash = 0; // IndexStore::hashOf(folder, name)
    // Where the walker keeps the name (in its listing's bytes).
    uint32_t nameOffset = 0;
    quint16 nameLength = 0;

    // `facts` of a file or folder (for a link to a regular file: its target's)
    // named `name` in `folder`.
    static IndexEntry of(const FileFacts& facts, QByteArrayView name, uint32_t folder);
};

// The index's crawl, on the platform's folder walker (FolderWalk, FolderReader).
// Each job lists one folder (getdents64, then one statx per entry) outside the
// index's lock; the index then brings the folder's records in line with what
// was found (new entries added, changed ones updated, vanished ones removed)
// and queues a job for every folder it has not listed before. A thread applies
// the listings of several folders under one take of the lock while other
// threads have work enough; `onIdle` runs on the walker thread that finishes
// the last queued job.
class IndexWalker {
public:
    // A listed folder kept open for its subfolders' jobs: each is opened by
    // its name inside it (one step of lookup rather than its whole path's).
    // Closed when the last job that names it is done; few are held at once.
    class HeldFolder {
    public:
        // Null (and `fd` closed) when as many as allowed are held already.
        static std::shared_ptr<const HeldFolder> hold(int fd);
        explicit HeldFolder(int fd) : fd(fd) {}
        ~HeldFolder();
        HeldFolder(const HeldFolder&) = delete;
        HeldFolder& operator=(const HeldFolder&) = delete;
        const int fd;
    };
    // What a listing needs to know of its folder, read under the index's lock
    // when its job begins (IndexListings::beginListing).
    struct Start {
        bool isRoot = false;
        bool fresh = false; // the folder had no entries yet
        bool wantedWatch = false;
        bool mayHoldRoots = false;
        qint64 selfModifiedNs = 0;
        quint64 selfInode = 0;
        quint64 selfDevice = 0;
    };
    struct Job {
        uint32_t folder = 0;
        uint32_t generation = 0;
        QByteArray path; // file-system encoding
        int depth = 0;
        // Taken after all other jobs (one that waits for another job of its folder).
        bool deferred = false;
        // The folder's own modification time as its parent's listing read it
        // (its inode and device are the folder entry's); -1 when not known,
        // and the listing reads the folder's facts itself.
        qint64 modifiedNs = -1;
        // The folder that holds it, still open; none: opened by its path.
        std::shared_ptr<const HeldFolder> parent{};
        // Begun when it was made: its folder claimed and its start read under
        // the exclusive lock that added the folder, so the job takes no lock
        // before it lists.
        std::optional<Start> begun{};
        // Jobs are taken newest first, so that each thread goes depth first.
        static constexpr bool newestFirst = true;
    };
    // What one job read of its folder.
    struct Listing {
        Job job;
        std::vector<IndexEntry> entries;
        QByteArray names;
        qint32 watch = -1;
        bool wantedWatch = false;
        bool listingFailed = false;
        bool mayHoldRoots = false;
        bool isRoot = false;
        bool fresh = false; // the folder had no entries yet
        // The folder, kept open for its subfolders' jobs.
        std::shared_ptr<const HeldFolder> held;
        qint64 selfModifiedNs = 0;
        quint64 selfInode = 0;
        quint64 selfDevice = 0;
        QByteArrayView name(const IndexEntry& e) const
        {
            return QByteArrayView(names.constData() + e.nameOffset, e.nameLength);
        }
        void begin(const Start& s)
        {
            isRoot = s.isRoot;
            fresh = s.fresh;
            wantedWatch = s.wantedWatch;
            mayHoldRoots = s.mayHoldRoots;
            selfModifiedNs = s.selfModifiedNs;
            selfInode = s.selfInode;
            selfDevice = s.selfDevice;
        }
    };
    // What the jobs changed since the last `take()`.
    struct Harvest {
        std::vector<uint32_t> folders;
        std::vector<quint64> records;
        std::vector<quint64> files; // added or changed files
    };

    // The listings are applied through `listings`; a folder listed for the
    // first time gets a watch from `watches` while the budget lasts.
    // `changed` runs on the walker thread after each take of the lock that
    // changed records, with their references, outside the lock.
    using Changed = std::function<void(const std::vector<quint64>& records)>;
    IndexWalker(IndexListings& listings, IndexWatches& watches, int threads, std::function<void()> onIdle,
                Changed changed);
    ~IndexWalker();

    void enqueue(std::vector<Job> jobs);
    bool isBusy() const { return m_walk->isBusy(); }
    Harvest take();
    void stop();

    // Deepest folder level the walker descends to.
    static constexpr int maxDepth = 256;

private:
    struct alignas(64) Ready { // one cache line or more each: threads fill their own side by side
        std::vector<Listing> listings;
        size_t entries = 0;
    };
    void process(Job&& job, int thread);
    bool flush(int thread);
    // Lists a job's folder; false when nothing is left to apply (the folder
    // is gone, unreadable, or handled already).
    // `ready`: the thread's listings not applied yet.
    bool list(const Job& job, Listing& listing, std::vector<Job>& requeued, Ready& ready);
    // Applies the thread's gathered listings; without `wait`, only if the
    // index's lock is free right now (false, and nothing applied, if not).
    bool apply(Ready& ready, bool wait = true);
    void keep(const Harvest& harvest);

    IndexListings& m_listings;
    IndexWatches& m_watches;
    std::function<void()> m_onIdle;
    Changed m_changed;
    std::vector<Ready> m_ready; // per walker thread, touched by that thread only
    std::unique_ptr<FolderWalk<Job>> m_walk;

    std::mutex m_harvestMutex;
    Harvest m_harvest;
};
