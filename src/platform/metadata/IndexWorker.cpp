/*
 * Gathers inotify events, re-check results and crawl requests, and turns them into batches that
 * bring the index's records in line with the disk. Events only add to pending sets; a short timer
 * then starts a batch, which takes the sets, reads the disk without the lock and applies the
 * result under it. Folders that need a listing go to the walker as jobs, and a batch that comes
 * due while the walker is busy waits for the walk to end. Changed folders, changed records and new
 * files pile up in members until they are published as one set with the walker idle. The timers
 * exist only between init() and teardown(), so the event handling must run between those two
 * calls.
 */
#include "IndexWorker.h"

#include "AttributeReader.h"
#include "IndexAttributes.h"
#include "IndexListings.h"
#include "IndexQueries.h"
#include "IndexWatches.h"
#include "RecentlyUsedList.h"
#include "platform/files/FileFacts.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <malloc.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// The modification time of a path to the nanosecond; -1 when it cannot be read.
qint64 modifiedNs(const QByteArray& path)
{
    const std::optional<FileFacts> f = FileFacts::read(path, FileFacts::followLinks);
    return f ? f->modifiedNs : -1;
}

// Appends `more` to `to`, taking `more` over when `to` is empty.
template <typename T>
void appendTo(std::vector<T>& to, std::vector<T>&& more)
{
    if (to.empty())
        to = std::move(more);
    else
        to.insert(to.end(), more.begin(), more.end());
}

} // namespace

// Creates no timer or notifier: Qt ties those to the thread they are made on, so they wait for
// init(), which runs on the index's thread.
IndexWorker::IndexWorker(const Parts& parts, const QString& recentlyUsedPath)
    : m_core(parts.core), m_walker(parts.walker), m_listings(parts.listings), m_watches(parts.watches),
      m_attributes(parts.attributes), m_reader(parts.reader), m_queries(parts.queries),
      m_recentlyUsedPath(recentlyUsedPath.isEmpty() ? RecentlyUsedList::defaultPath() : recentlyUsedPath)
{}

