#include "MetadataIndex.h"

#include "MetadataIndexPrivate.h"
#include "RecentlyUsedList.h"
#include "ScreenCaptureRule.h"
#include "platform/contenttypes/ContentType.h"
#include "platform/xattr/ExtendedAttributes.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QSet>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

constexpr quint32 kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB
    | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
constexpr unsigned kStatMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_BTIME | STATX_CTIME | STATX_INO;

// Text content: at most this much of a file is read, and the cache of read
// texts stays under its own bound.
constexpr qint64 kMaxTextBytes = 1 << 20;
constexpr qint64 kTextCacheBytes = 32 << 20;
// Side tables hold at most this many entries.
constexpr size_t kMaxSideEntries = 1 << 20;
// Vector images are parsed whole to learn their size; larger ones are skipped.
constexpr qint64 kMaxVectorImageBytes = 8 << 20;

qint64 msecs(const struct statx_timestamp& t) { return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000; }
qint64 nsecs(const struct statx_timestamp& t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; }

QByteArray encodedScope(const QByteArray& path)
{
    if (path.size() > 1 && path.endsWith('/'))
        return path.left(path.size() - 1);
    return path;
}

int systemWatchLimit()
{
    QFile f(QStringLiteral("/proc/sys/fs/inotify/max_user_watches"));
    if (!f.open(QIODevice::ReadOnly))
        return 8192;
    bool ok = false;
    const int v = f.readAll().trimmed().toInt(&ok);
    return ok && v > 0 ? v : 8192;
}

// Scope membership of folders, worked out once per evaluation.
class ScopeMap {
public:
    ScopeMap(const IndexStore& store, const QList<QByteArray>& scopes) : m_store(store), m_state(store.folderSlots(), 0)
    {
        for (const QByteArray& s : scopes) {
            const IndexStore::Resolved r = store.resolve(s);
            if (r.folder != kNoIndex) {
                m_state[r.folder] = 1;
                m_any = true;
            }
        }
    }
    bool any() const { return m_any; }
    bool contains(uint32_t folder)
    {
        if (folder >= m_state.size())
            return false;
        quint8 s = m_state[folder];
        if (s)
            return s == 1;
        m_chain.clear();
        uint32_t f = folder;
        while (f != kNoIndex && f < m_state.size() && m_state[f] == 0) {
            m_chain.push_back(f);
            f = m_store.folder(f).parent;
        }
        s = (f == kNoIndex || f >= m_state.size()) ? 2 : m_state[f];
        for (uint32_t c : m_chain)
            m_state[c] = s;
        return s == 1;
    }

private:
    const IndexStore& m_store;
    std::vector<quint8> m_state; // 0 unknown, 1 inside, 2 outside
    std::vector<uint32_t> m_chain;
    bool m_any = false;
};

MetadataFacts factsOf(const IndexStore& store, const IndexRecord& r)
{
    MetadataFacts f;
    f.name = store.name(r);
    f.isFolder = r.isFolder();
    f.size = f.isFolder ? 0 : r.size;
    f.modified = r.modified;
    f.added = r.added;
    if (r.flags & IndexRecord::hasBirthTime)
        f.created = r.added;
    f.type = r.type == kNoType ? -1 : int(r.type);
    f.isScreenCapture = r.flags & IndexRecord::screenCapture;
    return f;
}

MetadataFacts factsOf(const MetadataRecordSnapshot& s)
{
    MetadataFacts f;
    f.name = QByteArrayView(s.rawName);
    f.isFolder = s.isFolder;
    f.size = s.size;
    f.modified = s.modified;
    f.added = s.added;
    f.created = s.created;
    f.type = s.type;
    f.isScreenCapture = s.isScreenCapture;
    return f;
}

// Lazy attributes while the shared lock is held: only what is already known.
class KnownLazy final : public LazyAttributes {
public:
    KnownLazy(MetadataIndexPrivate& d, uint32_t id, const IndexRecord& r) : m_d(d), m_id(id), m_r(r) {}
    State lastUsedDate(qint64& ms) override
    {
        if (!(m_r.flags & IndexRecord::hasLastUsed))
            return State::absent;
        ms = m_d.lastUsed.value(m_id);
        return State::present;
    }
    State whereFroms(QStringList& values) override
    {
        const quint8 v = m_d.lazyState[m_id].load(std::memory_order_acquire);
        if (!(v & MetadataIndexPrivate::whereFromsKnown))
            return State::unknown;
        if (!(v & MetadataIndexPrivate::hasWhereFroms))
            return State::absent;
        std::lock_guard l(m_d.sideMutex);
        auto it = m_d.whereFromsTable.find(m_id);
        if (it == m_d.whereFromsTable.end())
            return State::unknown;
        values = it->second;
        return State::present;
    }
    State textContent(QString& text) override
    {
        if (m_r.type == kNoType || !m_d.textTypes[m_r.type])
            return State::absent;
        std::lock_guard l(m_d.sideMutex);
        auto it = m_d.textIndex.find(IndexStore::ref(m_id, m_r.generation));
        if (it == m_d.textIndex.end() || it->second->modified != m_r.modified || it->second->size != m_r.size)
            return State::unknown;
        if (!it->second->text)
            return State::absent;
        text = *it->second->text;
        return State::present;
    }
    State pixelSize(int& w, int& h) override
    {
        const quint8 v = m_d.lazyState[m_id].load(std::memory_order_acquire);
        if (!(v & MetadataIndexPrivate::hasPixel))
            return State::absent;
        std::lock_guard l(m_d.sideMutex);
        auto it = m_d.pixelTable.find(m_id);
        if (it == m_d.pixelTable.end())
            return State::absent;
        w = it->second.first;
        h = it->second.second;
        return State::present;
    }

private:
    MetadataIndexPrivate& m_d;
    uint32_t m_id;
    const IndexRecord& m_r;
};

// Lazy attributes of a snapshot, read from the file when not yet known.
class ReadingLazy final : public LazyAttributes {
public:
    ReadingLazy(MetadataIndexPrivate& d, const MetadataRecordSnapshot& s) : m_d(d), m_s(s) {}
    State lastUsedDate(qint64& ms) override
    {
        if (!m_s.lastUsed)
            return State::absent;
        ms = *m_s.lastUsed;
        return State::present;
    }
    State whereFroms(QStringList& values) override
    {
        values = m_d.whereFroms(m_s);
        return values.isEmpty() ? State::absent : State::present;
    }
    State textContent(QString& text) override
    {
        const std::optional<QString> t = m_d.textContent(m_s);
        if (!t)
            return State::absent;
        text = *t;
        return State::present;
    }
    State pixelSize(int& w, int& h) override
    {
        if (!m_s.pixelSize)
            return State::absent;
        w = m_s.pixelSize->first;
        h = m_s.pixelSize->second;
        return State::present;
    }

private:
    MetadataIndexPrivate& m_d;
    const MetadataRecordSnapshot& m_s;
};

} // namespace

