#pragma once

#include <QString>
#include <QStringView>

#include <functional>
#include <memory>

class MetadataIndexPrivate;

// The process-wide metadata index behind every MetadataQuery: the Linux
// stand-in for the system's metadata store.
//
// It crawls each folder a query asks for once, with a parallel walker
// (getdents64 + statx, off the GUI thread), and keeps one compact record per
// file and folder. It follows changes through inotify on a thread of its own;
// watches are a resource shared with the whole desktop, so it takes at most a
// bounded share of the per-user limit and re-checks the modification time of
// folders left without a watch every `recheckIntervalMs`. A query is answered
// by running its compiled predicate over the records under its scopes.
//
// Symbolic links are not followed into folders (so link loops cannot trap the
// walk); a link to a regular file is indexed with its target's attributes.
// Entries that are neither regular files nor folders are left out, as are
// paths the noise rule rejects (and everything below a rejected folder).
//
// Attribute sources: name, size and dates from statx (creation = birth time
// where the file system keeps one; date added = birth time, else status change
// time); the last-used date from the desktop's recently-used list; the content
// type and its tree from the content-type table; screen captures by the
// screenshot name and folder rule (ScreenCaptureRule); where-froms from the
// freedesktop origin/referrer extended attributes and pixel sizes from the
// image header, both read by a background reader at low priority after a file
// appears (so they reach live queries in a later update; a predicate that tests
// where-froms reads them at once). Where-froms are kept within fixed bounds per
// file and overall: what is not kept (a long URL's end, the origins of files
// past the budget) is read from the file when a predicate tests it. The text of plain-text files (read on first use, at most
// 1 MiB a file, kept in a bounded cache). Nothing cheap gives a playing time,
// so the duration stays absent.
class MetadataIndex {
public:
    struct Options {
        // The most inotify watches to hold for folders; negative: a quarter of
        // the per-user limit (/proc/sys/fs/inotify/max_user_watches). One more
        // watch follows the recently-used list's folder.
        int watchBudget = -1;
        // How often folders without a watch are re-checked.
        int recheckIntervalMs = 30000;
        // The recently-used list; empty: $XDG_DATA_HOME/recently-used.xbel.
        QString recentlyUsedPath;
        // Walker threads; 0: the machine's thread count, at most 8.
        int walkerThreads = 0;
        // The batching interval of every query over the index, in
        // milliseconds, whatever the query asks for (tests make it short so
        // that they need not wait for batches); negative: each query's own.
        int notificationBatchingInterval = -1;
        // The most bytes the where-froms kept for all files may take (see
        // IndexAttributes.cpp for the bounds per file).
        qint64 whereFromsBudget = 16 << 20;
    };
    // Whether a path is left out. It must hold for everything below a path it
    // holds for (the walker does not descend into a rejected folder).
    using NoiseRule = std::function<bool(QStringView path)>;

    static MetadataIndex& shared();

    MetadataIndex();
    explicit MetadataIndex(const Options& options);
    // Every query and item of the index must be gone by then.
    ~MetadataIndex();
    MetadataIndex(const MetadataIndex&) = delete;
    MetadataIndex& operator=(const MetadataIndex&) = delete;

    // The rule applies to what is indexed after the call; set it before the
    // first query starts. The default rule rejects hidden paths (any component
    // starting with ".").
    void setNoiseRule(NoiseRule rule);
    bool isNoise(QStringView path) const;
    // The rule in force, for callers that test many paths in a row.
    NoiseRule noiseRule() const;
    // Whether every record was let in under the rule now in force, so that
    // none of them is noise by it: false once the rule changed after the
    // index began listing folders.
    bool recordsFollowNoiseRule() const;
    // Whether a piece of the path starts with a dot ("/." anywhere in it).
    static bool isHiddenPath(QStringView path);

    // Imposes a batching interval on every query over the index from the next
    // batch on (see Options::notificationBatchingInterval); negative: each
    // query's own again.
    void setNotificationBatchingInterval(int msecs);
    // The most inotify watches to hold for folders from now on (see
    // Options::watchBudget; negative: the default share of the system limit).
    // Watches already held stay.
    void setWatchBudget(int budget);

    struct Stats {
        qint64 files = 0; // live records, folders included
        qint64 folders = 0;
        qint64 watchedFolders = 0;
        qint64 polledFolders = 0; // folders re-checked by modification time
        qint64 memoryBytes = 0;   // the index's own tables, side tables included
        // Whether the index wakes up on a timer to re-check what no watch
        // follows (folders past the watch budget, an unwatchable
        // recently-used list).
        bool rechecking = false;
        // Whether a folder was ever left without a watch for want of one
        // (the budget or the system's limit), rather than for being watched
        // already through another path.
        bool watchesRanOut = false;
    };
    Stats stats() const;
    // Whether a folder was ever left without a watch because the watches ran
    // out (the index's share of the per-user limit, or the limit itself):
    // the one case that raising fs.inotify.max_user_watches helps. Cheap.
    bool watchLimitReached() const;

    MetadataIndexPrivate* d_func() const { return d.get(); }

private:
    std::unique_ptr<MetadataIndexPrivate> d;
};