void IndexWorker::init()
{
    m_processTimer = new QTimer(this);
    m_processTimer->setSingleShot(true);
    connect(m_processTimer, &QTimer::timeout, this, [this] { processBatch(); });
    m_recheckTimer = new QTimer(this);
    // The floor of 10 ms keeps a very small interval from turning the repeating timer into a busy
    // loop: 0 becomes 10, while 500 stays 500.
    m_recheckTimer->setInterval(std::max(10, m_watches.recheckInterval()));
    connect(m_recheckTimer, &QTimer::timeout, this, [this] { recheck(); });
    m_trimTimer = new QTimer(this);
    m_trimTimer->setSingleShot(true);
    m_trimTimer->setInterval(3000);
    // malloc_trim exists only in glibc; with another C library the timer fires and does nothing.
    connect(m_trimTimer, &QTimer::timeout, this, [] {
#ifdef __GLIBC__
        ::malloc_trim(0);
#endif
    });
    m_recentTimer = new QTimer(this);
    m_recentTimer->setSingleShot(true);
    // Each new event on the list restarts this delay, so a burst of writes leads to one reload.
    m_recentTimer->setInterval(300);
    connect(m_recentTimer, &QTimer::timeout, this, [this] {
        reloadRecentlyUsed();
        resolveRecentlyUsed();
        // While a walk runs, the changes stay in the members, and walkFinished() publishes them
        // together with the harvest.
        if (!m_walker.isBusy())
            finishChanges();
    });
    // Without an inotify descriptor m_recentWatch stays -1, which makes updateRecheckTimer() keep
    // the periodic re-check running instead.
    if (m_watches.fd() >= 0) {
        m_notifier = new QSocketNotifier(m_watches.fd(), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
        watchRecentlyUsed();
    }
    // Only loads the list. Matching it to records is left to resolveRecentlyUsed(), which runs
    // after a walk that brought records or after a later reload.
    reloadRecentlyUsed();
    updateRecheckTimer();
}

// Climbs from the list's folder until a watch can be set. If /a/b/c is wanted and only /a exists,
// c and b fail with ENOENT and the watch lands on /a with m_recentWatchIsFolder false. When b then
// appears, readEvents() calls this again and the watch moves closer.
void IndexWorker::watchRecentlyUsed()
{
    m_watches.removeExtraWatch(m_recentWatch);
    m_recentWatch = -1;
    // One watch beyond the budget, for the recently-used list's folder.
    QString dir = QFileInfo(m_recentlyUsedPath).absolutePath();
    m_recentWatchIsFolder = true;
    while (true) {
        // On an ancestor, only entries that appear and the loss of the ancestor itself matter. In
        // the list's own folder, writes and removals count as well.
        const quint32 mask = m_recentWatchIsFolder
            ? (IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF)
            : (IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF);
        int error = 0;
        // IN_ONLYDIR makes a plain file in the folder's place fail with ENOTDIR, which the loop
        // treats like a missing folder.
        m_recentWatch = m_watches.addExtraWatch(QFile::encodeName(dir), mask | IN_ONLYDIR, error);
        // Any other error, such as a refused permission or a used-up watch limit, would not be
        // cured by climbing. m_recentWatch is then negative and the re-check follows the list by
        // its modification time.
        if (m_recentWatch >= 0 || (error != ENOENT && error != ENOTDIR))
            return;
        const QString parent = QFileInfo(dir).absolutePath();
        // The root directory is its own parent, so this ends the climb.
        if (parent == dir)
            return;
        dir = parent;
        m_recentWatchIsFolder = false;
    }
}

void IndexWorker::updateRecheckTimer()
{
    const bool needed = m_recentWatch < 0 || m_watches.hasUnwatchedFolders();
    // A running timer is left alone, because start() would begin its interval anew and frequent
    // calls could put the re-check off again and again.
    if (!needed)
        m_recheckTimer->stop();
    else if (!m_recheckTimer->isActive())
        m_recheckTimer->start();
    m_watches.setRechecking(needed);
}

// Clearing the pointers matters to scheduleTrim(), which tests its timer. The other methods use
// their timers untested and must not run after this.
void IndexWorker::teardown()
{
    delete m_notifier;
    m_notifier = nullptr;
    delete m_processTimer;
    m_processTimer = nullptr;
    delete m_recheckTimer;
    m_recheckTimer = nullptr;
    delete m_recentTimer;
    m_recentTimer = nullptr;
    delete m_trimTimer;
    m_trimTimer = nullptr;
}

// Starting a running single shot restarts it, so publications at 0 s and 2 s lead to one trim at 5
// s.
void IndexWorker::scheduleTrim()
{
    if (m_trimTimer)
        m_trimTimer->start();
}

// A request that needs no walk is answered at once. Otherwise its id waits until the walker is
// wholly idle, even if the work still running belongs to another request.
void IndexWorker::requestScopes(int requestId, const QList<QByteArray>& paths)
{
    m_walker.enqueue(m_listings.jobsForScopes(paths));
    if (m_walker.isBusy())
        m_waiting.push_back(requestId);
    else
        m_queries.completeRequests({requestId});
}

void IndexWorker::walkFinished()
{
    // More jobs may have been enqueued before this call ran. The harvest then stays with the
    // walker until a call that finds it idle.
    if (m_walker.isBusy())
        return;
    IndexWalker::Harvest h = m_walker.take();
    const bool changed = !h.records.empty();
    // A crawl's harvest is large: it is taken over as it is, not copied,
    // before the queries that wait for it can start.
    appendTo(m_changedFolders, std::move(h.folders));
    appendTo(m_changedRecords, std::move(h.records));
    appendTo(m_newFiles, std::move(h.files));
    // New records may be named in the recently-used list. Resolving them before finishChanges()
    // puts their dates into the same publication.
    if (changed)
        resolveRecentlyUsed();
    finishChanges();
    // Requests are completed after the publication, so the queries have been handed the walk's
    // changes first. The list is emptied before the call, so no id is answered twice.
    const std::vector<int> waiting = std::exchange(m_waiting, {});
    m_queries.completeRequests(waiting);
    {
        // Compaction changes the store and needs the exclusive lock. It comes after the waiting
        // requests have been completed, so they do not wait for it.
        std::unique_lock l(m_core.lock);
        m_core.store.compactNamesIfWorthwhile();
    }
    // A batch that came due during the walk returned early and used up its single-shot timer.
    // Without this restart its work would sit until the next event.
    if (m_afterWalk || !m_dirty.isEmpty() || !m_relist.isEmpty() || !m_rootChecks.isEmpty() || !m_lostWatches.isEmpty()
        || m_fullRelist) {
        m_afterWalk = false;
        m_processTimer->start(0);
    }
    updateRecheckTimer();
}

// New files go to the attribute reader even when there is nothing to publish. The pending members
// are emptied as they are taken, so a second call in a row does nothing.
void IndexWorker::finishChanges()
{
    if (!m_newFiles.empty())
        m_reader.queue(std::exchange(m_newFiles, {}));
    if (m_changedFolders.empty() && m_changedRecords.empty())
        return;
    auto changes = std::make_shared<MetadataChangeSet>();
    changes->folders = std::exchange(m_changedFolders, {});
    changes->records = std::exchange(m_changedRecords, {});
    // A folder's id is pushed once for each change in it, and std::unique only drops neighbours,
    // hence the sort: 7, 3, 7 becomes 3, 7.
    std::sort(changes->folders.begin(), changes->folders.end());
    changes->folders.erase(std::unique(changes->folders.begin(), changes->folders.end()), changes->folders.end());
    publish(std::move(changes));
}

void IndexWorker::publish(std::shared_ptr<const MetadataChangeSet> changes)
{
    scheduleTrim();
    m_queries.publish(std::move(changes));
}

void IndexWorker::readEvents()
{
    // The bytes are read in place as inotify_event structures, so the buffer needs their
    // alignment.
    alignas(struct inotify_event) char buffer[64 * 1024];
    bool any = false;
    while (true) {
        const ssize_t n = ::read(m_watches.fd(), buffer, sizeof buffer);
        // Reads until nothing is left, which relies on a non-blocking descriptor: otherwise the
        // last read would wait for the next event and hold up the thread.
        if (n <= 0)
            break;
        for (ssize_t off = 0; off < n;) {
            const auto* ev = reinterpret_cast<const struct inotify_event*>(buffer + off);
            // Moves on before any of the branches below can continue. `len` counts the name with
            // its padding, so a 16-byte header with a `len` of 16 puts the next event 32 bytes
            // further.
            off += ssize_t(sizeof(struct inotify_event)) + ev->len;
            // This test has to come first: an overflow event carries the descriptor -1, which
            // would equal m_recentWatch while the list has no watch.
            if (ev->mask & IN_Q_OVERFLOW) {
                // Events were lost: every folder is listed again.
                m_fullRelist = true;
                any = true;
                continue;
            }
            if (ev->wd == m_recentWatch) {
                if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED) || !m_recentWatchIsFolder) {
                    // The folder went, or a folder on the way to it appeared:
                    // the watch moves to where it now can be, and the list is
                    // read again (it may have come or gone with it).
                    watchRecentlyUsed();
                    updateRecheckTimer();
                    m_recentTimer->start();
                } else if (ev->len
                           && QByteArray(ev->name) == QFile::encodeName(QFileInfo(m_recentlyUsedPath).fileName())) {
                    m_recentTimer->start();
                }
                continue;
            }
            const std::optional<std::pair<uint32_t, uint32_t>> watched =
                m_watches.folderOf(ev->wd, ev->mask & IN_IGNORED);
            if (!watched)
                continue;
            const std::pair<uint32_t, uint32_t> target = *watched;
            if (ev->mask & IN_IGNORED) {
                // The watch is gone (folder removed or unmounted): a root is
                // looked at again; any other folder still there falls back to
                // the re-check, and a removed one to its parent's events.
                m_rootChecks.insert(target.first);
                m_lostWatches.insert(IndexStore::ref(target.first, target.second));
                any = true;
                continue;
            }
            // An event without a name is about the watched folder itself. Any folder's id may be
            // noted here, since checkRoots() passes over those that are not roots.
            if (ev->len == 0) {
                if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                    m_rootChecks.insert(target.first);
                    any = true;
                }
                continue;
            }
            // The name is padded with null bytes, and this constructor stops at the first. The set
            // folds repeated events on one name into a single disk read, and the generation in the
            // key keeps a reused folder slot from getting an older folder's names.
            m_dirty[IndexStore::ref(target.first, target.second)].insert(QByteArray(ev->name));
            any = true;
        }
    }
    if (any)
        scheduleProcessing();
}