// ---------------------------------------------------------------------------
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

private:
    void readEvents();
    void scheduleProcessing();
    void processBatch();
    void recheck();
    void reloadRecentlyUsed();
    void resolveRecentlyUsed(std::vector<quint64>& records, std::vector<uint32_t>& folders);
    void finishChanges();

    MetadataIndexPrivate& m_d;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_processTimer = nullptr;
    QTimer* m_recheckTimer = nullptr;
    QTimer* m_recentTimer = nullptr;
    QElapsedTimer m_firstDirty;
    int m_recentWatch = -1;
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

void IndexWorker::init()
{
    m_processTimer = new QTimer(this);
    m_processTimer->setSingleShot(true);
    connect(m_processTimer, &QTimer::timeout, this, [this] { processBatch(); });
    m_recheckTimer = new QTimer(this);
    m_recheckTimer->setInterval(std::max(10, m_d.options.recheckIntervalMs));
    connect(m_recheckTimer, &QTimer::timeout, this, [this] { recheck(); });
    m_recheckTimer->start();
    m_recentTimer = new QTimer(this);
    m_recentTimer->setSingleShot(true);
    m_recentTimer->setInterval(300);
    connect(m_recentTimer, &QTimer::timeout, this, [this] {
        reloadRecentlyUsed();
        std::vector<quint64> records;
        std::vector<uint32_t> folders;
        resolveRecentlyUsed(records, folders);
        m_changedRecords.insert(m_changedRecords.end(), records.begin(), records.end());
        m_changedFolders.insert(m_changedFolders.end(), folders.begin(), folders.end());
        if (!m_d.walker->isBusy())
            finishChanges();
    });
    if (m_d.inotifyFd >= 0) {
        m_notifier = new QSocketNotifier(m_d.inotifyFd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
        const QByteArray dir = QFile::encodeName(QFileInfo(m_d.recentlyUsedPath).absolutePath());
        // One watch beyond the budget, for the recently-used list's folder.
        m_recentWatch = ::inotify_add_watch(m_d.inotifyFd, dir.constData(),
                                            IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR);
    }
    reloadRecentlyUsed();
}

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
}

void IndexWorker::requestScopes(int requestId, const QList<QByteArray>& paths)
{
    std::vector<IndexWalker::Job> jobs;
    {
        std::unique_lock l(m_d.lock);
        IndexStore& store = m_d.store;
        for (const QByteArray& raw : paths) {
            const QByteArray path = encodedScope(raw);
            if (path.isEmpty() || !path.startsWith('/'))
                continue;
            uint32_t covering = kNoIndex;
            for (auto it = store.roots().cbegin(); it != store.roots().cend(); ++it) {
                const QByteArray& root = it.value();
                if (path == root || (path.startsWith(root) && (root.endsWith('/') || path.at(root.size()) == '/'))) {
                    covering = it.key();
                    break;
                }
            }
            if (covering != kNoIndex) {
                // A scope asked for again after it was missing is looked for anew.
                IndexFolder& f = store.folder(covering);
                if (f.flags & IndexFolder::missing) {
                    f.flags &= ~quint32(IndexFolder::missing);
                    jobs.push_back(IndexWalker::Job{covering, f.generation, store.roots().value(covering), 0});
                }
                continue;
            }
            const uint32_t root = store.addRoot(path);
            jobs.push_back(IndexWalker::Job{root, store.folder(root).generation, path, 0});
        }
    }
    m_d.walker->enqueue(std::move(jobs));
    if (m_d.walker->isBusy())
        m_waiting.push_back(requestId);
    else
        m_d.completeRequests({requestId});
}

void IndexWorker::walkFinished()
{
    if (m_d.walker->isBusy())
        return;
    IndexWalker::Harvest h = m_d.walker->take();
    m_changedFolders.insert(m_changedFolders.end(), h.folders.begin(), h.folders.end());
    m_changedRecords.insert(m_changedRecords.end(), h.records.begin(), h.records.end());
    m_newFiles.insert(m_newFiles.end(), h.files.begin(), h.files.end());
    if (!h.records.empty()) {
        std::vector<quint64> records;
        std::vector<uint32_t> folders;
        resolveRecentlyUsed(records, folders);
        m_changedRecords.insert(m_changedRecords.end(), records.begin(), records.end());
        m_changedFolders.insert(m_changedFolders.end(), folders.begin(), folders.end());
    }
    finishChanges();
    const std::vector<int> waiting = std::exchange(m_waiting, {});
    m_d.completeRequests(waiting);
    {
        std::unique_lock l(m_d.lock);
        m_d.store.compactNamesIfWorthwhile();
    }
    if (m_afterWalk || !m_dirty.isEmpty() || !m_relist.isEmpty() || !m_rootChecks.isEmpty() || !m_lostWatches.isEmpty()
        || m_fullRelist) {
        m_afterWalk = false;
        m_processTimer->start(0);
    }
}

void IndexWorker::finishChanges()
{
    if (!m_newFiles.empty())
        m_d.queueAttributeReads(std::exchange(m_newFiles, {}));
    if (m_changedFolders.empty() && m_changedRecords.empty())
        return;
    auto changes = std::make_shared<MetadataChangeSet>();
    changes->folders = std::exchange(m_changedFolders, {});
    changes->records = std::exchange(m_changedRecords, {});
    std::sort(changes->folders.begin(), changes->folders.end());
    changes->folders.erase(std::unique(changes->folders.begin(), changes->folders.end()), changes->folders.end());
    m_d.publish(std::move(changes));
}

