#include "MetadataIndex.h"

#include "MetadataIndexPrivate.h"
#include "RecentlyUsedList.h"
#include "ScreenCaptureRule.h"
#include "platform/concurrency/BackgroundWork.h"
#include "platform/contenttypes/ContentType.h"
#include "platform/files/FileFacts.h"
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
#include <malloc.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr quint32 kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB
    | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

// Text content: at most this much of a file is read, and the cache of read
// texts stays under its own bound.
constexpr qint64 kMaxTextBytes = 1 << 20;
constexpr qint64 kTextCacheBytes = 32 << 20;
// Side tables hold at most this many entries.
constexpr size_t kMaxSideEntries = 1 << 20;
// Where-froms (download origins) are kept for matching and display within
// fixed bounds, however many files carry them and however long they are:
//   - at most kMaxWhereFromsPerFile values a file (the origin URL, then the
//     referrer);
//   - each cut to at most kMaxWhereFromBytes bytes of UTF-8 (at a character
//     boundary): the scheme, host and start of the path, which is what the
//     library matches download sources against and shows;
//   - all of them together within Options::whereFromsBudget bytes (16 MiB
//     unless set), counting kWhereFromsEntryCost bytes of bookkeeping a file.
// A value that was cut is still matched in full: a predicate that tests it
// reads the file's attributes again. A file past the budget keeps nothing; its
// where-froms are read from the file whenever a predicate tests them.
constexpr int kMaxWhereFromsPerFile = 2;
constexpr qsizetype kMaxWhereFromBytes = 1024;
constexpr qint64 kWhereFromsEntryCost = 96;
// Vector images are parsed whole to learn their size; larger ones are skipped.
constexpr qint64 kMaxVectorImageBytes = 8 << 20;

// The modification time of a path to the nanosecond; -1 when it cannot be read.
qint64 modifiedNs(const QByteArray& path)
{
    const std::optional<FileFacts> f = FileFacts::read(path, FileFacts::followLinks);
    return f ? f->modifiedNs : -1;
}

QByteArrayView lastComponent(QByteArrayView path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash >= 0 ? path.sliced(slash + 1) : path;
}

// `text` cut to at most `max` bytes without splitting a UTF-8 sequence.
QByteArray cutUtf8(const QByteArray& text, qsizetype max)
{
    if (text.size() <= max)
        return text;
    qsizetype end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.left(end);
}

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

// The values of kept where-froms (UTF-8 joined by NUL bytes).
QStringList whereFromsOf(const QByteArray& text)
{
    QStringList out;
    if (text.isEmpty())
        return out;
    for (const QByteArray& v : text.split('\0'))
        out << QString::fromUtf8(v);
    return out;
}

} // namespace

// Lazy attributes while the shared lock is held: only what is already known.
class MetadataIndexPrivate::KnownLazy final : public LazyAttributes {
public:
    KnownLazy(MetadataIndexPrivate& d, uint32_t id, const IndexRecord& r) : m_d(d), m_id(id), m_r(r) {}
    State lastUsedDate(qint64& ms) override
    {
        if (!(m_r.flags & IndexRecord::hasLastUsed))
            return State::absent;
        ms = m_d.m_lastUsed.value(m_id);
        return State::present;
    }
    State whereFroms(QStringList& values) override
    {
        const LazyWord v = m_d.m_lazyState[m_id].load(std::memory_order_acquire);
        if (!(v & MetadataIndexPrivate::whereFromsKnown))
            return State::unknown;
        if (!(v & MetadataIndexPrivate::hasWhereFroms))
            return State::absent;
        std::lock_guard l(m_d.m_sideMutex);
        auto it = m_d.m_whereFromsTable.find(m_id);
        // Not kept, or kept cut short: only the file's own attributes can tell.
        if (it == m_d.m_whereFromsTable.end() || it->second.cut)
            return State::unknown;
        values = whereFromsOf(it->second.text);
        return State::present;
    }
    State textContent(QString& text) override
    {
        if (m_r.type == kNoType || !m_d.m_textTypes[m_r.type])
            return State::absent;
        const LazyWord v = m_d.m_lazyState[m_id].load(std::memory_order_acquire);
        if ((v & MetadataIndexPrivate::textKnown) && !(v & MetadataIndexPrivate::hasText))
            return State::absent; // read before: no text
        std::lock_guard l(m_d.m_sideMutex);
        auto it = m_d.m_textIndex.find(IndexStore::ref(m_id, m_r.generation));
        if (it == m_d.m_textIndex.end() || it->second->modified != m_r.modified || it->second->size != m_r.size)
            return State::unknown;
        if (!it->second->text)
            return State::absent;
        text = *it->second->text;
        return State::present;
    }
    State pixelSize(int& w, int& h) override
    {
        const LazyWord v = m_d.m_lazyState[m_id].load(std::memory_order_acquire);
        if (!(v & MetadataIndexPrivate::hasPixel))
            return State::absent;
        std::lock_guard l(m_d.m_sideMutex);
        auto it = m_d.m_pixelTable.find(m_id);
        if (it == m_d.m_pixelTable.end())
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
class MetadataIndexPrivate::ReadingLazy final : public LazyAttributes {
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
    // Hands memory freed by a burst of work back to the system once things
    // have been quiet for a while (see m_trimTimer).
    void scheduleTrim();

private:
    void readEvents();
    void scheduleProcessing();
    void processBatch();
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

void IndexWorker::init()
{
    m_processTimer = new QTimer(this);
    m_processTimer->setSingleShot(true);
    connect(m_processTimer, &QTimer::timeout, this, [this] { processBatch(); });
    m_recheckTimer = new QTimer(this);
    m_recheckTimer->setInterval(std::max(10, m_d.m_options.recheckIntervalMs));
    connect(m_recheckTimer, &QTimer::timeout, this, [this] { recheck(); });
    m_trimTimer = new QTimer(this);
    m_trimTimer->setSingleShot(true);
    m_trimTimer->setInterval(3000);
    connect(m_trimTimer, &QTimer::timeout, this, [] {
#ifdef __GLIBC__
        ::malloc_trim(0);
#endif
    });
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
        if (!m_d.m_walker->isBusy())
            finishChanges();
    });
    if (m_d.m_inotifyFd >= 0) {
        m_notifier = new QSocketNotifier(m_d.m_inotifyFd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
        watchRecentlyUsed();
    }
    reloadRecentlyUsed();
    updateRecheckTimer();
}

void IndexWorker::watchRecentlyUsed()
{
    if (m_recentWatch >= 0)
        ::inotify_rm_watch(m_d.m_inotifyFd, m_recentWatch);
    m_recentWatch = -1;
    // One watch beyond the budget, for the recently-used list's folder.
    QString dir = QFileInfo(m_d.m_recentlyUsedPath).absolutePath();
    m_recentWatchIsFolder = true;
    while (true) {
        const quint32 mask = m_recentWatchIsFolder
            ? (IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF)
            : (IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF);
        m_recentWatch = ::inotify_add_watch(m_d.m_inotifyFd, QFile::encodeName(dir).constData(), mask | IN_ONLYDIR);
        if (m_recentWatch >= 0 || (errno != ENOENT && errno != ENOTDIR))
            return;
        const QString parent = QFileInfo(dir).absolutePath();
        if (parent == dir)
            return;
        dir = parent;
        m_recentWatchIsFolder = false;
    }
}

void IndexWorker::updateRecheckTimer()
{
    bool needed = m_recentWatch < 0;
    if (!needed) {
        std::shared_lock l(m_d.m_lock);
        const IndexStore& store = m_d.m_store;
        // (A missing scope is looked for when it is asked for again, not by
        // the re-check.)
        for (uint32_t f = 0; f < store.folderSlots() && !needed; ++f) {
            const IndexFolder& folder = store.folder(f);
            needed = folder.isLive() && folder.watch < 0 && (folder.flags & IndexFolder::listed)
                && !(folder.flags & IndexFolder::missing);
        }
    }
    if (!needed)
        m_recheckTimer->stop();
    else if (!m_recheckTimer->isActive())
        m_recheckTimer->start();
    m_d.m_rechecking.store(needed, std::memory_order_relaxed);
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
    delete m_trimTimer;
    m_trimTimer = nullptr;
}

void IndexWorker::scheduleTrim()
{
    if (m_trimTimer)
        m_trimTimer->start();
}

void IndexWorker::requestScopes(int requestId, const QList<QByteArray>& paths)
{
    std::vector<IndexWalker::Job> jobs;
    {
        std::unique_lock l(m_d.m_lock);
        IndexStore& store = m_d.m_store;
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
                    jobs.push_back(IndexWalker::Job{covering, f.generation, store.roots().value(covering), 0, {}});
                }
                continue;
            }
            const uint32_t root = store.addRoot(path);
            // A scope that is itself a screenshot folder holds screen captures too.
            if (ScreenCaptureRule::isCaptureFolderName(lastComponent(path)))
                store.folder(root).flags |= IndexFolder::captureFolder;
            jobs.push_back(IndexWalker::Job{root, store.folder(root).generation, path, 0, {}});
        }
    }
    m_d.m_walker->enqueue(std::move(jobs));
    if (m_d.m_walker->isBusy())
        m_waiting.push_back(requestId);
    else
        m_d.completeRequests({requestId});
}