// Each event restarts the 50 ms wait until 200 ms have passed since the first. With an event every
// 40 ms, the one at 160 ms sets the timer to 210 ms and the one at 200 ms leaves it, so a batch is
// due in under 250 ms.
void IndexWorker::scheduleProcessing()
{
    // Wait for a short quiet spell, but never hold a batch back long.
    if (!m_processTimer->isActive()) {
        m_firstDirty.start();
        m_processTimer->start(50);
    } else if (m_firstDirty.elapsed() < 200) {
        m_processTimer->start(50);
    }
}

void IndexWorker::processBatch()
{
    // The pending sets are left untouched, and walkFinished() starts the timer again because of
    // this flag.
    if (m_walker.isBusy()) {
        m_afterWalk = true;
        return;
    }
    const QHash<quint64, QSet<QByteArray>> dirty = std::exchange(m_dirty, {});
    const QSet<quint64> relist = std::exchange(m_relist, {});
    const QSet<uint32_t> rootChecks = std::exchange(m_rootChecks, {});
    const QSet<quint64> lostWatches = std::exchange(m_lostWatches, {});
    const bool full = std::exchange(m_fullRelist, false);

    // Names and paths are collected under the shared lock, and the disk is then read without it,
    // so slow storage does not block the index's readers.
    std::vector<EntryChange> changes = changesOf(dirty);
    readChanges(changes);

    std::vector<IndexWalker::Job> jobs;
    IndexRemoval removal;
    // Changes from earlier work may still wait for publication. Only the tail added here goes to
    // gather(): with 5 waiting and 3 added, it gets the 3 from index 5 on.
    const size_t changedBefore = m_changedRecords.size();
    {
        std::unique_lock l(m_core.lock);
        const std::vector<uint32_t> added = applyChanges(changes, jobs, removal);
        relistFolders(relist, full, jobs);
        m_watches.fallBackToRecheck(lostWatches);
        checkRoots(rootChecks, jobs, removal);
        m_attributes.noteLastUsed(added);
        // Both applyChanges() and checkRoots() fill `removal`, so it is passed on only after both
        // have run.
        m_changedRecords.insert(m_changedRecords.end(), removal.records.begin(), removal.records.end());
        m_changedFolders.insert(m_changedFolders.end(), removal.folders.begin(), removal.folders.end());
        m_attributes.forget(removal);
        m_core.noteChange();
    }
    m_queries.gather(m_changedRecords.data() + changedBefore, m_changedRecords.size() - changedBefore);
    m_watches.removeWatches(removal.watches);
    m_walker.enqueue(std::move(jobs));
    // If the jobs started a walk, publishing is left to walkFinished(), so that these changes and
    // the listings they led to go out together.
    if (!m_walker.isBusy())
        finishChanges();
    updateRecheckTimer();
}