void IndexWorker::readEvents()
{
    alignas(struct inotify_event) char buffer[64 * 1024];
    bool any = false;
    while (true) {
        const ssize_t n = ::read(m_d.inotifyFd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t off = 0; off < n;) {
            const auto* ev = reinterpret_cast<const struct inotify_event*>(buffer + off);
            off += ssize_t(sizeof(struct inotify_event)) + ev->len;
            if (ev->mask & IN_Q_OVERFLOW) {
                // Events were lost: every folder is listed again.
                m_fullRelist = true;
                any = true;
                continue;
            }
            if (ev->wd == m_recentWatch) {
                if (ev->len && QByteArray(ev->name) == QFileInfo(m_d.recentlyUsedPath).fileName().toLocal8Bit())
                    m_recentTimer->start();
                continue;
            }
            std::pair<uint32_t, uint32_t> target;
            {
                std::lock_guard l(m_d.watchMutex);
                auto it = m_d.watchToFolder.constFind(ev->wd);
                if (it == m_d.watchToFolder.constEnd())
                    continue;
                target = *it;
                if (ev->mask & IN_IGNORED) {
                    m_d.watchToFolder.erase(it);
                    m_d.watchCount.fetch_sub(1);
                }
            }
            if (ev->mask & IN_IGNORED) {
                // The watch is gone (folder removed or unmounted): a root is
                // looked at again; any other folder still there falls back to
                // the re-check, and a removed one to its parent's events.
                m_rootChecks.insert(target.first);
                m_lostWatches.insert(IndexStore::ref(target.first, target.second));
                any = true;
                continue;
            }
            if (ev->len == 0) {
                if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                    m_rootChecks.insert(target.first);
                    any = true;
                }
                continue;
            }
            m_dirty[IndexStore::ref(target.first, target.second)].insert(QByteArray(ev->name));
            any = true;
        }
    }
    if (any)
        scheduleProcessing();
}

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
    if (m_d.walker->isBusy()) {
        m_afterWalk = true;
        return;
    }
    const QHash<quint64, QSet<QByteArray>> dirty = std::exchange(m_dirty, {});
    const QSet<quint64> relist = std::exchange(m_relist, {});
    const QSet<uint32_t> rootChecks = std::exchange(m_rootChecks, {});
    const QSet<quint64> lostWatches = std::exchange(m_lostWatches, {});
    const bool full = std::exchange(m_fullRelist, false);

    struct Op {
        uint32_t folder;
        uint32_t generation;
        QByteArray folderPath;
        QByteArray name;
        int depth = 0;
        bool exists = false;
        MetadataIndexPrivate::EntryFacts facts;
    };
    std::vector<Op> ops;
    IndexStore& store = m_d.store;
    {
        std::shared_lock l(m_d.lock);
        for (auto it = dirty.cbegin(); it != dirty.cend(); ++it) {
            const uint32_t folder = IndexStore::refId(it.key());
            const uint32_t generation = IndexStore::refGeneration(it.key());
            if (folder >= store.folderSlots() || !store.folder(folder).isLive() || store.folder(folder).generation != generation)
                continue;
            const QByteArray base = store.folderPath(folder);
            if (base.isEmpty())
                continue;
            int depth = 0; // levels below the root
            for (uint32_t f = store.folder(folder).parent; f != kNoIndex; f = store.folder(f).parent)
                ++depth;
            for (const QByteArray& name : it.value())
                ops.push_back(Op{folder, generation, base, name, depth, false, {}});
        }
    }

    const bool defaultNoise = m_d.defaultNoiseRule();
    for (Op& op : ops) {
        QByteArray path = op.folderPath;
        if (!path.endsWith('/'))
            path += '/';
        path += op.name;
        const bool noise = defaultNoise ? op.name.startsWith('.') : m_d.isNoise(QFile::decodeName(path));
        if (noise)
            continue;
        struct statx st {};
        if (::statx(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kStatMask, &st) != 0)
            continue;
        if (S_ISLNK(st.stx_mode)) {
            if (::statx(AT_FDCWD, path.constData(), AT_NO_AUTOMOUNT, kStatMask, &st) != 0 || !S_ISREG(st.stx_mode))
                continue;
        } else if (!S_ISREG(st.stx_mode) && !S_ISDIR(st.stx_mode)) {
            continue;
        }
        op.exists = true;
        op.facts.isFolder = S_ISDIR(st.stx_mode);
        op.facts.hasBirth = st.stx_mask & STATX_BTIME;
        const std::optional<ContentType> t = ContentType::forFileName(QString::fromUtf8(op.name), op.facts.isFolder);
        op.facts.type = t ? t->index() : -1;
        op.facts.size = op.facts.isFolder ? 0 : qint64(st.stx_size);
        op.facts.modified = msecs(st.stx_mtime);
        op.facts.added = op.facts.hasBirth ? msecs(st.stx_btime) : msecs(st.stx_ctime);
        op.facts.inode = st.stx_ino;
        op.facts.device = makedev(st.stx_dev_major, st.stx_dev_minor);
    }

    std::vector<IndexWalker::Job> jobs;
    IndexRemoval removal;
    std::vector<uint32_t> added;
    {
        std::unique_lock l(m_d.lock);
        for (Op& op : ops) {
            if (op.folder >= store.folderSlots() || !store.folder(op.folder).isLive()
                || store.folder(op.folder).generation != op.generation)
                continue;
            if (!op.exists) {
                const uint32_t rec = store.findChild(op.folder, op.name);
                if (rec != kNoIndex)
                    store.removeRecord(rec, removal);
                continue;
            }
            op.facts.name = QByteArrayView(op.name);
            op.facts.hash = IndexStore::hashOf(op.folder, op.facts.name);
            bool changed = false;
            const uint32_t before = store.findChild(op.folder, op.name);
            const uint32_t rec =
                m_d.applyEntry(op.folder, op.folderPath, op.depth, op.facts, true, 0, 0, false, removal, jobs, changed);
            if (rec == kNoIndex)
                continue;
            if (rec != before)
                added.push_back(rec);
            // An event on an entry may also mean new extended attributes.
            if (!changed)
                m_d.resetLazy(rec);
            const IndexRecord& r = store.record(rec);
            const quint64 ref = IndexStore::ref(rec, r.generation);
            m_changedRecords.push_back(ref);
            m_changedFolders.push_back(op.folder);
            if (!op.facts.isFolder)
                m_newFiles.push_back(ref);
        }
        // Folders to list again: those whose modification time moved, or all
        // of them after lost events.
        auto relistFolder = [&](uint32_t f) {
            const IndexFolder& folder = store.folder(f);
            if (!folder.isLive())
                return;
            const QByteArray path = store.folderPath(f);
            if (!path.isEmpty())
                jobs.push_back(IndexWalker::Job{f, folder.generation, path, 0});
        };
        if (full) {
            for (uint32_t f = 0; f < store.folderSlots(); ++f)
                if (store.folder(f).isLive() && (store.folder(f).flags & IndexFolder::listed))
                    relistFolder(f);
        } else {
            for (quint64 ref : relist) {
                const uint32_t f = IndexStore::refId(ref);
                if (f < store.folderSlots() && store.folder(f).generation == IndexStore::refGeneration(ref))
                    relistFolder(f);
            }
        }
        for (quint64 ref : lostWatches) {
            const uint32_t f = IndexStore::refId(ref);
            if (f < store.folderSlots() && store.folder(f).isLive() && store.folder(f).generation == IndexStore::refGeneration(ref)) {
                store.folder(f).watch = -1;
                store.folder(f).flags |= IndexFolder::polled;
            }
        }
        for (uint32_t f : rootChecks) {
            if (f >= store.folderSlots())
                continue;
            IndexFolder& folder = store.folder(f);
            if (!folder.isLive() || !(folder.flags & IndexFolder::root))
                continue;
            const QByteArray path = store.roots().value(f);
            struct statx st {};
            const bool exists = ::statx(AT_FDCWD, path.constData(), AT_NO_AUTOMOUNT, STATX_TYPE | STATX_INO, &st) == 0
                && S_ISDIR(st.stx_mode);
            if (exists && st.stx_ino == folder.inode && makedev(st.stx_dev_major, st.stx_dev_minor) == folder.device
                && folder.watch >= 0)
                continue;
            if (folder.firstChild != kNoIndex) {
                m_changedFolders.push_back(f);
                store.clearFolder(f, removal);
            }
            if (folder.watch >= 0) {
                removal.watches.push_back(folder.watch);
                folder.watch = -1;
            }
            folder.flags &= ~quint32(IndexFolder::listed);
            if (exists)
                jobs.push_back(IndexWalker::Job{f, folder.generation, path, 0});
            else
                folder.flags |= IndexFolder::missing;
        }
        if (!m_d.recentlyUsed.isEmpty()) {
            for (uint32_t id : added) {
                IndexRecord& r = store.record(id);
                if (!r.isLive())
                    continue;
                auto it = m_d.recentlyUsed.constFind(store.recordPath(id));
                if (it != m_d.recentlyUsed.constEnd()) {
                    m_d.lastUsed.insert(id, *it);
                    r.flags |= IndexRecord::hasLastUsed;
                }
            }
        }
        m_changedRecords.insert(m_changedRecords.end(), removal.records.begin(), removal.records.end());
        m_changedFolders.insert(m_changedFolders.end(), removal.folders.begin(), removal.folders.end());
        m_d.forget(removal);
        m_d.changeCounter.fetch_add(1, std::memory_order_release);
    }
    m_d.removeWatches(removal.watches);
    m_d.walker->enqueue(std::move(jobs));
    if (!m_d.walker->isBusy())
        finishChanges();
}