void IndexWorker::walkFinished()
{
    if (m_d.m_walker->isBusy())
        return;
    IndexWalker::Harvest h = m_d.m_walker->take();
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
        std::unique_lock l(m_d.m_lock);
        m_d.m_store.compactNamesIfWorthwhile();
    }
    if (m_afterWalk || !m_dirty.isEmpty() || !m_relist.isEmpty() || !m_rootChecks.isEmpty() || !m_lostWatches.isEmpty()
        || m_fullRelist) {
        m_afterWalk = false;
        m_processTimer->start(0);
    }
    updateRecheckTimer();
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
        const ssize_t n = ::read(m_d.m_inotifyFd, buffer, sizeof buffer);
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
                if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED) || !m_recentWatchIsFolder) {
                    // The folder went, or a folder on the way to it appeared:
                    // the watch moves to where it now can be, and the list is
                    // read again (it may have come or gone with it).
                    watchRecentlyUsed();
                    updateRecheckTimer();
                    m_recentTimer->start();
                } else if (ev->len
                           && QByteArray(ev->name) == QFile::encodeName(QFileInfo(m_d.m_recentlyUsedPath).fileName())) {
                    m_recentTimer->start();
                }
                continue;
            }
            std::pair<uint32_t, uint32_t> target;
            {
                std::lock_guard l(m_d.m_watchMutex);
                auto it = m_d.m_watchToFolder.constFind(ev->wd);
                if (it == m_d.m_watchToFolder.constEnd())
                    continue;
                target = *it;
                if (ev->mask & IN_IGNORED) {
                    m_d.m_watchToFolder.erase(it);
                    m_d.m_watchCount.fetch_sub(1);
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
    if (m_d.m_walker->isBusy()) {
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
        IndexEntry entry;
    };
    std::vector<Op> ops;
    IndexStore& store = m_d.m_store;
    {
        std::shared_lock l(m_d.m_lock);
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
            for (const QByteArray& name : it.value()) {
                // A name that is not valid UTF-8 is never indexed (as in the
                // crawl, FolderReader): it has no record to add or remove.
                if (!FileNames::isValidUtf8(name))
                    continue;
                ops.push_back(Op{folder, generation, base, name, depth, false, {}});
            }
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
        // The same reading as the crawl's: a link counts as the regular file
        // it points to, and only files and folders count.
        std::optional<FileFacts> facts = FileFacts::read(path, FileFacts::noAutomount);
        if (facts && facts->isSymlink()) {
            facts = FileFacts::read(path, FileFacts::noAutomount | FileFacts::followLinks);
            if (facts && !facts->isRegular())
                facts.reset();
        }
        if (!facts || (!facts->isRegular() && !facts->isFolder()))
            continue;
        op.exists = true;
        op.entry = IndexEntry::of(*facts, op.name, op.folder);
    }

    std::vector<IndexWalker::Job> jobs;
    IndexRemoval removal;
    std::vector<uint32_t> added;
    {
        std::unique_lock l(m_d.m_lock);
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
            bool changed = false;
            const uint32_t before = store.findChild(op.folder, op.name, op.entry.hash);
            const uint32_t rec = m_d.applyEntry(op.folder, op.folderPath, op.depth, op.entry, op.name, true, 0, 0, false,
                                                removal, jobs, changed);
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
            if (!op.entry.isFolder)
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
                jobs.push_back(IndexWalker::Job{f, folder.generation, path, 0, {}});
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
            const std::optional<FileFacts> facts = FileFacts::read(path, FileFacts::followLinks | FileFacts::noAutomount);
            const bool exists = facts && facts->isFolder();
            if (exists && facts->inode == folder.inode && facts->device == folder.device && folder.watch >= 0)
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
                jobs.push_back(IndexWalker::Job{f, folder.generation, path, 0, {}});
            else
                folder.flags |= IndexFolder::missing;
        }
        if (!m_d.m_recentlyUsed.isEmpty()) {
            for (uint32_t id : added) {
                IndexRecord& r = store.record(id);
                if (!r.isLive())
                    continue;
                auto it = m_d.m_recentlyUsed.constFind(store.recordPath(id));
                if (it != m_d.m_recentlyUsed.constEnd()) {
                    m_d.m_lastUsed.insert(id, *it);
                    r.flags |= IndexRecord::hasLastUsed;
                }
            }
        }
        m_changedRecords.insert(m_changedRecords.end(), removal.records.begin(), removal.records.end());
        m_changedFolders.insert(m_changedFolders.end(), removal.folders.begin(), removal.folders.end());
        m_d.forget(removal);
        m_d.m_changeCounter.fetch_add(1, std::memory_order_release);
    }
    m_d.removeWatches(removal.watches);
    m_d.m_walker->enqueue(std::move(jobs));
    if (!m_d.m_walker->isBusy())
        finishChanges();
    updateRecheckTimer();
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
        std::shared_lock l(m_d.m_lock);
        const IndexStore& store = m_d.m_store;
        for (uint32_t f = 0; f < store.folderSlots(); ++f) {
            const IndexFolder& folder = store.folder(f);
            if (!folder.isLive() || folder.watch >= 0 || !(folder.flags & IndexFolder::listed))
                continue;
            candidates.push_back(Candidate{f, folder.generation, store.folderPath(f), folder.modifiedNs});
        }
    }
    bool any = false;
    const bool roomForWatches = m_d.m_watchCount.load() < m_d.m_watchBudget.load();
    for (const Candidate& c : candidates) {
        const std::optional<FileFacts> facts =
            c.path.isEmpty() ? std::nullopt : FileFacts::read(c.path, FileFacts::followLinks | FileFacts::noAutomount);
        if (!facts)
            continue;
        // A folder whose entries changed is listed again; so is any folder
        // while watches are free again, so that it gets one.
        if (facts->modifiedNs != c.modifiedNs || roomForWatches) {
            m_relist.insert(IndexStore::ref(c.folder, c.generation));
            any = true;
        }
    }
    if (m_recentWatch < 0) {
        const qint64 recentModified = modifiedNs(QFile::encodeName(m_d.m_recentlyUsedPath));
        if (recentModified != m_recentModified)
            m_recentTimer->start();
    }
    if (any)
        scheduleProcessing();
    else
        updateRecheckTimer();
}

