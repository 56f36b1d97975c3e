#pragma once

// Internal to the metadata layer: the index's own thread (see
// MetadataIndexPrivate).

#include "IndexStore.h"
#include "IndexWalker.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>

#include <vector>

class MetadataIndexPrivate;
class QSocketNotifier;
class QTimer;

// The index's own thread: inotify events, change batches, re-checks of folders
// without a watch, the recently-used list, and crawl requests.
class IndexWorker : public QObject {
public:
    explicit IndexWorker(MetadataIndexPrivate& d) : m_d(d) {}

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
    // Folders whose watch the system dropped fall back to the re-check.
    void dropLostWatches(const QSet<quint64>& lostWatches);
    // A root that went, came back or was replaced is emptied and listed anew,
    // or marked missing.
    void checkRoots(const QSet<uint32_t>& rootChecks, std::vector<IndexWalker::Job>& jobs, IndexRemoval& removal);
    // Added records that the recently-used list names get their last-used date.
    void noteLastUsed(const std::vector<uint32_t>& added);

    void recheck();
    void reloadRecentlyUsed();
    void resolveRecentlyUsed(std::vector<quint64>& records, std::vector<uint32_t>& folders);
    void finishChanges();
    // Watches the recently-used list's folder, or while it does not exist,
    // its nearest existing ancestor (to learn when it appears).
    void watchRecentlyUsed();
    // Runs the re-check only while something needs it: folders without a
    // watch, or a recently-used list that no watch follows. An index whose
    // folders are all watched never wakes up on its own.
    void updateRecheckTimer();

    MetadataIndexPrivate& m_d;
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
    QSet<quint64> m_lostWatches;              // folders whose watch the system dropped
    bool m_fullRelist = false;
    bool m_afterWalk = false;
    std::vector<int> m_waiting;
    std::vector<uint32_t> m_changedFolders;
    std::vector<quint64> m_changedRecords;
    std::vector<quint64> m_newFiles;
};