void IndexWorker::recheck()
{
    struct Candidate {
        uint32_t folder;
        uint32_t generation;
        QByteArray path;
        qint64 modifiedNs;
    };
    std::vector<Candidate> candidates;
    {
        std::shared_lock l(m_d.lock);
        const IndexStore& store = m_d.store;
        for (uint32_t f = 0; f < store.folderSlots(); ++f) {
            const IndexFolder& folder = store.folder(f);
            if (!folder.isLive() || folder.watch >= 0 || !(folder.flags & IndexFolder::listed))
                continue;
            candidates.push_back(Candidate{f, folder.generation, store.folderPath(f), folder.modifiedNs});
        }
    }
    bool any = false;
    const bool roomForWatches = m_d.watchCount.load() < m_d.watchBudget.load();
    for (const Candidate& c : candidates) {
        struct statx st {};
        if (c.path.isEmpty() || ::statx(AT_FDCWD, c.path.constData(), AT_NO_AUTOMOUNT, STATX_MTIME, &st) != 0)
            continue;
        // A folder whose entries changed is listed again; so is any folder
        // while watches are free again, so that it gets one.
        if (nsecs(st.stx_mtime) != c.modifiedNs || roomForWatches) {
            m_relist.insert(IndexStore::ref(c.folder, c.generation));
            any = true;
        }
    }
    struct statx st {};
    const QByteArray recent = QFile::encodeName(m_d.recentlyUsedPath);
    const qint64 recentModified = ::statx(AT_FDCWD, recent.constData(), 0, STATX_MTIME, &st) == 0 ? nsecs(st.stx_mtime) : -1;
    if (recentModified != m_recentModified)
        m_recentTimer->start();
    if (any)
        scheduleProcessing();
}

void IndexWorker::reloadRecentlyUsed()
{
    struct statx st {};
    const QByteArray recent = QFile::encodeName(m_d.recentlyUsedPath);
    m_recentModified = ::statx(AT_FDCWD, recent.constData(), 0, STATX_MTIME, &st) == 0 ? nsecs(st.stx_mtime) : -1;
    QHash<QByteArray, qint64> list = RecentlyUsedList::read(m_d.recentlyUsedPath);
    std::unique_lock l(m_d.lock);
    m_d.recentlyUsed = std::move(list);
}

void IndexWorker::resolveRecentlyUsed(std::vector<quint64>& records, std::vector<uint32_t>& folders)
{
    std::unique_lock l(m_d.lock);
    IndexStore& store = m_d.store;
    QHash<uint32_t, qint64> fresh;
    for (auto it = m_d.recentlyUsed.cbegin(); it != m_d.recentlyUsed.cend(); ++it) {
        const IndexStore::Resolved r = store.resolve(it.key());
        if (r.record != kNoIndex)
            fresh.insert(r.record, it.value());
    }
    auto note = [&](uint32_t id) {
        const IndexRecord& r = store.record(id);
        records.push_back(IndexStore::ref(id, r.generation));
        folders.push_back(r.dir);
    };
    for (auto it = m_d.lastUsed.cbegin(); it != m_d.lastUsed.cend(); ++it) {
        if (!fresh.contains(it.key()) && store.record(it.key()).isLive()) {
            store.record(it.key()).flags &= quint8(~IndexRecord::hasLastUsed);
            note(it.key());
        }
    }
    for (auto it = fresh.cbegin(); it != fresh.cend(); ++it) {
        auto old = m_d.lastUsed.constFind(it.key());
        if (old == m_d.lastUsed.constEnd() || *old != it.value()) {
            store.record(it.key()).flags |= IndexRecord::hasLastUsed;
            note(it.key());
        }
    }
    m_d.lastUsed = std::move(fresh);
    if (!records.empty())
        m_d.changeCounter.fetch_add(1, std::memory_order_release);
}

// ---------------------------------------------------------------------------

