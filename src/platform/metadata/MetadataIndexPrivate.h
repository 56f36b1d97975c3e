#pragma once

// Internal to the metadata layer: the index behind MetadataIndex, with the
// calls that MetadataQuery, MetadataItem and the walker make into it. Its
// state is its own: the index's thread (IndexWorker) works on it directly,
// everyone else through these calls. Its parts are implemented in the
// MetadataIndex*.cpp files (MetadataIndex.cpp lists them).

#include "CompiledPredicate.h"
#include "IndexStore.h"
#include "IndexWalker.h"
#include "MetadataIndex.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <unordered_map>
#include <vector>

class IndexWorker;
class QThread;

using LazyWord = quint16;

// What one batch of index changes touched.
struct MetadataChangeSet {
    std::vector<uint32_t> folders; // folders whose entries were added, changed or removed
    std::vector<quint64> records;  // references of the added, changed and removed records
};

// One record's attributes as read at one moment (see MetadataItem).
struct MetadataRecordSnapshot {
    quint64 ref = 0;
    QString path;
    QString name;
    QByteArray rawName; // only when asked for (the predicate's second pass)
    qint64 size = 0;
    qint64 modified = 0;
    qint64 added = 0;
    std::optional<qint64> created;
    std::optional<qint64> lastUsed;
    int type = -1;
    bool isFolder = false;
    bool isScreenCapture = false;
    // What the background reader or an earlier read has learnt so far.
    std::optional<QStringList> whereFroms; // nothing: not read yet (or not kept)
    std::optional<std::pair<int, int>> pixelSize;
};

class MetadataIndexPrivate {
public:
    explicit MetadataIndexPrivate(const MetadataIndex::Options& options);
    ~MetadataIndexPrivate();
    void shutdown();

    // ---- Queries and items (any thread) -----------------------------------
    using ChangeListener = std::function<void(std::shared_ptr<const MetadataChangeSet>)>;
    // `listener` runs on `context`'s thread for every published change.
    int addListener(QObject* context, ChangeListener listener);
    void removeListener(int id);
    // Makes sure the folders are crawled; `ready` then runs once on `context`'s thread.
    int requestScopes(const QList<QByteArray>& paths, QObject* context, std::function<void()> ready);
    void cancelRequest(int id);

    struct Match {
        qint64 modified;
        quint64 ref;
    };
    // Every record under the scopes that the predicate accepts, in no order.
    // With `deferred`, the records whose answer needs file reads are not
    // decided but put there, for `resolve()` to decide later.
    std::vector<Match> evaluate(const CompiledPredicate& predicate, const QList<QByteArray>& scopes,
                                std::vector<quint64>* deferred = nullptr);
    // Decides deferred records (file I/O; call without the lock), adding the
    // accepted ones to `matches`.
    void resolve(const CompiledPredicate& predicate, const quint64* refs, size_t count, std::vector<Match>& matches);
    // Whether a change touched anything under the scopes.
    bool touches(const MetadataChangeSet& changes, const QList<QByteArray>& scopes);
    // Snapshots of several records under one lock; a gone record gives nullptr.
    void snapshots(const quint64* refs, size_t count, std::vector<std::shared_ptr<const MetadataRecordSnapshot>>& out);
    // Goes up whenever records change, so that readers can tell a copy is stale.
    quint64 changeCount() const { return m_changeCounter.load(std::memory_order_acquire); }
    // The text of a snapshot's file (file I/O when not cached; call without the lock).
    std::optional<QString> textContent(const MetadataRecordSnapshot& s);
    // The batching interval a query that asks for `asked` ms gets.
    int batchingInterval(int asked) const;

    // ---- Settings ------------------------------------------------------------
    bool isNoise(QStringView path) const;
    // The rule in force, to call many times without looking it up again.
    std::shared_ptr<const MetadataIndex::NoiseRule> noiseRule() const;
    bool defaultNoiseRule() const { return m_defaultNoise.load(std::memory_order_acquire); }
    void setNoiseRule(MetadataIndex::NoiseRule rule);
    void setBatchingIntervalOverride(int msecs) { m_batchingOverride.store(msecs, std::memory_order_relaxed); }
    MetadataIndex::Stats stats() const;
    bool watchLimitReached() const { return m_watchesRanOut.load(std::memory_order_relaxed); }