void IndexWorker::reloadRecentlyUsed()
{
    m_recentModified = modifiedNs(QFile::encodeName(m_d.m_recentlyUsedPath));
    QHash<QByteArray, qint64> list = RecentlyUsedList::read(m_d.m_recentlyUsedPath);
    std::unique_lock l(m_d.m_lock);
    m_d.m_recentlyUsed = std::move(list);
}

void IndexWorker::resolveRecentlyUsed(std::vector<quint64>& records, std::vector<uint32_t>& folders)
{
    std::unique_lock l(m_d.m_lock);
    IndexStore& store = m_d.m_store;
    QHash<uint32_t, qint64> fresh;
    for (auto it = m_d.m_recentlyUsed.cbegin(); it != m_d.m_recentlyUsed.cend(); ++it) {
        const IndexStore::Resolved r = store.resolve(it.key());
        if (r.record != kNoIndex)
            fresh.insert(r.record, it.value());
    }
    auto note = [&](uint32_t id) {
        const IndexRecord& r = store.record(id);
        records.push_back(IndexStore::ref(id, r.generation));
        folders.push_back(r.dir);
    };
    for (auto it = m_d.m_lastUsed.cbegin(); it != m_d.m_lastUsed.cend(); ++it) {
        if (!fresh.contains(it.key()) && store.record(it.key()).isLive()) {
            store.record(it.key()).flags &= quint8(~IndexRecord::hasLastUsed);
            note(it.key());
        }
    }
    for (auto it = fresh.cbegin(); it != fresh.cend(); ++it) {
        auto old = m_d.m_lastUsed.constFind(it.key());
        if (old == m_d.m_lastUsed.constEnd() || *old != it.value()) {
            store.record(it.key()).flags |= IndexRecord::hasLastUsed;
            note(it.key());
        }
    }
    m_d.m_lastUsed = std::move(fresh);
    if (!records.empty())
        m_d.m_changeCounter.fetch_add(1, std::memory_order_release);
}

// ---------------------------------------------------------------------------

MetadataIndexPrivate::MetadataIndexPrivate(const MetadataIndex::Options& o) : m_options(o)
{
    m_noise.store(std::make_shared<const MetadataIndex::NoiseRule>(&MetadataIndex::isHiddenPath));
    m_recentlyUsedPath = o.recentlyUsedPath.isEmpty() ? RecentlyUsedList::defaultPath() : o.recentlyUsedPath;
    m_watchBudget.store(o.watchBudget >= 0 ? o.watchBudget : systemWatchLimit() / 4);
    m_batchingOverride.store(o.notificationBatchingInterval);

    const int types = ContentType::count();
    m_imageTypes.assign(size_t(types), false);
    m_textTypes.assign(size_t(types), false);
    for (int i = 0; i < types; ++i) {
        const ContentType t = *ContentType::fromIndex(i);
        m_imageTypes[size_t(i)] = t.conformsTo(ContentType::image());
        m_textTypes[size_t(i)] = t.conformsTo(u"public.text") && !t.conformsTo(ContentType::rtf());
    }

    m_inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);

    int threads = o.walkerThreads > 0 ? o.walkerThreads : std::min(8, std::max(2, QThread::idealThreadCount()));
    m_walker = new IndexWalker(*this, threads, [this] {
        QMetaObject::invokeMethod(m_worker, [w = m_worker] { w->walkFinished(); }, Qt::QueuedConnection);
    });
    m_workerThread = new QThread;
    m_workerThread->setObjectName(QStringLiteral("metadata index"));
    m_worker = new IndexWorker(*this);
    m_worker->moveToThread(m_workerThread);
    m_workerThread->start();
    QMetaObject::invokeMethod(m_worker, [w = m_worker] { w->init(); }, Qt::QueuedConnection);
    // The background reader starts with the first reads (queueAttributeReads).
}