MetadataIndexPrivate::MetadataIndexPrivate(const MetadataIndex::Options& o) : options(o)
{
    m_noise.store(std::make_shared<const MetadataIndex::NoiseRule>(&MetadataIndex::isHiddenPath));
    recentlyUsedPath = o.recentlyUsedPath.isEmpty() ? RecentlyUsedList::defaultPath() : o.recentlyUsedPath;
    watchBudget.store(o.watchBudget >= 0 ? o.watchBudget : systemWatchLimit() / 4);

    const int types = ContentType::count();
    imageTypes.assign(size_t(types), false);
    textTypes.assign(size_t(types), false);
    for (int i = 0; i < types; ++i) {
        const ContentType t = *ContentType::fromIndex(i);
        imageTypes[size_t(i)] = t.conformsTo(ContentType::image());
        textTypes[size_t(i)] = t.conformsTo(u"public.text") && !t.conformsTo(ContentType::rtf());
    }

    inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);

    int threads = o.walkerThreads > 0 ? o.walkerThreads : std::min(8, std::max(2, QThread::idealThreadCount()));
    walker = new IndexWalker(*this, threads, [this] {
        QMetaObject::invokeMethod(worker, [w = worker] { w->walkFinished(); }, Qt::QueuedConnection);
    });
    workerThread = new QThread;
    workerThread->setObjectName(QStringLiteral("metadata index"));
    worker = new IndexWorker(*this);
    worker->moveToThread(workerThread);
    workerThread->start();
    QMetaObject::invokeMethod(worker, [w = worker] { w->init(); }, Qt::QueuedConnection);

    m_readerThread = std::thread([this] { attributeLoop(); });
}

MetadataIndexPrivate::~MetadataIndexPrivate()
{
    shutdown();
    delete walker;
    delete workerThread;
}

void MetadataIndexPrivate::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    {
        std::lock_guard l(m_readerMutex);
        m_stopping = true;
    }
    m_readerWake.notify_all();
    if (m_readerThread.joinable())
        m_readerThread.join();
    walker->stop();
    if (workerThread->isRunning()) {
        QMetaObject::invokeMethod(worker, [w = worker] { w->teardown(); }, Qt::BlockingQueuedConnection);
        workerThread->quit();
        workerThread->wait();
    }
    delete worker; // its thread has ended and it holds no timers any more
    worker = nullptr;
    if (inotifyFd >= 0)
        ::close(inotifyFd);
    inotifyFd = -1;
}

int MetadataIndexPrivate::addListener(QObject* context, ChangeListener listener)
{
    std::lock_guard l(listenersMutex);
    const int id = nextId++;
    listeners.emplace(id, Listener{context, std::move(listener)});
    return id;
}

void MetadataIndexPrivate::removeListener(int id)
{
    std::lock_guard l(listenersMutex);
    listeners.erase(id);
}

void MetadataIndexPrivate::publish(std::shared_ptr<const MetadataChangeSet> changes)
{
    std::lock_guard l(listenersMutex);
    for (auto& [id, listener] : listeners) {
        QMetaObject::invokeMethod(
            listener.context, [fn = listener.fn, changes] { fn(changes); }, Qt::QueuedConnection);
    }
}

int MetadataIndexPrivate::requestScopes(const QList<QByteArray>& paths, QObject* context, std::function<void()> ready)
{
    int id;
    {
        std::lock_guard l(listenersMutex);
        id = nextId++;
        requests.emplace(id, Request{context, std::move(ready)});
    }
    if (!worker)
        return id;
    QMetaObject::invokeMethod(worker, [w = worker, id, paths] { w->requestScopes(id, paths); }, Qt::QueuedConnection);
    return id;
}

void MetadataIndexPrivate::cancelRequest(int id)
{
    std::lock_guard l(listenersMutex);
    requests.erase(id);
}

void MetadataIndexPrivate::completeRequests(const std::vector<int>& ids)
{
    std::lock_guard l(listenersMutex);
    for (int id : ids) {
        auto it = requests.find(id);
        if (it == requests.end())
            continue;
        QMetaObject::invokeMethod(it->second.context, std::move(it->second.ready), Qt::QueuedConnection);
        requests.erase(it);
    }
}

uint32_t MetadataIndexPrivate::applyEntry(uint32_t folder, QByteArrayView folderPath, int depth, const EntryFacts& e,
                                          bool mayHoldRoots, quint64 folderInode, quint64 folderDevice, bool folderIsNew,
                                          IndexRemoval& removal, std::vector<IndexWalker::Job>& jobs, bool& changed)
{
    auto childPath = [&] {
        QByteArray path(folderPath.data(), folderPath.size());
        if (!path.endsWith('/'))
            path += '/';
        path.append(e.name.data(), e.name.size());
        return path;
    };
    quint8 flags = 0;
    if (e.hasBirth)
        flags |= IndexRecord::hasBirthTime;
    if (!e.isFolder && e.type >= 0 && imageTypes[size_t(e.type)]
        && ((store.folder(folder).flags & IndexFolder::captureFolder) || ScreenCaptureRule::hasCaptureName(e.name)))
        flags |= IndexRecord::screenCapture;
    const quint8 type = e.type >= 0 ? quint8(e.type) : kNoType;

    uint32_t rec = folderIsNew ? kNoIndex : store.findChild(folder, e.name, e.hash);
    if (rec != kNoIndex) {
        IndexRecord& r = store.record(rec);
        if (r.isFolder() != e.isFolder) {
            store.removeRecord(rec, removal);
            rec = kNoIndex;
        } else if (e.isFolder) {
            const uint32_t sub = store.folderOfRecord(r);
            IndexFolder& sf = store.folder(sub);
            if (sf.inode != e.inode || sf.device != e.device) {
                store.removeRecord(rec, removal); // another folder now has the name
                rec = kNoIndex;
            } else {
                if (r.modified != e.modified || r.added != e.added || r.type != type
                    || (r.flags & IndexRecord::hasBirthTime) != (flags & IndexRecord::hasBirthTime)) {
                    r.modified = e.modified;
                    r.added = e.added;
                    r.type = type;
                    r.flags = quint8((r.flags & ~IndexRecord::hasBirthTime) | (flags & IndexRecord::hasBirthTime));
                    changed = true;
                }
                if (((sf.flags & IndexFolder::unreadable) || !(sf.flags & IndexFolder::listed)) && depth + 1 < IndexWalker::maxDepth)
                    jobs.push_back(IndexWalker::Job{sub, sf.generation, childPath(), depth + 1});
                return rec;
            }
        } else {
            const quint8 mask = IndexRecord::hasBirthTime | IndexRecord::screenCapture;
            if (r.size != e.size || r.modified != e.modified || r.added != e.added || r.type != type
                || (r.flags & mask) != flags) {
                r.size = e.size;
                r.modified = e.modified;
                r.added = e.added;
                r.type = type;
                r.flags = quint8((r.flags & ~mask) | flags);
                resetLazy(rec);
                changed = true;
            }
            return rec;
        }
    }

    if (e.isFolder) {
        // A folder that is its own ancestor (a bind-mount loop) is left out.
        if (folderInode && folderInode == e.inode && folderDevice == e.device)
            return kNoIndex;
        for (uint32_t a = folder; a != kNoIndex; a = store.folder(a).parent) {
            const IndexFolder& af = store.folder(a);
            if (af.inode && af.inode == e.inode && af.device == e.device)
                return kNoIndex;
        }
    }
    IndexRecord fields;
    fields.size = e.size;
    fields.modified = e.modified;
    fields.added = e.added;
    fields.type = type;
    fields.flags = flags;
    rec = store.addRecord(folder, e.name, fields, e.hash);
    growLazy();
    resetLazy(rec);
    changed = true;
    if (e.isFolder) {
        QByteArray path = childPath();
        uint32_t existingRoot = kNoIndex;
        if (mayHoldRoots) {
            for (auto it = store.roots().cbegin(); it != store.roots().cend(); ++it)
                if (it.value() == path)
                    existingRoot = it.key();
        }
        if (existingRoot != kNoIndex) {
            // A folder crawled earlier as a scope of its own joins this tree.
            store.attachRoot(existingRoot, folder, rec);
        } else {
            const uint32_t sub = store.addFolder(folder, rec);
            IndexFolder& sf = store.folder(sub);
            sf.inode = e.inode;
            sf.device = e.device;
            if (ScreenCaptureRule::isCaptureFolderName(e.name))
                sf.flags |= IndexFolder::captureFolder;
            if (depth + 1 < IndexWalker::maxDepth)
                jobs.push_back(IndexWalker::Job{sub, sf.generation, std::move(path), depth + 1});
        }
    }
    return rec;
}

