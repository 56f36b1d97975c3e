#pragma once

// Internal to the metadata layer: the index's state and the calls that
// MetadataQuery and MetadataItem make into it.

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
    std::optional<QStringList> whereFroms; // nothing: not read yet
    std::optional<std::pair<int, int>> pixelSize;
};

class MetadataIndexPrivate {
public:
    explicit MetadataIndexPrivate(const MetadataIndex::Options& options);
    ~MetadataIndexPrivate();
    void shutdown();

    // ---- Calls from queries (any thread) ----------------------------------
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
    std::vector<Match> evaluate(const CompiledPredicate& predicate, const QList<QByteArray>& scopes);
    // Whether a change touched anything under the scopes.
    bool touches(const MetadataChangeSet& changes, const QList<QByteArray>& scopes);
    std::optional<MetadataRecordSnapshot> snapshot(quint64 ref, bool withRawName = false);
    // Snapshots of several records under one lock; a gone record gives nullptr.
    void snapshots(const quint64* refs, size_t count, std::vector<std::shared_ptr<const MetadataRecordSnapshot>>& out);
    // The record's path in the file system's encoding; empty when it is gone.
    QByteArray encodedPath(quint64 ref) const;
    // Goes up whenever records change, so that readers can tell a copy is stale.
    std::atomic<quint64> changeCounter{0};

    // Lazy attributes of a snapshot (file I/O when not known yet; call without the lock).
    QStringList whereFroms(const MetadataRecordSnapshot& s);
    std::optional<QString> textContent(const MetadataRecordSnapshot& s);

    bool isNoise(QStringView path) const;
    // The rule in force, to call many times without looking it up again.
    std::shared_ptr<const MetadataIndex::NoiseRule> noiseRule() const;
    bool defaultNoiseRule() const { return m_defaultNoise.load(std::memory_order_acquire); }
    void setNoiseRule(MetadataIndex::NoiseRule rule);
    MetadataIndex::Stats stats() const;

    // ---- Shared state ------------------------------------------------------
    // The lock guards `store`, `lazyState` (the array itself; its bytes are
    // atomics), `lastUsed` and `recentlyUsed`.
    mutable std::shared_mutex lock;
    IndexStore store;
    // Per record: bits 0-3 what lazy attributes are known, bits 4-7 a version
    // that every change of the record bumps.
    ChunkedArray<std::atomic<quint8>> lazyState;
    enum LazyBit : quint8 { whereFromsKnown = 1, hasWhereFroms = 2, pixelKnown = 4, hasPixel = 8 };
    QHash<uint32_t, qint64> lastUsed;            // record id -> ms, for records flagged hasLastUsed
    QHash<QByteArray, qint64> recentlyUsed;      // path -> ms, the recently-used list as read

    // Side tables of rarely present attributes (sideMutex; taken after `lock`).
    mutable std::mutex sideMutex;
    std::unordered_map<uint32_t, QStringList> whereFromsTable;
    std::unordered_map<uint32_t, std::pair<int, int>> pixelTable;
    struct TextEntry {
        quint64 ref;
        qint64 modified;
        qint64 size;
        std::optional<QString> text;
    };
    std::list<TextEntry> textLru; // most recently used first
    std::unordered_map<quint64, std::list<TextEntry>::iterator> textIndex;
    qint64 textBytes = 0;

    // One entry of a folder as the file system shows it.
    struct EntryFacts {
        QByteArrayView name;
        bool isFolder = false;
        bool hasBirth = false;
        int type = -1;
        qint64 size = 0;
        qint64 modified = 0;
        qint64 added = 0;
        quint64 inode = 0;
        quint64 device = 0;
        size_t hash = 0; // IndexStore::hashOf(folder, name)
    };
    // Under the exclusive lock: brings the record of an entry of `folder` (at
    // `folderPath`, `depth` levels below its root) in line with `e`: adds it,
    // updates it, or replaces it when it changed between file and folder. A new
    // or not yet listed folder gets a walker job in `jobs`. Returns the record,
    // or kNoIndex for a folder that would close a loop. `changed` tells whether
    // anything a query sees changed. `folderIsNew`: the folder had no entries, so
    // no look-up is needed.
    uint32_t applyEntry(uint32_t folder, QByteArrayView folderPath, int depth, const EntryFacts& e, bool mayHoldRoots,
                        quint64 folderInode, quint64 folderDevice, bool folderIsNew, IndexRemoval& removal,
                        std::vector<IndexWalker::Job>& jobs, bool& changed);

    // Resets what is known of a record's lazy attributes (under the exclusive lock).
    void resetLazy(uint32_t id);
    // Drops what the side tables hold for removed records (under the exclusive lock).
    void forget(const IndexRemoval& removal);
    void growLazy();
    bool setLazyBits(uint32_t id, quint8 versionSeen, quint8 bits);

    // Watches (watchMutex, never taken together with `lock` in the other order).
    int inotifyFd = -1;
    std::mutex watchMutex;
    QHash<int, std::pair<uint32_t, uint32_t>> watchToFolder; // wd -> (folder, generation)
    std::atomic<int> watchCount{0};
    std::atomic<int> watchBudget{0};
    // Adds a watch for a folder; -1 when the budget or the system refuses.
    int addWatch(const QByteArray& path, uint32_t folder, uint32_t generation, bool followLink);
    void removeWatches(const std::vector<qint32>& watches);

    // Content-type facts by type index.
    std::vector<bool> imageTypes;
    std::vector<bool> textTypes;

    void publish(std::shared_ptr<const MetadataChangeSet> changes);
    // Queues new or changed files for the background reader of where-froms and
    // pixel sizes.
    void queueAttributeReads(std::vector<quint64> refs);

    MetadataIndex::Options options;
    QString recentlyUsedPath;
    IndexWalker* walker = nullptr;
    IndexWorker* worker = nullptr;
    QThread* workerThread = nullptr;

    struct Listener {
        QObject* context;
        ChangeListener fn;
    };
    std::mutex listenersMutex;
    std::map<int, Listener> listeners;
    struct Request {
        QObject* context;
        std::function<void()> ready;
    };
    std::map<int, Request> requests;
    int nextId = 1;
    void completeRequests(const std::vector<int>& ids);

private:
    void fillSnapshot(uint32_t id, const IndexRecord& r, MetadataRecordSnapshot& s, bool withRawName) const;
    void attributeLoop();
    std::atomic<std::shared_ptr<const MetadataIndex::NoiseRule>> m_noise;
    std::atomic<bool> m_defaultNoise{true};

    std::mutex m_readerMutex;
    std::condition_variable m_readerWake;
    std::vector<quint64> m_readerQueue;
    bool m_stopping = false;
    std::thread m_readerThread;
    bool m_shutDown = false;
};
