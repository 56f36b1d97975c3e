#pragma once

// Internal to the metadata layer: the index's inotify watches. Watches are a
// resource shared with the whole desktop, so the index holds at most a budget
// of them for folders (a quarter of the per-user limit unless set); a folder
// left without one is re-checked by its modification time every
// `recheckIntervalMs` (the index's thread runs the timer; the folders to look
// at and what they say are worked out here).
//
// Locking: m_mutex guards the map from watch descriptors to folders; it is
// taken on its own, never together with the index's lock. The counts and the
// budget are atomics. The calls that look at folders take the index's lock
// themselves, except `fallBackToRecheck` (under the exclusive lock).
//
// Threads: `addWatch` from the crawl's threads; `removeWatches` from them and
// the index's thread; the event, extra-watch and re-check calls from the
// index's thread; `setBudget` and the flags from any thread. `close()` once
// the threads that use the descriptor have stopped.

#include "IndexCore.h"

#include <QByteArray>
#include <QHash>
#include <QSet>

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class IndexWatches {
public:
    // `budget`: negative for the default share of the per-user limit.
    IndexWatches(IndexCore& core, int budget, int recheckIntervalMs);
    ~IndexWatches();
    IndexWatches(const IndexWatches&) = delete;
    IndexWatches& operator=(const IndexWatches&) = delete;

    // The inotify descriptor whose events the index's thread reads; -1 when
    // the system gave none.
    int fd() const { return m_fd; }
    void close();

    // ---- Folders' watches --------------------------------------------------------
    // Adds a watch for a folder; -1 when the budget or the system refuses, or
    // the folder is watched already through another path. With `openFolder`
    // (a descriptor of the folder at `path`, opened by the caller), the watch
    // is put on that very folder without looking its path up again.
    int addWatch(const QByteArray& path, uint32_t folder, uint32_t generation, bool followLink, int openFolder = -1);
    // A crawl thread that watched open folders steps out of the last one
    // (call when it runs out of work).
    static void leaveWatchedFolder();
    void removeWatches(const std::vector<qint32>& watches);
    // The budget from now on (negative: the default share); watches held stay.
    void setBudget(int budget);
    // The folder and generation an event's watch stands for; with `released`
    // (the system dropped the watch) it is forgotten too.
    std::optional<std::pair<uint32_t, uint32_t>> folderOf(int wd, bool released);
    // Whether a folder was ever left without a watch for want of one (said
    // once in the log, never cleared).
    bool ranOut() const { return m_ranOut.load(std::memory_order_relaxed); }

    // ---- A watch beyond the budget (the recently-used list's folder) -----------
    // The watch descriptor, or -1 with the errno in `error`.
    int addExtraWatch(const QByteArray& path, quint32 mask, int& error);
    void removeExtraWatch(int wd);

    // ---- The re-check of folders without a watch ------------------------------
    int recheckInterval() const { return m_recheckIntervalMs; }
    // Whether a listed folder is left without a watch (takes the shared lock).
    bool hasUnwatchedFolders() const;
    // The listed folders without a watch to list again (as references): those
    // whose modification time moved, or all of them while the budget has room
    // again so that they get one. Takes the shared lock, reads the folders
    // outside it.
    std::vector<quint64> foldersToRelist() const;
    // Folders whose watch the system dropped fall back to the re-check (under
    // the exclusive lock).
    void fallBackToRecheck(const QSet<quint64>& lost);
    // Whether the index's thread runs the re-check timer (it says so here).
    void setRechecking(bool on) { m_rechecking.store(on, std::memory_order_relaxed); }
    bool isRechecking() const { return m_rechecking.load(std::memory_order_relaxed); }

private:
    // The budget when none is set: a quarter of the per-user limit.
    static int defaultBudget();
    void noteRanOut();

    IndexCore& m_core;
    const int m_recheckIntervalMs;
    int m_fd = -1;
    std::mutex m_mutex;
    QHash<int, std::pair<uint32_t, uint32_t>> m_watchToFolder; // wd -> (folder, generation)
    std::atomic<int> m_count{0};
    std::atomic<int> m_budget{0};
    std::atomic<bool> m_ranOut{false};
    std::atomic<bool> m_rechecking{false};
};