std::vector<IndexWorker::EntryChange> IndexWorker::changesOf(const QHash<quint64, QSet<QByteArray>>& dirty)
{
    std::vector<EntryChange> changes;
    const IndexStore& store = m_core.store;
    std::shared_lock l(m_core.lock);
    for (auto it = dirty.cbegin(); it != dirty.cend(); ++it) {
        const uint32_t folder = IndexStore::refId(it.key());
        const uint32_t generation = IndexStore::refGeneration(it.key());
        // The slot may have been freed or reused since the event. The range test must come first,
        // as it guards the two lookups after it.
        if (folder >= store.folderSlots() || !store.folder(folder).isLive()
            || store.folder(folder).generation != generation)
            continue;
        const QByteArray base = store.folderPath(folder);
        if (base.isEmpty())
            continue;
        // A root has no parent and gets 0. For the root /a and the folder /a/b/c the loop passes b
        // and a, which gives 2.
        int depth = 0; // levels below the root
        for (uint32_t f = store.folder(folder).parent; f != kNoIndex; f = store.folder(f).parent)
            ++depth;
        for (const QByteArray& name : it.value()) {
            // A name that is not valid UTF-8 is never indexed (as in the
            // crawl, FolderReader): it has no record to add or remove.
            if (!FileNames::isValidUtf8(name))
                continue;
            // `exists` starts out false, and readChanges() sets it only for a name that belongs in
            // the index.
            changes.push_back(EntryChange{folder, generation, base, name, depth, false, {}});
        }
    }
    return changes;
}

