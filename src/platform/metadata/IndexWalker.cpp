#include "IndexWalker.h"

#include "MetadataIndexPrivate.h"
#include "platform/contenttypes/ContentType.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <unordered_map>

namespace {

struct LinuxDirent64 {
    quint64 d_ino;
    qint64 d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

constexpr unsigned kStatMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_BTIME | STATX_CTIME | STATX_INO;
// Entries a thread gathers before it applies them (unless others wait for work).
constexpr size_t kBatchEntries = 4096;

qint64 msecs(const struct statx_timestamp& t) { return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000; }
qint64 nsecs(const struct statx_timestamp& t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; }

// The content type of a name, cached per thread by lower-cased extension: the
// type table answers the same for every name with one extension.
int typeOf(QByteArrayView name, bool isFolder)
{
    thread_local std::unordered_map<std::string, int> cache;
    const qsizetype dot = name.lastIndexOf('.');
    std::string key(1, isFolder ? 'D' : 'F');
    bool cacheable = true;
    if (dot > 0 && dot + 1 < name.size() && name.size() - dot <= 32) {
        for (qsizetype i = dot + 1; i < name.size(); ++i) {
            char c = name[i];
            if (static_cast<unsigned char>(c) >= 0x80) {
                cacheable = false;
                break;
            }
            if (c >= 'A' && c <= 'Z')
                c = char(c + 32);
            key.push_back(c);
        }
    } else if (dot > 0 && dot + 1 < name.size()) {
        cacheable = false; // a very long "extension"
    }
    if (cacheable) {
        auto it = cache.find(key);
        if (it != cache.end())
            return it->second;
    }
    const std::optional<ContentType> t = ContentType::forFileName(QString::fromUtf8(name), isFolder);
    const int index = t ? t->index() : -1;
    if (cacheable && cache.size() < 4096)
        cache.emplace(std::move(key), index);
    return index;
}

} // namespace

struct IndexWalker::Entry {
    uint32_t nameOffset;
    quint16 nameLength;
    bool isFolder;
    bool hasBirth;
    int type;
    qint64 size;
    qint64 modified;
    qint64 added;
    quint64 inode;
    quint64 device;
    size_t hash;
};

struct IndexWalker::Listing {
    Job job;
    std::vector<Entry> entries;
    QByteArray names;
    qint32 watch = -1;
    bool wantedWatch = false;
    bool listingFailed = false;
    bool mayHoldRoots = false;
    bool isRoot = false;
    bool fresh = false; // the folder had no entries yet
    qint64 selfModifiedNs = 0;
    quint64 selfInode = 0;
    quint64 selfDevice = 0;
    QByteArrayView name(const Entry& e) const { return QByteArrayView(names.constData() + e.nameOffset, e.nameLength); }
};

IndexWalker::IndexWalker(MetadataIndexPrivate& d, int threads, std::function<void()> onIdle)
    : m_d(d), m_threadCount(std::max(1, threads)), m_onIdle(std::move(onIdle))
{
}

IndexWalker::~IndexWalker() { stop(); }

void IndexWalker::stop()
{
    {
        std::lock_guard l(m_mutex);
        m_stopping = true;
        m_jobs.clear();
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads)
        if (t.joinable())
            t.join();
    m_threads.clear();
}

void IndexWalker::enqueue(std::vector<Job> jobs)
{
    if (jobs.empty())
        return;
    {
        std::lock_guard l(m_mutex);
        if (m_stopping)
            return;
        m_pending.fetch_add(int(jobs.size()), std::memory_order_acq_rel);
        for (Job& j : jobs)
            m_jobs.push_back(std::move(j));
        m_queued.store(int(m_jobs.size()), std::memory_order_relaxed);
        while (int(m_threads.size()) < m_threadCount)
            m_threads.emplace_back([this] { run(); });
    }
    m_wake.notify_all();
}

void IndexWalker::requeue(const Job& job)
{
    {
        std::lock_guard l(m_mutex);
        if (m_stopping)
            return;
        m_pending.fetch_add(1, std::memory_order_acq_rel);
        m_jobs.push_front(job);
        m_queued.store(int(m_jobs.size()), std::memory_order_relaxed);
    }
    m_wake.notify_one();
}

IndexWalker::Harvest IndexWalker::take()
{
    std::lock_guard l(m_harvestMutex);
    Harvest h;
    std::swap(h, m_harvest);
    return h;
}

void IndexWalker::finished(int jobs)
{
    if (jobs > 0 && m_pending.fetch_sub(jobs, std::memory_order_acq_rel) == jobs && m_onIdle)
        m_onIdle();
}

void IndexWalker::run()
{
    std::vector<Listing> ready;
    size_t readyEntries = 0;
    while (true) {
        Job job;
        {
            std::unique_lock l(m_mutex);
            if (m_jobs.empty() && !ready.empty()) {
                // Nothing else to do: apply what is gathered (its subfolders
                // may be the work the others are waiting for).
                l.unlock();
                apply(ready);
                readyEntries = 0;
                continue;
            }
            m_wake.wait(l, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping)
                return;
            // Depth first within a thread keeps the open folders few; the queue's
            // front still spreads the top levels across threads.
            job = std::move(m_jobs.back());
            m_jobs.pop_back();
            m_queued.store(int(m_jobs.size()), std::memory_order_relaxed);
        }
        Listing listing;
        if (list(job, listing)) {
            readyEntries += listing.entries.size() + 1;
            ready.push_back(std::move(listing));
        } else {
            finished(1);
        }
        // Apply now when the batch is big, or when other threads would run out
        // of work without the subfolders found here.
        if (!ready.empty() && (readyEntries >= kBatchEntries || m_queued.load(std::memory_order_relaxed) < m_threadCount)) {
            apply(ready);
            readyEntries = 0;
        }
    }
}

bool IndexWalker::list(const Job& job, Listing& listing)
{
    IndexStore& store = m_d.store;
    listing.job = job;
    {
        std::unique_lock l(m_d.lock);
        if (job.folder >= store.folderSlots())
            return false;
        IndexFolder& f = store.folder(job.folder);
        if (!f.isLive() || f.generation != job.generation)
            return false;
        if (f.flags & IndexFolder::walking) {
            // Another job lists this folder right now: this one waits its turn,
            // so that what it reads is not older than what the other one wrote.
            l.unlock();
            std::this_thread::yield();
            requeue(job);
            return false;
        }
        f.flags |= IndexFolder::walking;
        listing.isRoot = f.flags & IndexFolder::root;
        listing.fresh = f.firstChild == kNoIndex && !(f.flags & IndexFolder::listed);
        listing.wantedWatch = f.watch < 0;
        const QByteArray prefix = job.path.endsWith('/') ? job.path : job.path + '/';
        for (auto it = store.roots().cbegin(); it != store.roots().cend(); ++it)
            if (it.key() != job.folder && it.value().startsWith(prefix))
                listing.mayHoldRoots = true;
    }

    const bool defaultNoise = m_d.defaultNoiseRule();
    const std::shared_ptr<const MetadataIndex::NoiseRule> noise = m_d.noiseRule();
    const QString folderPath = defaultNoise ? QString() : QFile::decodeName(job.path);

    if (listing.isRoot && (*noise)(QFile::decodeName(job.path)))
        return true; // nothing under a rejected folder is indexed: an empty listing

    if (listing.wantedWatch)
        listing.watch = m_d.addWatch(job.path, job.folder, job.generation, listing.isRoot);

    const int fd = ::open(job.path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (listing.isRoot ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        const int err = errno;
        bool keptWatch = false;
        {
            std::unique_lock l(m_d.lock);
            if (job.folder < store.folderSlots()) {
                IndexFolder& f = store.folder(job.folder);
                if (f.isLive() && f.generation == job.generation) {
                    if (err == EACCES || err == EPERM)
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
            m_d.removeWatches({listing.watch});
        return false;
    }

    struct statx self {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_MTIME, &self) == 0) {
        listing.selfModifiedNs = nsecs(self.stx_mtime);
        listing.selfInode = self.stx_ino;
        listing.selfDevice = makedev(self.stx_dev_major, self.stx_dev_minor);
    }

    alignas(8) static thread_local char buffer[64 * 1024];
    while (true) {
        const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n < 0) {
            listing.listingFailed = true;
            break;
        }
        if (n == 0)
            break;
        for (long off = 0; off < n;) {
            const auto* e = reinterpret_cast<const LinuxDirent64*>(buffer + off);
            off += e->d_reclen;
            const char* name = e->d_name;
            const size_t len = std::strlen(name);
            if (name[0] == '.' && (len == 1 || (len == 2 && name[1] == '.')))
                continue;
            if (len == 0 || len > 0xFFFF)
                continue;
            const QByteArrayView nameView(name, qsizetype(len));
            if (defaultNoise) {
                if (name[0] == '.')
                    continue;
            } else if ((*noise)(folderPath + QLatin1Char('/') + QFile::decodeName(QByteArray(name, qsizetype(len))))) {
                continue;
            }
            struct statx st {};
            if (::statx(fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, kStatMask, &st) != 0)
                continue; // gone since the listing
            if (S_ISLNK(st.stx_mode)) {
                // A link counts as the file it points to; links to folders are
                // not followed.
                if (::statx(fd, name, AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, kStatMask, &st) != 0 || !S_ISREG(st.stx_mode))
                    continue;
            } else if (!S_ISREG(st.stx_mode) && !S_ISDIR(st.stx_mode)) {
                continue;
            }
            Entry entry{};
            entry.nameOffset = uint32_t(listing.names.size());
            entry.nameLength = quint16(len);
            listing.names.append(name, qsizetype(len));
            entry.isFolder = S_ISDIR(st.stx_mode);
            entry.type = typeOf(nameView, entry.isFolder);
            entry.size = entry.isFolder ? 0 : qint64(st.stx_size);
            entry.modified = msecs(st.stx_mtime);
            entry.hasBirth = st.stx_mask & STATX_BTIME;
            entry.added = entry.hasBirth ? msecs(st.stx_btime) : msecs(st.stx_ctime);
            entry.inode = st.stx_ino;
            entry.device = makedev(st.stx_dev_major, st.stx_dev_minor);
            entry.hash = IndexStore::hashOf(job.folder, nameView);
            listing.entries.push_back(entry);
        }
        if (listing.entries.size() >= kBatchEntries) {
            // A very large folder is applied in parts, to bound the memory held.
            std::vector<Job> children;
            IndexRemoval removal;
            Harvest harvest;
            {
                std::unique_lock l(m_d.lock);
                applyLocked(listing, false, children, removal, harvest);
                if (!removal.recordIds.empty())
                    m_d.forget(removal);
                m_d.changeCounter.fetch_add(1, std::memory_order_release);
            }
            keep(harvest);
            m_d.removeWatches(removal.watches);
            enqueue(std::move(children));
        }
    }
    ::close(fd);
    return true;
}

void IndexWalker::apply(std::vector<Listing>& listings)
{
    std::vector<Job> children;
    IndexRemoval removal;
    Harvest harvest;
    {
        std::unique_lock l(m_d.lock);
        for (Listing& listing : listings)
            applyLocked(listing, true, children, removal, harvest);
        if (!removal.recordIds.empty())
            m_d.forget(removal);
        if (!harvest.records.empty())
            m_d.changeCounter.fetch_add(1, std::memory_order_release);
    }
    keep(harvest);
    if (!removal.watches.empty())
        m_d.removeWatches(removal.watches);
    const int done = int(listings.size());
    listings.clear();
    enqueue(std::move(children));
    finished(done);
}

void IndexWalker::keep(const Harvest& harvest)
{
    if (harvest.records.empty() && harvest.folders.empty())
        return;
    std::lock_guard h(m_harvestMutex);
    m_harvest.folders.insert(m_harvest.folders.end(), harvest.folders.begin(), harvest.folders.end());
    m_harvest.records.insert(m_harvest.records.end(), harvest.records.begin(), harvest.records.end());
    m_harvest.files.insert(m_harvest.files.end(), harvest.files.begin(), harvest.files.end());
}

void IndexWalker::applyLocked(Listing& listing, bool final, std::vector<Job>& children, IndexRemoval& removal,
                              Harvest& harvest)
{
    IndexStore& store = m_d.store;
    const Job& job = listing.job;
    const bool alive = job.folder < store.folderSlots() && store.folder(job.folder).isLive()
        && store.folder(job.folder).generation == job.generation;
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
        IndexFolder& f = store.folder(job.folder);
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
    for (const Entry& e : listing.entries) {
        MetadataIndexPrivate::EntryFacts facts;
        facts.name = listing.name(e);
        facts.isFolder = e.isFolder;
        facts.hasBirth = e.hasBirth;
        facts.type = e.type;
        facts.size = e.size;
        facts.modified = e.modified;
        facts.added = e.added;
        facts.inode = e.inode;
        facts.device = e.device;
        facts.hash = e.hash;
        bool changed = false;
        const uint32_t rec = m_d.applyEntry(job.folder, job.path, job.depth, facts, listing.mayHoldRoots, listing.selfInode,
                                            listing.selfDevice, listing.fresh, removal, children, changed);
        if (rec == kNoIndex)
            continue;
        IndexRecord& r = store.record(rec);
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
        IndexFolder& f = store.folder(job.folder);
        uint32_t c = f.firstChild;
        while (c != kNoIndex) {
            IndexRecord& r = store.record(c);
            const uint32_t next = r.next;
            if (!(r.flags & IndexRecord::seen) && !listing.listingFailed)
                store.removeRecord(c, removal);
            else
                r.flags &= quint8(~IndexRecord::seen);
            c = next;
        }
        IndexFolder& ff = store.folder(job.folder);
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
