#pragma once

// Internal to the metadata layer: the index's own thread (see
// MetadataIndexPrivate for the parts it drives).
//
// Threads: everything here runs on the index's thread (a QThread with an
// event loop), the constructor aside; other threads reach it through queued
// calls. Its pending work (the members below) is its own and takes no lock.
// Locking: it takes the index's lock itself where it reads or changes the
// records (shared to collect work, exclusive to apply a batch), and calls the
// parts' own locking calls outside it.

#include "IndexCore.h"
#include "IndexWalker.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <vector>

class AttributeReader;
class IndexAttributes;
class IndexListings;
class IndexQueries;
class IndexWatches;
class QSocketNotifier;
class QTimer;

// The index's own thread: inotify events, change batches, re-checks of folders
// without a watch, the recently-used list, and crawl requests.
class IndexWorker : public QObject {
public:
    // The parts it works with, all of which outlive it.
    struct Parts {
        IndexCore& core;
        IndexWalker& walker;
        IndexListings& listings;
        IndexWatches& watches;
        IndexAttributes& attributes;
        AttributeReader& reader;
        IndexQueries& queries;
    };
    // `recentlyUsedPath`: empty for the desktop's own list.
    IndexWorker(const Parts& parts, const QString& recentlyUsedPath);

    void init();
    // Stops the timers and the notifier, on this thread.
    void teardown();
    void requestScopes(int requestId, const QList<QByteArray>& paths);
    void walkFinished();
    // Hands memory freed by a burst of work back to the system once things
    // have been quiet for a while (see m_trimTimer).
    void scheduleTrim();

private:
    // One name an inotify event reported in a folder, and what the disk now
    // says of it.
    struct EntryChange {
        uint32_t folder;
        uint32_t generation;
        QByteArray folderPath;
        QByteArray name;
        int depth = 0;
        bool exists = false;
        IndexEntry entry;
    };

    void readEvents();
    void scheduleProcessing();
    // Applies what the events and re-checks gathered since the last batch.
    void processBatch();
    // The steps of a batch. The names reported in live folders, with their
    // folders' paths (under the shared lock).
    std::vector<EntryChange> changesOf(const QHash<quint64, QSet<QByteArray>>& dirty);
    // What the disk says of each name, outside the lock (noise is skipped).
    void readChanges(std::vector<EntryChange>& changes);
    // The rest under the exclusive lock. Brings the records in line with the
    // changes; returns the records added.
    std::vector<uint32_t> applyChanges(const std::vector<EntryChange>& changes, std::vector<IndexWalker::Job>& jobs,
                                       IndexRemoval& removal);
    // Queues the folders to list again: all listed ones after lost events.
    void relistFolders(const QSet<quint64>& relist, bool full, std::vector<IndexWalker::Job>& jobs);
    // A root that went, came back or was replaced is emptied and listed anew,
    // or marked missing.
    void checkRoots(const QSet<uint32_t>& rootChecks, std::vector<IndexWalker::Job>& jobs, IndexRemoval& removal);

    void recheck();
    void reloadRecentlyUsed();
    // Takes in last-used dates that came, went or moved since the last time.
    void resolveRecentlyUsed();
    void finishChanges();
    // Watches the recently-used list's folder, or while it does not exist,
    // its nearest existing ancestor (to learn when it appears).
    void watchRecentlyUsed();
    // Runs the re-check only while something needs it: folders without a
    // watch, or a recently-used list that no watch follows. An index whose
    // folders are all watched never wakes up on its own.
    void updateRecheckTimer();

    // Publishes what changed, then has the memory it freed handed back later.
    void publish(std::shared_ptr<const MetadataChangeSet> changes);

    IndexCore& m_core;
    IndexWalker& m_walker;
    IndexListings& m_listings;
    IndexWatches& m_watches;
    IndexAttributes& m_attributes;
    AttributeReader& m_reader;
    IndexQueries& m_queries;
    const QString m_recentlyUsedPath;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_processTimer = nullptr;
    QTimer* m_recheckTimer = nullptr;
    QTimer* m_recentTimer = nullptr;
    // A burst of changes (a crawl, files made and deleted) frees much memory
    // on many threads, which the allocator keeps in its per-thread arenas
    // unless told to return it. One single shot after the last publication
    // of a burst, when the queries and their readers are done with it.
    QTimer* m_trimTimer = nullptr;
    QElapsedTimer m_firstDirty;
    int m_recentWatch = -1;
    bool m_recentWatchIsFolder = false; // else it watches an ancestor
    qint64 m_recentModified = -1;

    // Pending work, all on this thread.
    QHash<quint64, QSet<QByteArray>> m_dirty; // (folder, generation) -> names
    QSet<quint64> m_relist;                   // folders to list again
    QSet<uint32_t> m_rootChecks;
    QSet<quint64> m_lostWatches; // folders whose watch the system dropped
    bool m_fullRelist = false;
    bool m_afterWalk = false;
    std::vector<int> m_waiting;
    std::vector<uint32_t> m_changedFolders;
    std::vector<quint64> m_changedRecords;
    std::vector<quint64> m_newFiles;
};