void MetadataIndexPrivate::growLazy()
{
    if (lazyState.size() < store.recordSlots())
        lazyState.resize(store.recordSlots());
}

void MetadataIndexPrivate::resetLazy(uint32_t id)
{
    std::atomic<quint8>& s = lazyState[id];
    const quint8 v = s.load(std::memory_order_relaxed);
    s.store(quint8((v & 0xF0) + 0x10), std::memory_order_release);
}

bool MetadataIndexPrivate::setLazyBits(uint32_t id, quint8 versionSeen, quint8 bits)
{
    std::atomic<quint8>& s = lazyState[id];
    quint8 cur = s.load(std::memory_order_acquire);
    while ((cur & 0xF0) == (versionSeen & 0xF0)) {
        if (s.compare_exchange_weak(cur, quint8(cur | bits), std::memory_order_acq_rel))
            return true;
    }
    return false; // the record changed meanwhile: what was read is stale
}

void MetadataIndexPrivate::forget(const IndexRemoval& removal)
{
    if (removal.recordIds.empty())
        return;
    for (uint32_t id : removal.recordIds) {
        lastUsed.remove(id);
        if (id < lazyState.size())
            resetLazy(id);
    }
    std::lock_guard l(sideMutex);
    for (uint32_t id : removal.recordIds) {
        whereFromsTable.erase(id);
        pixelTable.erase(id);
    }
}

int MetadataIndexPrivate::addWatch(const QByteArray& path, uint32_t folder, uint32_t generation, bool followLink)
{
    if (inotifyFd < 0)
        return -1;
    if (watchCount.fetch_add(1) >= watchBudget.load()) {
        watchCount.fetch_sub(1);
        return -1;
    }
    const int wd = ::inotify_add_watch(inotifyFd, path.constData(), kWatchMask | (followLink ? 0 : IN_DONT_FOLLOW));
    if (wd < 0) {
        const int err = errno;
        watchCount.fetch_sub(1);
        if (err == ENOSPC) // the system limit is reached: stop asking
            watchBudget.store(std::min(watchBudget.load(), watchCount.load()));
        return -1;
    }
    std::lock_guard l(watchMutex);
    auto it = watchToFolder.find(wd);
    if (it != watchToFolder.end()) {
        // The same folder reached twice (a second scope over it, a bind mount):
        // the watch stays with its first folder.
        watchCount.fetch_sub(1);
        return -1;
    }
    watchToFolder.insert(wd, {folder, generation});
    return wd;
}

void MetadataIndexPrivate::removeWatches(const std::vector<qint32>& watches)
{
    for (qint32 wd : watches) {
        bool mine = false;
        {
            std::lock_guard l(watchMutex);
            mine = watchToFolder.remove(wd) > 0;
        }
        if (mine) {
            watchCount.fetch_sub(1);
            if (inotifyFd >= 0)
                ::inotify_rm_watch(inotifyFd, wd);
        }
    }
}

std::vector<MetadataIndexPrivate::Match> MetadataIndexPrivate::evaluate(const CompiledPredicate& predicate,
                                                                        const QList<QByteArray>& scopes)
{
    std::vector<Match> matches;
    std::vector<quint64> pending;
    {
        std::shared_lock l(lock);
        ScopeMap scope(store, scopes);
        if (!scope.any())
            return matches;
        const uint32_t recordCount = store.recordSlots();
        for (uint32_t id = 0; id < recordCount; ++id) {
            const IndexRecord& r = store.record(id);
            if (!r.isLive() || !scope.contains(r.dir))
                continue;
            KnownLazy lazy(*this, id, r);
            switch (predicate.evaluate(factsOf(store, r), lazy)) {
            case CompiledPredicate::Tri::yes:
                matches.push_back(Match{r.modified, IndexStore::ref(id, r.generation)});
                break;
            case CompiledPredicate::Tri::unknown:
                pending.push_back(IndexStore::ref(id, r.generation));
                break;
            case CompiledPredicate::Tri::no:
                break;
            }
        }
    }
    // Records whose answer needs file reads are decided outside the lock.
    for (quint64 ref : pending) {
        const std::optional<MetadataRecordSnapshot> s = snapshot(ref, true);
        if (!s)
            continue;
        ReadingLazy lazy(*this, *s);
        if (predicate.evaluate(factsOf(*s), lazy) == CompiledPredicate::Tri::yes)
            matches.push_back(Match{s->modified, ref});
    }
    return matches;
}

bool MetadataIndexPrivate::touches(const MetadataChangeSet& changes, const QList<QByteArray>& scopes)
{
    std::shared_lock l(lock);
    ScopeMap scope(store, scopes);
    if (!scope.any())
        return false;
    for (uint32_t f : changes.folders)
        if (f < store.folderSlots() && store.folder(f).isLive() && scope.contains(f))
            return true;
    return false;
}