    // ---- The walker (its threads) ---------------------------------------------
    enum class ListingStart { ready, gone, busy };
    // Marks the job's folder as being listed and fills in what the listing
    // needs to know of it (isRoot, fresh, wantedWatch, mayHoldRoots). `gone`:
    // the folder is no more; `busy`: another job lists it right now.
    ListingStart beginListing(IndexWalker::Listing& listing);
    // The folder could not be opened (`error` is the errno).
    void listingFailed(IndexWalker::Listing& listing, int error);
    // Under one take of the exclusive lock, brings the folders' records in
    // line with the listings' entries; with `final`, also drops the records of
    // entries no longer there and marks the folders listed. Folders to list
    // next are added to `children`, what changed to `harvest`.
    void applyListings(IndexWalker::Listing* listings, size_t count, bool final, std::vector<IndexWalker::Job>& children,
                       IndexWalker::Harvest& harvest);
    // Adds a watch for a folder; -1 when the budget or the system refuses.
    int addWatch(const QByteArray& path, uint32_t folder, uint32_t generation, bool followLink);
    void removeWatches(const std::vector<qint32>& watches);
    void setWatchBudget(int budget);

private:
    // The watch budget when none is set: a quarter of the per-user limit.
    static int defaultWatchBudget();

    friend class IndexWorker; // the index's own thread
    class KnownLazy;
    class ReadingLazy;

    std::optional<MetadataRecordSnapshot> snapshot(quint64 ref, bool withRawName = false);
    // The record's path in the file system's encoding; empty when it is gone.
    QByteArray encodedPath(quint64 ref) const;
    // The where-froms of a snapshot's file (file I/O when not known; call
    // without the lock): every value in full, whatever the side table keeps.
    QStringList whereFroms(const MetadataRecordSnapshot& s);
    // Keeps what the side table may hold of a file's where-froms (under the
    // shared lock); returns the lazy bits to set.
    LazyWord keepWhereFroms(uint32_t id, const QStringList& values);

    // Under the exclusive lock: brings the record of an entry named `name` of
    // `folder` (at `folderPath`, `depth` levels below its root) in line with
    // `e`: adds it, updates it, or replaces it when it changed between file
    // and folder. A new or not yet listed folder gets a walker job in `jobs`.
    // Returns the record, or kNoIndex for a folder that would close a loop.
    // `changed` tells whether anything a query sees changed. `folderIsNew`: the
    // folder had no entries, so no look-up is needed.
    uint32_t applyEntry(uint32_t folder, QByteArrayView folderPath, int depth, const IndexEntry& e, QByteArrayView name,
                        bool mayHoldRoots, quint64 folderInode, quint64 folderDevice, bool folderIsNew,
                        IndexRemoval& removal, std::vector<IndexWalker::Job>& jobs, bool& changed);
    void applyListingLocked(IndexWalker::Listing& listing, bool final, std::vector<IndexWalker::Job>& children,
                            IndexRemoval& removal, IndexWalker::Harvest& harvest);

    // Resets what is known of a record's lazy attributes (under the exclusive lock).
    void resetLazy(uint32_t id);
    // Drops what the side tables hold for removed records (under the exclusive lock).
    void forget(const IndexRemoval& removal);
    void growLazy();
    bool setLazyBits(uint32_t id, LazyWord versionSeen, LazyWord bits);
    // Reads a text file's contents as the index keeps them (at most
    // kMaxTextBytes; nothing for a binary file or one that cannot be read).
    static std::optional<QString> readText(const QByteArray& encodedPath);
    // Keeps what was read of a record's text: the lazy bits, and the text
    // itself in the bounded cache (call without the lock).
    void keepText(quint64 ref, qint64 modified, qint64 size, LazyWord seen, const std::optional<QString>& text);
    // Takes a record's text out of the cache, if it is there (under m_sideMutex).
    void dropText(quint64 ref);

    void fillSnapshot(uint32_t id, const IndexRecord& r, MetadataRecordSnapshot& s, bool withRawName) const;
    void attributeLoop();
    void publish(std::shared_ptr<const MetadataChangeSet> changes);
    // Queues new or changed files for the background reader of where-froms and
    // pixel sizes.
    void queueAttributeReads(std::vector<quint64> refs);
    void completeRequests(const std::vector<int>& ids);