MetadataIndexPrivate::~MetadataIndexPrivate()
{
    shutdown();
    delete m_walker;
    delete m_workerThread;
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
    m_walker->stop();
    if (m_workerThread->isRunning()) {
        QMetaObject::invokeMethod(m_worker, [w = m_worker] { w->teardown(); }, Qt::BlockingQueuedConnection);
        m_workerThread->quit();
        m_workerThread->wait();
    }
    delete m_worker; // its thread has ended and it holds no timers any more
    m_worker = nullptr;
    if (m_inotifyFd >= 0)
        ::close(m_inotifyFd);
    m_inotifyFd = -1;
}

int MetadataIndexPrivate::addListener(QObject* context, ChangeListener listener)
{
    std::lock_guard l(m_listenersMutex);
    const int id = m_nextId++;
    m_listeners.emplace(id, Listener{context, std::move(listener)});
    return id;
}

void MetadataIndexPrivate::removeListener(int id)
{
    std::lock_guard l(m_listenersMutex);
    m_listeners.erase(id);
}

void MetadataIndexPrivate::publish(std::shared_ptr<const MetadataChangeSet> changes)
{
    if (m_worker)
        QMetaObject::invokeMethod(m_worker, [w = m_worker] { w->scheduleTrim(); }, Qt::QueuedConnection);
    std::lock_guard l(m_listenersMutex);
    for (auto& [id, listener] : m_listeners) {
        QMetaObject::invokeMethod(
            listener.context, [fn = listener.fn, changes] { fn(changes); }, Qt::QueuedConnection);
    }
}

int MetadataIndexPrivate::requestScopes(const QList<QByteArray>& paths, QObject* context, std::function<void()> ready)
{
    int id;
    {
        std::lock_guard l(m_listenersMutex);
        id = m_nextId++;
        m_requests.emplace(id, Request{context, std::move(ready)});
    }
    if (!m_worker)
        return id;
    QMetaObject::invokeMethod(m_worker, [w = m_worker, id, paths] { w->requestScopes(id, paths); }, Qt::QueuedConnection);
    return id;
}

void MetadataIndexPrivate::cancelRequest(int id)
{
    std::lock_guard l(m_listenersMutex);
    m_requests.erase(id);
}

void MetadataIndexPrivate::completeRequests(const std::vector<int>& ids)
{
    std::lock_guard l(m_listenersMutex);
    for (int id : ids) {
        auto it = m_requests.find(id);
        if (it == m_requests.end())
            continue;
        QMetaObject::invokeMethod(it->second.context, std::move(it->second.ready), Qt::QueuedConnection);
        m_requests.erase(it);
    }
}

MetadataIndexPrivate::ListingStart MetadataIndexPrivate::beginListing(IndexWalker::Listing& listing)
{
    const IndexWalker::Job& job = listing.job;
    std::unique_lock l(m_lock);
    if (job.folder >= m_store.folderSlots())
        return ListingStart::gone;
    IndexFolder& f = m_store.folder(job.folder);
    if (!f.isLive() || f.generation != job.generation)
        return ListingStart::gone;
    if (f.flags & IndexFolder::walking)
        return ListingStart::busy;
    f.flags |= IndexFolder::walking;
    listing.isRoot = f.flags & IndexFolder::root;
    listing.fresh = f.firstChild == kNoIndex && !(f.flags & IndexFolder::listed);
    listing.wantedWatch = f.watch < 0;
    const QByteArray prefix = job.path.endsWith('/') ? job.path : job.path + '/';
    for (auto it = m_store.roots().cbegin(); it != m_store.roots().cend(); ++it)
        if (it.key() != job.folder && it.value().startsWith(prefix))
            listing.mayHoldRoots = true;
    return ListingStart::ready;
}

void MetadataIndexPrivate::listingFailed(IndexWalker::Listing& listing, int error)
{
    const IndexWalker::Job& job = listing.job;
    bool keptWatch = false;
    {
        std::unique_lock l(m_lock);
        if (job.folder < m_store.folderSlots()) {
            IndexFolder& f = m_store.folder(job.folder);
            if (f.isLive() && f.generation == job.generation) {
                if (error == EACCES || error == EPERM)
                    f.flags |= IndexFolder::unreadable;
                else if (listing.isRoot)
                    f.flags |= IndexFolder::missing;
                if (listing.watch >= 0 && f.watch < 0) {
                    f.watch = listing.watch;
                    keptWatch = true;
                } else if (listing.wantedWatch && listing.watch < 0) {
                    f.flags |= IndexFolder::polled;
                }
                f.flags |= IndexFolder::listed;
                f.flags &= ~quint32(IndexFolder::walking);
            }
        }
    }
    if (listing.watch >= 0 && !keptWatch)
        removeWatches({listing.watch});
    listing.watch = -1;
}

void MetadataIndexPrivate::applyListings(IndexWalker::Listing* listings, size_t count, bool final,
                                         std::vector<IndexWalker::Job>& children, IndexWalker::Harvest& harvest)
{
    IndexRemoval removal;
    {
        std::unique_lock l(m_lock);
        for (size_t i = 0; i < count; ++i)
            applyListingLocked(listings[i], final, children, removal, harvest);
        if (!removal.recordIds.empty())
            forget(removal);
        if (!harvest.records.empty())
            m_changeCounter.fetch_add(1, std::memory_order_release);
    }
    if (!removal.watches.empty())
        removeWatches(removal.watches);
}