void MetadataIndexPrivate::fillSnapshot(uint32_t id, const IndexRecord& r, MetadataRecordSnapshot& s,
                                        bool withRawName) const
{
    s.ref = IndexStore::ref(id, r.generation);
    const QByteArrayView name = store.name(r);
    s.name = QString::fromUtf8(name);
    const QString& base = store.folderText(r.dir);
    if (!base.isEmpty()) {
        s.path.reserve(base.size() + 1 + s.name.size());
        s.path += base;
        if (!base.endsWith(QLatin1Char('/')))
            s.path += QLatin1Char('/');
        s.path += s.name;
    }
    if (withRawName)
        s.rawName = QByteArray(name.data(), name.size());
    s.isFolder = r.isFolder();
    s.size = s.isFolder ? 0 : r.size;
    s.modified = r.modified;
    s.added = r.added;
    if (r.flags & IndexRecord::hasBirthTime)
        s.created = r.added;
    if (r.flags & IndexRecord::hasLastUsed)
        s.lastUsed = lastUsed.value(id);
    s.type = r.type == kNoType ? -1 : int(r.type);
    s.isScreenCapture = r.flags & IndexRecord::screenCapture;
    const quint8 lazy = lazyState[id].load(std::memory_order_acquire);
    if ((lazy & whereFromsKnown) && !(lazy & hasWhereFroms))
        s.whereFroms = QStringList();
    if (lazy & (hasWhereFroms | hasPixel)) {
        std::lock_guard side(sideMutex);
        if (lazy & hasWhereFroms) {
            auto it = whereFromsTable.find(id);
            if (it != whereFromsTable.end())
                s.whereFroms = it->second;
        }
        if (lazy & hasPixel) {
            auto it = pixelTable.find(id);
            if (it != pixelTable.end())
                s.pixelSize = it->second;
        }
    }
}

std::optional<MetadataRecordSnapshot> MetadataIndexPrivate::snapshot(quint64 ref, bool withRawName)
{
    std::shared_lock l(lock);
    const IndexRecord* r = store.recordFor(ref);
    if (!r)
        return std::nullopt;
    MetadataRecordSnapshot s;
    fillSnapshot(IndexStore::refId(ref), *r, s, withRawName);
    if (s.path.isEmpty())
        return std::nullopt;
    return s;
}

void MetadataIndexPrivate::snapshots(const quint64* refs, size_t count,
                                     std::vector<std::shared_ptr<const MetadataRecordSnapshot>>& out)
{
    out.clear();
    out.reserve(count);
    // One allocation for the block; each item shares it.
    auto block = std::make_shared<std::vector<MetadataRecordSnapshot>>(count);
    std::shared_lock l(lock);
    for (size_t i = 0; i < count; ++i) {
        const IndexRecord* r = store.recordFor(refs[i]);
        MetadataRecordSnapshot& s = (*block)[i];
        if (r)
            fillSnapshot(IndexStore::refId(refs[i]), *r, s, false);
        if (!r || s.path.isEmpty())
            out.push_back(nullptr);
        else
            out.push_back(std::shared_ptr<const MetadataRecordSnapshot>(block, &s));
    }
}

QByteArray MetadataIndexPrivate::encodedPath(quint64 ref) const
{
    std::shared_lock l(lock);
    if (!store.recordFor(ref))
        return {};
    return store.recordPath(IndexStore::refId(ref));
}

QStringList MetadataIndexPrivate::whereFroms(const MetadataRecordSnapshot& s)
{
    const uint32_t id = IndexStore::refId(s.ref);
    quint8 seen = 0;
    {
        std::shared_lock l(lock);
        if (!store.recordFor(s.ref))
            return {};
        seen = lazyState[id].load(std::memory_order_acquire);
        if (seen & whereFromsKnown) {
            if (!(seen & hasWhereFroms))
                return {};
            std::lock_guard side(sideMutex);
            auto it = whereFromsTable.find(id);
            if (it != whereFromsTable.end())
                return it->second;
        }
    }
    const QStringList values = ExtendedAttributes::whereFromsEncoded(encodedPath(s.ref));
    std::shared_lock l(lock);
    if (!store.recordFor(s.ref))
        return values;
    bool keep = values.isEmpty();
    if (!keep) {
        std::lock_guard side(sideMutex);
        if (whereFromsTable.size() < kMaxSideEntries) {
            whereFromsTable[id] = values;
            keep = true;
        }
    }
    if (keep)
        setLazyBits(id, seen, quint8(whereFromsKnown | (values.isEmpty() ? 0 : hasWhereFroms)));
    return values;
}

std::optional<QString> MetadataIndexPrivate::textContent(const MetadataRecordSnapshot& s)
{
    if (s.type < 0 || !textTypes[size_t(s.type)] || s.isFolder)
        return std::nullopt;
    {
        std::lock_guard side(sideMutex);
        auto it = textIndex.find(s.ref);
        if (it != textIndex.end()) {
            if (it->second->modified == s.modified && it->second->size == s.size) {
                textLru.splice(textLru.begin(), textLru, it->second);
                return it->second->text;
            }
            textBytes -= it->second->text ? it->second->text->size() * 2 : 0;
            textLru.erase(it->second);
            textIndex.erase(it);
        }
    }
    std::optional<QString> text;
    QFile file(QFile::decodeName(encodedPath(s.ref)));
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.read(kMaxTextBytes);
        // A NUL byte near the start means a binary file under a text name.
        if (!bytes.left(8192).contains('\0')) {
            QString t = QString::fromUtf8(bytes);
            if (t.startsWith(QChar(0xFEFF)))
                t.remove(0, 1);
            text = std::move(t);
        }
    }
    const qint64 cost = text ? text->size() * 2 : 0;
    if (cost <= kTextCacheBytes / 4) {
        std::lock_guard side(sideMutex);
        if (!textIndex.count(s.ref)) {
            textLru.push_front(TextEntry{s.ref, s.modified, s.size, text});
            textIndex.emplace(s.ref, textLru.begin());
            textBytes += cost;
            while (textBytes > kTextCacheBytes && !textLru.empty()) {
                TextEntry& last = textLru.back();
                textBytes -= last.text ? last.text->size() * 2 : 0;
                textIndex.erase(last.ref);
                textLru.pop_back();
            }
        }
    }
    return text;
}

void MetadataIndexPrivate::queueAttributeReads(std::vector<quint64> refs)
{
    if (refs.empty())
        return;
    {
        std::lock_guard l(m_readerMutex);
        m_readerQueue.insert(m_readerQueue.end(), refs.begin(), refs.end());
    }
    m_readerWake.notify_all();
}