// A name that is noise, missing or of another kind keeps `exists` false, and applyChanges() then
// removes whatever record it had.
void IndexWorker::readChanges(std::vector<EntryChange>& changes)
{
    const bool defaultNoise = m_listings.defaultNoiseRule();
    for (EntryChange& change : changes) {
        QByteArray path = change.folderPath;
        // The path of the root directory already ends in a slash.
        if (!path.endsWith('/'))
            path += '/';
        path += change.name;
        // The default rule needs only the first character of the name, which saves decoding the
        // whole path.
        const bool noise = defaultNoise ? change.name.startsWith('.') : m_listings.isNoise(QFile::decodeName(path));
        if (noise)
            continue;
        // The same reading as the crawl's: a link counts as the regular file
        // it points to, and only files and folders count.
        std::optional<FileFacts> facts = FileFacts::read(path, FileFacts::noAutomount);
        // The first read describes the link itself. The second follows it, and a link that is
        // broken or leads to a folder is dropped.
        if (facts && facts->isSymlink()) {
            facts = FileFacts::read(path, FileFacts::noAutomount | FileFacts::followLinks);
            if (facts && !facts->isRegular())
                facts.reset();
        }
        if (!facts || (!facts->isRegular() && !facts->isFolder()))
            continue;
        change.exists = true;
        change.entry = IndexEntry::of(*facts, change.name, change.folder);
    }
}

std::vector<uint32_t> IndexWorker::applyChanges(const std::vector<EntryChange>& changes,
                                                std::vector<IndexWalker::Job>& jobs, IndexRemoval& removal)
{
    std::vector<uint32_t> added;
    IndexStore& store = m_core.store;
    for (const EntryChange& change : changes) {
        // Tested again because the lock was released after changesOf(), and because an earlier
        // change in this loop may have removed this folder along with its parent.
        if (change.folder >= store.folderSlots() || !store.folder(change.folder).isLive()
            || store.folder(change.folder).generation != change.generation)
            continue;
        if (!change.exists) {
            const uint32_t rec = store.findChild(change.folder, change.name);
            if (rec != kNoIndex)
                store.removeRecord(rec, removal);
            continue;
        }
        bool changed = false;
        const uint32_t before = store.findChild(change.folder, change.name, change.entry.hash);
        const uint32_t rec =
            m_listings.applyEntry(change.folder, change.folderPath, change.depth, change.entry, change.name, true, 0, 0,
                                  false, removal, jobs, m_changedRecords, changed);
        if (rec == kNoIndex)
            continue;
        // A different index than before means that the entry got a new record; processBatch()
        // passes these on for their last-used dates.
        if (rec != before)
            added.push_back(rec);
        // An event on an entry may also mean new extended attributes.
        if (!changed)
            m_attributes.reset(rec);
        const IndexRecord& r = store.record(rec);
        const quint64 ref = IndexStore::ref(rec, r.generation);
        // Reported even when the entry itself is unchanged, since its attributes may have changed;
        // a file is also queued to be read again.
        m_changedRecords.push_back(ref);
        m_changedFolders.push_back(change.folder);
        if (!change.entry.isFolder)
            m_newFiles.push_back(ref);
    }
    return added;
}