    // ---- State -----------------------------------------------------------------
    // The lock guards `m_store`, `m_lazyState` (the array itself; its bytes are
    // atomics), `m_lastUsed` and `m_recentlyUsed`.
    mutable std::shared_mutex m_lock;
    IndexStore m_store;
    std::atomic<quint64> m_changeCounter{0};
    // Per record: the low byte says what lazy attributes are known, the high
    // byte is a version that every change of the record bumps.
    ChunkedArray<std::atomic<LazyWord>> m_lazyState;
    enum LazyBit : LazyWord {
        whereFromsKnown = 1,
        hasWhereFroms = 2,
        pixelKnown = 4,
        hasPixel = 8,
        textKnown = 16, // whether the file has text is known ...
        hasText = 32,   // ... and it has (the text itself may have left the cache)
    };
    static constexpr LazyWord kLazyVersion = 0xFF00;
    QHash<uint32_t, qint64> m_lastUsed;       // record id -> ms, for records flagged hasLastUsed
    QHash<QByteArray, qint64> m_recentlyUsed; // path -> ms, the recently-used list as read

    // Side tables of rarely present attributes (m_sideMutex; taken after `m_lock`).
    mutable std::mutex m_sideMutex;
    // Where-froms as kept: at most two values a file, each cut to a bounded
    // length, UTF-8 joined by NUL bytes, within a total budget (see
    // MetadataIndexAttributes.cpp).
    struct KeptWhereFroms {
        QByteArray text;
        bool cut = false; // a value was shortened: matching reads the file's own
        QStringList values() const;
    };
    std::unordered_map<uint32_t, KeptWhereFroms> m_whereFromsTable;
    qint64 m_whereFromsBytes = 0;
    std::unordered_map<uint32_t, std::pair<int, int>> m_pixelTable;
    struct TextEntry {
        quint64 ref;
        qint64 modified;
        qint64 size;
        std::optional<QString> text;
    };
    std::list<TextEntry> m_textLru; // most recently used first
    std::unordered_map<quint64, std::list<TextEntry>::iterator> m_textIndex;
    qint64 m_textBytes = 0;

    // Watches (m_watchMutex, never taken together with `m_lock` in the other order).
    int m_inotifyFd = -1;
    std::mutex m_watchMutex;
    QHash<int, std::pair<uint32_t, uint32_t>> m_watchToFolder; // wd -> (folder, generation)
    std::atomic<int> m_watchCount{0};
    std::atomic<int> m_watchBudget{0};
    // A folder was left without a watch for want of one, the budget's or the
    // system's (logged once, never cleared).
    std::atomic<bool> m_watchesRanOut{false};
    void watchesRanOut();

    // Content-type facts by type index.
    std::vector<bool> m_imageTypes;
    std::vector<bool> m_textTypes;

    MetadataIndex::Options m_options;
    QString m_recentlyUsedPath;
    IndexWalker* m_walker = nullptr;
    IndexWorker* m_worker = nullptr;
    QThread* m_workerThread = nullptr;
    std::atomic<int> m_batchingOverride{-1};
    std::atomic<bool> m_rechecking{false};

    struct Listener {
        QObject* context;
        ChangeListener fn;
    };
    std::mutex m_listenersMutex;
    std::map<int, Listener> m_listeners;
    struct Request {
        QObject* context;
        std::function<void()> ready;
    };
    std::map<int, Request> m_requests;
    int m_nextId = 1;

    std::atomic<std::shared_ptr<const MetadataIndex::NoiseRule>> m_noise;
    std::atomic<bool> m_defaultNoise{true};

    std::mutex m_readerMutex;
    std::condition_variable m_readerWake;
    std::vector<quint64> m_readerQueue;
    // Set under m_readerMutex; the reader also looks at it between files,
    // so that a shutdown need not wait for a whole batch read at the lowest
    // priority on a busy machine.
    std::atomic<bool> m_stopping{false};
    // The reader thread runs while there are reads; it ends once idle for
    // Background::idleExpiry() (both under m_readerMutex).
    bool m_readerRunning = false;
    std::thread m_readerThread;
    bool m_shutDown = false;
};