void MetadataIndexPrivate::attributeLoop()
{
    // Background work: where-froms and image headers are read at the lowest
    // priority, and what they find reaches queries as a change.
    ::setpriority(PRIO_PROCESS, pid_t(::syscall(SYS_gettid)), 19);
    const std::optional<ContentType> svg = ContentType::fromIdentifier(u"public.svg-image");
    const int svgType = svg ? svg->index() : -1;
    std::vector<quint64> touchedRecords;
    std::vector<uint32_t> touchedFolders;
    QElapsedTimer sincePublish;
    sincePublish.start();
    auto publishTouched = [&] {
        if (touchedRecords.empty())
            return;
        changeCounter.fetch_add(1, std::memory_order_release);
        auto changes = std::make_shared<MetadataChangeSet>();
        changes->records = std::exchange(touchedRecords, {});
        changes->folders = std::exchange(touchedFolders, {});
        std::sort(changes->folders.begin(), changes->folders.end());
        changes->folders.erase(std::unique(changes->folders.begin(), changes->folders.end()), changes->folders.end());
        publish(std::move(changes));
        sincePublish.restart();
    };
    while (true) {
        std::vector<quint64> batch;
        {
            std::unique_lock l(m_readerMutex);
            if (m_readerQueue.empty()) {
                l.unlock();
                publishTouched();
                l.lock();
                m_readerWake.wait(l, [this] { return m_stopping || !m_readerQueue.empty(); });
                if (m_stopping)
                    return;
                // Let the crawl's own work and the first gathers go first.
                m_readerWake.wait_for(l, std::chrono::milliseconds(500), [this] { return m_stopping; });
            }
            if (m_stopping)
                return;
            const size_t n = std::min<size_t>(m_readerQueue.size(), 256);
            batch.assign(m_readerQueue.end() - qsizetype(n), m_readerQueue.end());
            m_readerQueue.resize(m_readerQueue.size() - n);
        }
        for (quint64 ref : batch) {
            QByteArray path;
            quint8 seen = 0;
            bool wantOrigins = false, wantPixels = false;
            {
                std::shared_lock l(lock);
                const IndexRecord* r = store.recordFor(ref);
                if (!r || r->isFolder())
                    continue;
                seen = lazyState[IndexStore::refId(ref)].load(std::memory_order_acquire);
                wantOrigins = !(seen & whereFromsKnown);
                wantPixels = !(seen & pixelKnown) && r->type != kNoType && imageTypes[r->type]
                    && !(int(r->type) == svgType && r->size > kMaxVectorImageBytes);
                if (!wantOrigins && !wantPixels)
                    continue;
                path = store.recordPath(IndexStore::refId(ref));
            }
            QStringList origins;
            if (wantOrigins)
                origins = ExtendedAttributes::whereFromsEncoded(path);
            QSize size;
            if (wantPixels)
                size = QImageReader(QFile::decodeName(path)).size();
            const bool hasSize = size.isValid() && size.width() > 0 && size.height() > 0;

            std::shared_lock l(lock);
            const IndexRecord* r = store.recordFor(ref);
            if (!r)
                continue;
            const uint32_t id = IndexStore::refId(ref);
            quint8 bits = 0;
            {
                std::lock_guard side(sideMutex);
                if (wantOrigins && (origins.isEmpty() || whereFromsTable.size() < kMaxSideEntries)) {
                    if (!origins.isEmpty())
                        whereFromsTable[id] = origins;
                    bits |= quint8(whereFromsKnown | (origins.isEmpty() ? 0 : hasWhereFroms));
                }
                if (wantPixels && (!hasSize || pixelTable.size() < kMaxSideEntries)) {
                    if (hasSize)
                        pixelTable[id] = {size.width(), size.height()};
                    bits |= quint8(pixelKnown | (hasSize ? hasPixel : 0));
                }
            }
            if (bits && setLazyBits(id, seen, bits) && (bits & (hasWhereFroms | hasPixel))) {
                touchedRecords.push_back(ref);
                touchedFolders.push_back(r->dir);
            }
        }
        if (sincePublish.elapsed() > 2000)
            publishTouched();
    }
}

std::shared_ptr<const MetadataIndex::NoiseRule> MetadataIndexPrivate::noiseRule() const
{
    return m_noise.load(std::memory_order_acquire);
}

bool MetadataIndexPrivate::isNoise(QStringView path) const
{
    const std::shared_ptr<const MetadataIndex::NoiseRule> rule = m_noise.load(std::memory_order_acquire);
    return rule && *rule && (*rule)(path);
}

void MetadataIndexPrivate::setNoiseRule(MetadataIndex::NoiseRule rule)
{
    const bool isDefault = !rule;
    if (!rule)
        rule = &MetadataIndex::isHiddenPath;
    m_noise.store(std::make_shared<const MetadataIndex::NoiseRule>(std::move(rule)), std::memory_order_release);
    m_defaultNoise.store(isDefault, std::memory_order_release);
}

MetadataIndex::Stats MetadataIndexPrivate::stats() const
{
    MetadataIndex::Stats s;
    std::shared_lock l(lock);
    s.files = store.liveRecords();
    s.folders = store.liveFolders();
    for (uint32_t f = 0; f < store.folderSlots(); ++f) {
        const IndexFolder& folder = store.folder(f);
        if (!folder.isLive())
            continue;
        if (folder.watch >= 0)
            ++s.watchedFolders;
        else if (folder.flags & IndexFolder::listed)
            ++s.polledFolders;
    }
    size_t bytes = store.memoryBytes() + lazyState.memoryBytes();
    bytes += size_t(lastUsed.capacity()) * 24 + size_t(recentlyUsed.capacity()) * 48;
    {
        std::lock_guard side(sideMutex);
        bytes += whereFromsTable.size() * 96 + pixelTable.size() * 40 + size_t(textBytes) + textIndex.size() * 80;
    }
    s.memoryBytes = qint64(bytes);
    return s;
}

// ---------------------------------------------------------------------------

namespace {
MetadataIndex* g_shared = nullptr;
void shutDownShared()
{
    if (g_shared)
        g_shared->d_func()->shutdown();
}
} // namespace

MetadataIndex& MetadataIndex::shared()
{
    static MetadataIndex* instance = [] {
        g_shared = new MetadataIndex();
        // The index's threads stop with the application object, before the
        // rest of Qt is torn down.
        qAddPostRoutine(shutDownShared);
        return g_shared;
    }();
    return *instance;
}

MetadataIndex::MetadataIndex() : MetadataIndex(Options()) {}

MetadataIndex::MetadataIndex(const Options& options) : d(std::make_unique<MetadataIndexPrivate>(options)) {}

MetadataIndex::~MetadataIndex() = default;

void MetadataIndex::setNoiseRule(NoiseRule rule) { d->setNoiseRule(std::move(rule)); }

bool MetadataIndex::isNoise(QStringView path) const { return d->isNoise(path); }

MetadataIndex::NoiseRule MetadataIndex::noiseRule() const
{
    const std::shared_ptr<const NoiseRule> rule = d->noiseRule();
    return rule ? *rule : NoiseRule(&MetadataIndex::isHiddenPath);
}

bool MetadataIndex::isHiddenPath(QStringView path) { return path.contains(u"/."); }

MetadataIndex::Stats MetadataIndex::stats() const { return d->stats(); }