void IndexWorker::relistFolders(const QSet<quint64>& relist, bool full, std::vector<IndexWalker::Job>& jobs)
{
    // Folders to list again: those whose modification time moved, or all of
    // them after lost events.
    const IndexStore& store = m_core.store;
    auto relistFolder = [&](uint32_t f) {
        const IndexFolder& folder = store.folder(f);
        if (!folder.isLive())
            return;
        const QByteArray path = store.folderPath(f);
        if (!path.isEmpty())
            jobs.push_back(IndexWalker::Job{f, folder.generation, path, 0, {}});
    };
    if (full) {
        // Folders without the listed flag are left out, so lost events do not cause listings of
        // folders that had none.
        for (uint32_t f = 0; f < store.folderSlots(); ++f)
            if (store.folder(f).isLive() && (store.folder(f).flags & IndexFolder::listed))
                relistFolder(f);
    } else {
        // A ref whose slot now has another generation is dropped, as it means a folder that is
        // gone.
        for (quint64 ref : relist) {
            const uint32_t f = IndexStore::refId(ref);
            if (f < store.folderSlots() && store.folder(f).generation == IndexStore::refGeneration(ref))
                relistFolder(f);
        }
    }
}

void IndexWorker::checkRoots(const QSet<uint32_t>& rootChecks, std::vector<IndexWalker::Job>& jobs,
                             IndexRemoval& removal)
{
    IndexStore& store = m_core.store;
    for (uint32_t f : rootChecks) {
        if (f >= store.folderSlots())
            continue;
        IndexFolder& folder = store.folder(f);
        // The set also holds ids of ordinary folders, put there by readEvents().
        if (!folder.isLive() || !(folder.flags & IndexFolder::root))
            continue;
        const QByteArray path = store.roots().value(f);
        const std::optional<FileFacts> facts = FileFacts::read(path, FileFacts::followLinks | FileFacts::noAutomount);
        const bool exists = facts && facts->isFolder();
        // The same inode on the same device, still watched, means nothing happened to the root. A
        // new folder made at the old path has another inode and is treated as a replacement.
        if (exists && facts->inode == folder.inode && facts->device == folder.device && folder.watch >= 0)
            continue;
        if (folder.firstChild != kNoIndex) {
            m_changedFolders.push_back(f);
            store.clearFolder(f, removal);
        }
        // The watch is only noted here; processBatch() removes it after releasing the lock.
        if (folder.watch >= 0) {
            removal.watches.push_back(folder.watch);
            folder.watch = -1;
        }
        // Without this flag a full relist passes the root by. The slot stays a root either way, so
        // a later check can bring it back.
        folder.flags &= ~quint32(IndexFolder::listed);
        if (exists)
            jobs.push_back(IndexWalker::Job{f, folder.generation, path, 0, {}});
        else
            folder.flags |= IndexFolder::missing;
    }
}

void IndexWorker::recheck()
{
    const std::vector<quint64> relist = m_watches.foldersToRelist();
    const bool any = !relist.empty();
    for (quint64 ref : relist)
        m_relist.insert(ref);
    if (m_recentWatch < 0) {
        // A missing list reads as -1, so its appearing and its vanishing both show up as a changed
        // time.
        const qint64 recentModified = modifiedNs(QFile::encodeName(m_recentlyUsedPath));
        if (recentModified != m_recentModified)
            m_recentTimer->start();
    }
    // With folders to relist, the batch itself updates the timer at its end; with none, this is
    // where a re-check no longer needed gets stopped.
    if (any)
        scheduleProcessing();
    else
        updateRecheckTimer();
}

void IndexWorker::reloadRecentlyUsed()
{
    // The time is taken before the content. A write between the two leaves the older time here, so
    // the next comparison sees a difference and the list is read again.
    m_recentModified = modifiedNs(QFile::encodeName(m_recentlyUsedPath));
    m_attributes.setRecentlyUsed(RecentlyUsedList::read(m_recentlyUsedPath));
}

// Only adds to the pending changes; the caller has to follow with finishChanges() or leave that to
// the end of a running walk.
void IndexWorker::resolveRecentlyUsed()
{
    std::vector<quint64> records;
    std::vector<uint32_t> folders;
    m_attributes.resolveRecentlyUsed(records, folders);
    m_queries.gather(records.data(), records.size());
    m_changedRecords.insert(m_changedRecords.end(), records.begin(), records.end());
    m_changedFolders.insert(m_changedFolders.end(), folders.begin(), folders.end());
}