void MetadataIndexPrivate::applyListingLocked(IndexWalker::Listing& listing, bool final,
                                              std::vector<IndexWalker::Job>& children, IndexRemoval& removal,
                                              IndexWalker::Harvest& harvest)
{
    const IndexWalker::Job& job = listing.job;
    const bool alive = job.folder < m_store.folderSlots() && m_store.folder(job.folder).isLive()
        && m_store.folder(job.folder).generation == job.generation;
    if (!alive) {
        // The folder went away meanwhile; so does the watch taken for it.
        if (listing.watch >= 0)
            removal.watches.push_back(listing.watch);
        listing.watch = -1;
        listing.wantedWatch = false;
        listing.entries.clear();
        listing.names.clear();
        return;
    }
    if (listing.wantedWatch) {
        IndexFolder& f = m_store.folder(job.folder);
        if (listing.watch >= 0 && f.watch < 0) {
            f.watch = listing.watch;
            f.flags &= ~quint32(IndexFolder::polled);
        } else if (listing.watch >= 0) {
            removal.watches.push_back(listing.watch);
        } else {
            f.flags |= IndexFolder::polled;
        }
        listing.watch = -1; // recorded
        listing.wantedWatch = false;
    }
    const size_t removedBefore = removal.records.size();
    bool touched = false;
    for (const IndexEntry& e : listing.entries) {
        bool changed = false;
        const uint32_t rec = applyEntry(job.folder, job.path, job.depth, e, listing.name(e), listing.mayHoldRoots,
                                        listing.selfInode, listing.selfDevice, listing.fresh, removal, children, changed);
        if (rec == kNoIndex)
            continue;
        IndexRecord& r = m_store.record(rec);
        r.flags |= IndexRecord::seen;
        if (changed) {
            touched = true;
            const quint64 ref = IndexStore::ref(rec, r.generation);
            harvest.records.push_back(ref);
            if (!e.isFolder)
                harvest.files.push_back(ref);
        }
    }
    listing.entries.clear();
    listing.names.clear();

    if (final) {
        IndexFolder& f = m_store.folder(job.folder);
        uint32_t c = f.firstChild;
        while (c != kNoIndex) {
            IndexRecord& r = m_store.record(c);
            const uint32_t next = r.next;
            if (!(r.flags & IndexRecord::seen) && !listing.listingFailed)
                m_store.removeRecord(c, removal);
            else
                r.flags &= quint8(~IndexRecord::seen);
            c = next;
        }
        IndexFolder& ff = m_store.folder(job.folder);
        ff.flags |= IndexFolder::listed;
        ff.flags &= ~quint32(IndexFolder::unreadable | IndexFolder::missing | IndexFolder::walking);
        if (listing.selfInode) {
            ff.modifiedNs = listing.selfModifiedNs;
            ff.inode = listing.selfInode;
            ff.device = listing.selfDevice;
        }
    }
    if (removal.records.size() > removedBefore) {
        touched = true;
        harvest.records.insert(harvest.records.end(), removal.records.begin() + qsizetype(removedBefore), removal.records.end());
    }
    if (touched)
        harvest.folders.push_back(job.folder);
}

uint32_t MetadataIndexPrivate::applyEntry(uint32_t folder, QByteArrayView folderPath, int depth, const IndexEntry& e,
                                          QByteArrayView name, bool mayHoldRoots, quint64 folderInode,
                                          quint64 folderDevice, bool folderIsNew, IndexRemoval& removal,
                                          std::vector<IndexWalker::Job>& jobs, bool& changed)
{
    auto childPath = [&] {
        QByteArray path(folderPath.data(), folderPath.size());
        if (!path.endsWith('/'))
            path += '/';
        path.append(name.data(), name.size());
        return path;
    };
    quint8 flags = 0;
    if (e.hasBirth)
        flags |= IndexRecord::hasBirthTime;
    if (ScreenCaptureRule::isScreenCapture(name, !e.isFolder && e.type >= 0 && m_imageTypes[size_t(e.type)],
                                           m_store.folder(folder).flags & IndexFolder::captureFolder))
        flags |= IndexRecord::screenCapture;
    const quint8 type = e.type >= 0 ? quint8(e.type) : kNoType;

    uint32_t rec = folderIsNew ? kNoIndex : m_store.findChild(folder, name, e.hash);
    if (rec != kNoIndex) {
        IndexRecord& r = m_store.record(rec);
        if (r.isFolder() != e.isFolder) {
            m_store.removeRecord(rec, removal);
            rec = kNoIndex;
        } else if (e.isFolder) {
            const uint32_t sub = m_store.folderOfRecord(r);
            IndexFolder& sf = m_store.folder(sub);
            if (sf.inode != e.inode || sf.device != e.device) {
                m_store.removeRecord(rec, removal); // another folder now has the name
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
                    jobs.push_back(IndexWalker::Job{sub, sf.generation, childPath(), depth + 1, {}});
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
        for (uint32_t a = folder; a != kNoIndex; a = m_store.folder(a).parent) {
            const IndexFolder& af = m_store.folder(a);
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
    rec = m_store.addRecord(folder, name, fields, e.hash);
    growLazy();
    resetLazy(rec);
    changed = true;
    if (e.isFolder) {
        QByteArray path = childPath();
        uint32_t existingRoot = kNoIndex;
        if (mayHoldRoots) {
            for (auto it = m_store.roots().cbegin(); it != m_store.roots().cend(); ++it)
                if (it.value() == path)
                    existingRoot = it.key();
        }
        if (existingRoot != kNoIndex) {
            // A folder crawled earlier as a scope of its own joins this tree.
            m_store.attachRoot(existingRoot, folder, rec);
        } else {
            const uint32_t sub = m_store.addFolder(folder, rec);
            IndexFolder& sf = m_store.folder(sub);
            sf.inode = e.inode;
            sf.device = e.device;
            if (ScreenCaptureRule::isCaptureFolderName(name))
                sf.flags |= IndexFolder::captureFolder;
            if (depth + 1 < IndexWalker::maxDepth)
                jobs.push_back(IndexWalker::Job{sub, sf.generation, std::move(path), depth + 1, {}});
        }
    }
    return rec;
}

void MetadataIndexPrivate::growLazy()
{
    if (m_lazyState.size() < m_store.recordSlots())
        m_lazyState.resize(m_store.recordSlots());
}

void MetadataIndexPrivate::resetLazy(uint32_t id)
{
    std::atomic<LazyWord>& s = m_lazyState[id];
    const LazyWord v = s.load(std::memory_order_relaxed);
    s.store(LazyWord((v & kLazyVersion) + 0x100), std::memory_order_release);
}

bool MetadataIndexPrivate::setLazyBits(uint32_t id, LazyWord versionSeen, LazyWord bits)
{
    std::atomic<LazyWord>& s = m_lazyState[id];
    LazyWord cur = s.load(std::memory_order_acquire);
    while ((cur & kLazyVersion) == (versionSeen & kLazyVersion)) {
        if (s.compare_exchange_weak(cur, LazyWord(cur | bits), std::memory_order_acq_rel))
            return true;
    }
    return false; // the record changed meanwhile: what was read is stale
}

void MetadataIndexPrivate::forget(const IndexRemoval& removal)
{
    if (removal.recordIds.empty())
        return;
    for (uint32_t id : removal.recordIds) {
        m_lastUsed.remove(id);
        if (id < m_lazyState.size())
            resetLazy(id);
    }
    std::lock_guard l(m_sideMutex);
    for (uint32_t id : removal.recordIds) {
        if (auto it = m_whereFromsTable.find(id); it != m_whereFromsTable.end()) {
            m_whereFromsBytes -= qint64(it->second.text.capacity()) + kWhereFromsEntryCost;
            m_whereFromsTable.erase(it);
        }
        m_pixelTable.erase(id);
    }
    for (quint64 ref : removal.records) {
        if (auto it = m_textIndex.find(ref); it != m_textIndex.end()) {
            m_textBytes -= it->second->text ? it->second->text->size() * 2 : 0;
            m_textLru.erase(it->second);
            m_textIndex.erase(it);
        }
    }
}

int MetadataIndexPrivate::addWatch(const QByteArray& path, uint32_t folder, uint32_t generation, bool followLink)
{
    if (m_inotifyFd < 0)
        return -1;
    if (m_watchCount.fetch_add(1) >= m_watchBudget.load()) {
        m_watchCount.fetch_sub(1);
        return -1;
    }
    const int wd = ::inotify_add_watch(m_inotifyFd, path.constData(), kWatchMask | (followLink ? 0 : IN_DONT_FOLLOW));
    if (wd < 0) {
        const int err = errno;
        m_watchCount.fetch_sub(1);
        if (err == ENOSPC) // the system limit is reached: stop asking
            m_watchBudget.store(std::min(m_watchBudget.load(), m_watchCount.load()));
        return -1;
    }
    std::lock_guard l(m_watchMutex);
    auto it = m_watchToFolder.find(wd);
    if (it != m_watchToFolder.end()) {
        // The same folder reached twice (a second scope over it, a bind mount):
        // the watch stays with its first folder.
        m_watchCount.fetch_sub(1);
        return -1;
    }
    m_watchToFolder.insert(wd, {folder, generation});
    return wd;
}

void MetadataIndexPrivate::removeWatches(const std::vector<qint32>& watches)
{
    for (qint32 wd : watches) {
        bool mine = false;
        {
            std::lock_guard l(m_watchMutex);
            mine = m_watchToFolder.remove(wd) > 0;
        }
        if (mine) {
            m_watchCount.fetch_sub(1);
            if (m_inotifyFd >= 0)
                ::inotify_rm_watch(m_inotifyFd, wd);
        }
    }
}

std::vector<MetadataIndexPrivate::Match> MetadataIndexPrivate::evaluate(const CompiledPredicate& predicate,
                                                                        const QList<QByteArray>& scopes,
                                                                        std::vector<quint64>* deferred)
{
    std::vector<Match> matches;
    std::vector<quint64> pending;
    {
        std::shared_lock l(m_lock);
        ScopeMap scope(m_store, scopes);
        if (!scope.any())
            return matches;
        const uint32_t recordCount = m_store.recordSlots();
        for (uint32_t id = 0; id < recordCount; ++id) {
            const IndexRecord& r = m_store.record(id);
            if (!r.isLive() || !scope.contains(r.dir))
                continue;
            KnownLazy lazy(*this, id, r);
            switch (predicate.evaluate(factsOf(m_store, r), lazy)) {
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
    if (deferred) {
        *deferred = std::move(pending);
        return matches;
    }
    resolve(predicate, pending.data(), pending.size(), matches);
    return matches;
}

void MetadataIndexPrivate::resolve(const CompiledPredicate& predicate, const quint64* refs, size_t count,
                                   std::vector<Match>& matches)
{
    // Records whose answer needs file reads are decided outside the m_lock.
    for (size_t i = 0; i < count; ++i) {
        const std::optional<MetadataRecordSnapshot> s = snapshot(refs[i], true);
        if (!s)
            continue;
        ReadingLazy lazy(*this, *s);
        if (predicate.evaluate(factsOf(*s), lazy) == CompiledPredicate::Tri::yes)
            matches.push_back(Match{s->modified, refs[i]});
    }
}

bool MetadataIndexPrivate::touches(const MetadataChangeSet& changes, const QList<QByteArray>& scopes)
{
    std::shared_lock l(m_lock);
    ScopeMap scope(m_store, scopes);
    if (!scope.any())
        return false;
    for (uint32_t f : changes.folders)
        if (f < m_store.folderSlots() && m_store.folder(f).isLive() && scope.contains(f))
            return true;
    return false;
}

void MetadataIndexPrivate::fillSnapshot(uint32_t id, const IndexRecord& r, MetadataRecordSnapshot& s,
                                        bool withRawName) const
{
    s.ref = IndexStore::ref(id, r.generation);
    const QByteArrayView name = m_store.name(r);
    s.name = QString::fromUtf8(name);
    const QString& base = m_store.folderText(r.dir);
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
        s.lastUsed = m_lastUsed.value(id);
    s.type = r.type == kNoType ? -1 : int(r.type);
    s.isScreenCapture = r.flags & IndexRecord::screenCapture;
    const LazyWord lazy = m_lazyState[id].load(std::memory_order_acquire);
    if ((lazy & whereFromsKnown) && !(lazy & hasWhereFroms))
        s.whereFroms = QStringList();
    if (lazy & (hasWhereFroms | hasPixel)) {
        std::lock_guard side(m_sideMutex);
        if (lazy & hasWhereFroms) {
            auto it = m_whereFromsTable.find(id);
            if (it != m_whereFromsTable.end())
                s.whereFroms = whereFromsOf(it->second.text); // as kept: perhaps cut short
        }
        if (lazy & hasPixel) {
            auto it = m_pixelTable.find(id);
            if (it != m_pixelTable.end())
                s.pixelSize = it->second;
        }
    }
}

std::optional<MetadataRecordSnapshot> MetadataIndexPrivate::snapshot(quint64 ref, bool withRawName)
{
    std::shared_lock l(m_lock);
    const IndexRecord* r = m_store.recordFor(ref);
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
    std::shared_lock l(m_lock);
    for (size_t i = 0; i < count; ++i) {
        const IndexRecord* r = m_store.recordFor(refs[i]);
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
    std::shared_lock l(m_lock);
    if (!m_store.recordFor(ref))
        return {};
    return m_store.recordPath(IndexStore::refId(ref));
}

QStringList MetadataIndexPrivate::whereFroms(const MetadataRecordSnapshot& s)
{
    const uint32_t id = IndexStore::refId(s.ref);
    LazyWord seen = 0;
    {
        std::shared_lock l(m_lock);
        if (!m_store.recordFor(s.ref))
            return {};
        seen = m_lazyState[id].load(std::memory_order_acquire);
        if (seen & whereFromsKnown) {
            if (!(seen & hasWhereFroms))
                return {};
            std::lock_guard side(m_sideMutex);
            auto it = m_whereFromsTable.find(id);
            if (it != m_whereFromsTable.end() && !it->second.cut)
                return whereFromsOf(it->second.text);
        }
    }
    // Not read yet, not kept, or kept cut short: the file's own, in full.
    const QStringList values = ExtendedAttributes::whereFromsEncoded(encodedPath(s.ref));
    std::shared_lock l(m_lock);
    if (!m_store.recordFor(s.ref))
        return values;
    setLazyBits(id, seen, keepWhereFroms(id, values));
    return values;
}

LazyWord MetadataIndexPrivate::keepWhereFroms(uint32_t id, const QStringList& values)
{
    KeptWhereFroms kept;
    int count = 0;
    for (const QString& v : values) {
        if (count == kMaxWhereFromsPerFile) {
            kept.cut = true;
            break;
        }
        QByteArray utf8 = v.toUtf8();
        // NUL bytes separate the values: one inside a value (no URL holds one) ends it.
        if (const qsizetype nul = utf8.indexOf('\0'); nul >= 0) {
            utf8.truncate(nul);
            kept.cut = true;
        }
        if (utf8.size() > kMaxWhereFromBytes) {
            utf8 = cutUtf8(utf8, kMaxWhereFromBytes);
            kept.cut = true;
        }
        if (utf8.isEmpty())
            continue;
        if (!kept.text.isEmpty())
            kept.text += '\0';
        kept.text += utf8;
        ++count;
    }
    kept.text.squeeze();
    const auto cost = [](const KeptWhereFroms& k) { return qint64(k.text.capacity()) + kWhereFromsEntryCost; };
    std::lock_guard side(m_sideMutex);
    // What was kept of the file before goes first, whatever comes now.
    if (auto it = m_whereFromsTable.find(id); it != m_whereFromsTable.end()) {
        m_whereFromsBytes -= cost(it->second);
        m_whereFromsTable.erase(it);
    }
    if (values.isEmpty())
        return whereFromsKnown;
    if (m_whereFromsBytes + cost(kept) <= m_options.whereFromsBudget && m_whereFromsTable.size() < kMaxSideEntries) {
        m_whereFromsBytes += cost(kept);
        m_whereFromsTable.emplace(id, std::move(kept));
    }
    // Known to have some, kept or not (a predicate reads what is not kept).
    return LazyWord(whereFromsKnown | hasWhereFroms);
}

std::optional<QString> MetadataIndexPrivate::readText(const QByteArray& encodedPath)
{
    QFile file(QFile::decodeName(encodedPath));
    if (encodedPath.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A NUL byte near the start means a binary file under a text name: the
    // start is read first, so that such a file costs one small read.
    constexpr qint64 kHead = 8192;
    QByteArray bytes = file.read(kHead);
    if (bytes.contains('\0'))
        return std::nullopt;
    if (bytes.size() == kHead)
        bytes += file.read(kMaxTextBytes - kHead);
    QString t = QString::fromUtf8(bytes);
    if (t.startsWith(QChar(0xFEFF)))
        t.remove(0, 1);
    return t;
}

void MetadataIndexPrivate::keepText(quint64 ref, qint64 modified, qint64 size, LazyWord seen,
                                    const std::optional<QString>& text)
{
    {
        std::shared_lock l(m_lock);
        if (!m_store.recordFor(ref))
            return;
        setLazyBits(IndexStore::refId(ref), seen, LazyWord(textKnown | (text ? hasText : 0)));
    }
    // Only texts take room in the cache: a file without one is told by its bits.
    const qint64 cost = text ? text->size() * 2 : 0;
    if (!text || cost > kTextCacheBytes / 4)
        return;
    std::lock_guard side(m_sideMutex);
    if (m_textIndex.count(ref))
        return;
    m_textLru.push_front(TextEntry{ref, modified, size, text});
    m_textIndex.emplace(ref, m_textLru.begin());
    m_textBytes += cost;
    while (m_textBytes > kTextCacheBytes && !m_textLru.empty()) {
        TextEntry& last = m_textLru.back();
        m_textBytes -= last.text ? last.text->size() * 2 : 0;
        m_textIndex.erase(last.ref);
        m_textLru.pop_back();
    }
}

std::optional<QString> MetadataIndexPrivate::textContent(const MetadataRecordSnapshot& s)
{
    if (s.type < 0 || !m_textTypes[size_t(s.type)] || s.isFolder)
        return std::nullopt;
    LazyWord seen = 0;
    {
        std::shared_lock l(m_lock);
        if (!m_store.recordFor(s.ref))
            return std::nullopt;
        seen = m_lazyState[IndexStore::refId(s.ref)].load(std::memory_order_acquire);
    }
    if ((seen & textKnown) && !(seen & hasText))
        return std::nullopt;
    {
        std::lock_guard side(m_sideMutex);
        auto it = m_textIndex.find(s.ref);
        if (it != m_textIndex.end()) {
            if (it->second->modified == s.modified && it->second->size == s.size) {
                m_textLru.splice(m_textLru.begin(), m_textLru, it->second);
                return it->second->text;
            }
            m_textBytes -= it->second->text ? it->second->text->size() * 2 : 0;
            m_textLru.erase(it->second);
            m_textIndex.erase(it);
        }
    }
    std::optional<QString> text = readText(encodedPath(s.ref));
    keepText(s.ref, s.modified, s.size, seen, text);
    return text;
}

void MetadataIndexPrivate::queueAttributeReads(std::vector<quint64> refs)
{
    if (refs.empty())
        return;
    {
        std::lock_guard l(m_readerMutex);
        m_readerQueue.insert(m_readerQueue.end(), refs.begin(), refs.end());
        // The reader runs while there is something to read.
        if (!m_readerRunning && !m_stopping) {
            if (m_readerThread.joinable())
                m_readerThread.join(); // it ended idle and takes no lock any more
            m_readerThread = std::thread([this] { attributeLoop(); });
            m_readerRunning = true;
        }
    }
    m_readerWake.notify_all();
}

void MetadataIndexPrivate::attributeLoop()
{
    // Background work: where-froms and image headers are read at the lowest
    // priority, and what they find reaches queries as a change.
    ::setpriority(PRIO_PROCESS, pid_t(::syscall(SYS_gettid)), 19);
    pthread_setname_np(pthread_self(), "index-attrs");
    const std::optional<ContentType> svg = ContentType::fromIdentifier(u"public.svg-image");
    const int svgType = svg ? svg->index() : -1;
    std::vector<quint64> touchedRecords;
    std::vector<uint32_t> touchedFolders;
    QElapsedTimer sincePublish;
    sincePublish.start();
    bool readSome = false;
    auto publishTouched = [&] {
        if (touchedRecords.empty())
            return;
        m_changeCounter.fetch_add(1, std::memory_order_release);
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
                if (std::exchange(readSome, false) && m_worker) // what the reads took goes back once idle
                    QMetaObject::invokeMethod(m_worker, [w = m_worker] { w->scheduleTrim(); }, Qt::QueuedConnection);
                l.lock();
                if (!m_readerWake.wait_for(l, Background::idleExpiry(),
                                           [this] { return m_stopping || !m_readerQueue.empty(); })) {
                    m_readerRunning = false; // idle: the next reads start a reader again
                    return;
                }
                if (m_stopping)
                    return;
                // Let the crawl's own work and the first gathers go first.
                m_readerWake.wait_for(l, std::chrono::milliseconds(500), [this] { return m_stopping; });
            }
            if (m_stopping)
                return;
            readSome = true;
            const size_t n = std::min<size_t>(m_readerQueue.size(), 256);
            batch.assign(m_readerQueue.end() - qsizetype(n), m_readerQueue.end());
            m_readerQueue.resize(m_readerQueue.size() - n);
        }
        for (quint64 ref : batch) {
            QByteArray path;
            LazyWord seen = 0;
            bool wantOrigins = false, wantPixels = false, wantText = false;
            qint64 modified = 0, fileSize = 0;
            {
                std::shared_lock l(m_lock);
                const IndexRecord* r = m_store.recordFor(ref);
                if (!r || r->isFolder())
                    continue;
                seen = m_lazyState[IndexStore::refId(ref)].load(std::memory_order_acquire);
                wantOrigins = !(seen & whereFromsKnown);
                wantPixels = !(seen & pixelKnown) && r->type != kNoType && m_imageTypes[r->type]
                    && !(int(r->type) == svgType && r->size > kMaxVectorImageBytes);
                // Text is read ahead too, so that a search over it finds it known.
                wantText = !(seen & textKnown) && r->type != kNoType && m_textTypes[r->type];
                if (!wantOrigins && !wantPixels && !wantText)
                    continue;
                path = m_store.recordPath(IndexStore::refId(ref));
                modified = r->modified;
                fileSize = r->size;
            }
            if (wantText)
                keepText(ref, modified, fileSize, seen, readText(path));
            if (!wantOrigins && !wantPixels)
                continue;
            QStringList origins;
            if (wantOrigins)
                origins = ExtendedAttributes::whereFromsEncoded(path);
            QSize size;
            if (wantPixels)
                size = QImageReader(QFile::decodeName(path)).size();
            const bool hasSize = size.isValid() && size.width() > 0 && size.height() > 0;

            std::shared_lock l(m_lock);
            const IndexRecord* r = m_store.recordFor(ref);
            if (!r)
                continue;
            const uint32_t id = IndexStore::refId(ref);
            LazyWord bits = 0;
            if (wantOrigins)
                bits |= keepWhereFroms(id, origins);
            {
                std::lock_guard side(m_sideMutex);
                if (wantPixels && (!hasSize || m_pixelTable.size() < kMaxSideEntries)) {
                    if (hasSize)
                        m_pixelTable[id] = {size.width(), size.height()};
                    bits |= LazyWord(pixelKnown | (hasSize ? hasPixel : 0));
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

int MetadataIndexPrivate::batchingInterval(int asked) const
{
    const int imposed = m_batchingOverride.load(std::memory_order_relaxed);
    return imposed >= 0 ? imposed : asked;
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
    std::shared_lock l(m_lock);
    s.files = m_store.liveRecords();
    s.folders = m_store.liveFolders();
    for (uint32_t f = 0; f < m_store.folderSlots(); ++f) {
        const IndexFolder& folder = m_store.folder(f);
        if (!folder.isLive())
            continue;
        if (folder.watch >= 0)
            ++s.watchedFolders;
        else if (folder.flags & IndexFolder::listed)
            ++s.polledFolders;
    }
    size_t bytes = m_store.memoryBytes() + m_lazyState.memoryBytes();
    bytes += size_t(m_lastUsed.capacity()) * 24 + size_t(m_recentlyUsed.capacity()) * 48;
    {
        std::lock_guard side(m_sideMutex);
        bytes += size_t(m_whereFromsBytes) + m_pixelTable.size() * 40 + size_t(m_textBytes) + m_textIndex.size() * 80;
    }
    s.memoryBytes = qint64(bytes);
    s.rechecking = m_rechecking.load(std::memory_order_relaxed);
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

MetadataIndex::MetadataIndex(const Options& m_options) : d(std::make_unique<MetadataIndexPrivate>(m_options)) {}

MetadataIndex::~MetadataIndex() = default;

void MetadataIndex::setNoiseRule(NoiseRule rule) { d->setNoiseRule(std::move(rule)); }

bool MetadataIndex::isNoise(QStringView path) const { return d->isNoise(path); }

MetadataIndex::NoiseRule MetadataIndex::noiseRule() const
{
    const std::shared_ptr<const NoiseRule> rule = d->noiseRule();
    return rule ? *rule : NoiseRule(&MetadataIndex::isHiddenPath);
}

bool MetadataIndex::isHiddenPath(QStringView path)
{
    // A piece that starts with a dot, at any depth: the slashes are few, and
    // looking for them is much cheaper than a two-character search.
    for (qsizetype i = path.indexOf(u'/'); i >= 0 && i + 1 < path.size(); i = path.indexOf(u'/', i + 1)) {
        if (path[i + 1] == u'.')
            return true;
    }
    return false;
}

MetadataIndex::Stats MetadataIndex::stats() const { return d->stats(); }

void MetadataIndex::setNotificationBatchingInterval(int msecs) { d->setBatchingIntervalOverride(msecs); }
