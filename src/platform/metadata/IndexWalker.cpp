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
};

struct IndexWalker::Listing {
    std::vector<Entry> entries;
    QByteArray names;
    qint32 watch = -1;
    bool wantedWatch = false;
    bool listingFailed = false;
    bool mayHoldRoots = false;
    bool isRoot = false;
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
        while (int(m_threads.size()) < m_threadCount)
            m_threads.emplace_back([this] { run(); });
    }
    m_wake.notify_all();
}

IndexWalker::Harvest IndexWalker::take()
{
    std::lock_guard l(m_harvestMutex);
    Harvest h;
    std::swap(h, m_harvest);
    return h;
}

void IndexWalker::run()
{
    while (true) {
        Job job;
        {
            std::unique_lock l(m_mutex);
            m_wake.wait(l, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping)
                return;
            // Depth first within a thread keeps the open folders few; the queue's
            // front still spreads the top levels across threads.
            job = std::move(m_jobs.back());
            m_jobs.pop_back();
        }
        process(job);
        if (m_pending.fetch_sub(1, std::memory_order_acq_rel) == 1 && m_onIdle)
            m_onIdle();
    }
}

void IndexWalker::process(const Job& job)
{
    IndexStore& store = m_d.store;
    Listing listing;
    {
        std::shared_lock l(m_d.lock);
        if (job.folder >= store.folderSlots())
            return;
        const IndexFolder& f = store.folder(job.folder);
        if (!f.isLive() || f.generation != job.generation)
            return;
        listing.isRoot = f.flags & IndexFolder::root;
        listing.wantedWatch = f.watch < 0;
        const QByteArray prefix = job.path.endsWith('/') ? job.path : job.path + '/';
        for (auto it = store.roots().cbegin(); it != store.roots().cend(); ++it)
            if (it.key() != job.folder && it.value().startsWith(prefix))
                listing.mayHoldRoots = true;
    }

    const bool defaultNoise = m_d.defaultNoiseRule();
    const QString folderPath = defaultNoise ? QString() : QFile::decodeName(job.path);
    std::vector<Job> children;

    if (listing.isRoot && m_d.isNoise(QFile::decodeName(job.path))) {
        // Nothing under a rejected folder is indexed.
        flush(job, listing, true, children);
        return;
    }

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
                }
            }
        }
        if (listing.watch >= 0 && !keptWatch)
            m_d.removeWatches({listing.watch});
        return;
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
            } else if (m_d.isNoise(folderPath + QLatin1Char('/') + QFile::decodeName(QByteArray(name, qsizetype(len))))) {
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
            listing.entries.push_back(entry);
        }
        if (listing.entries.size() >= 4096)
            flush(job, listing, false, children);
    }
    ::close(fd);
    flush(job, listing, true, children);
    if (!children.empty())
        enqueue(std::move(children));
}

void IndexWalker::flush(const Job& job, Listing& listing, bool final, std::vector<Job>& children)
{
    IndexStore& store = m_d.store;
    IndexRemoval removal;
    Harvest local;
    bool touched = false;
    {
        std::unique_lock l(m_d.lock);
        const bool alive = job.folder < store.folderSlots() && store.folder(job.folder).isLive()
            && store.folder(job.folder).generation == job.generation;
        if (!alive) {
            // The folder went away meanwhile; so does the watch taken for it.
            l.unlock();
            if (listing.watch >= 0)
                m_d.removeWatches({listing.watch});
            listing.watch = -1;
            listing.wantedWatch = false;
            listing.entries.clear();
            return;
        }
        if (listing.wantedWatch) {
            IndexFolder& f = store.folder(job.folder);
            if (listing.watch >= 0 && f.watch < 0) {
                f.watch = listing.watch;
                f.flags &= ~quint32(IndexFolder::polled);
            } else if (listing.watch < 0) {
                f.flags |= IndexFolder::polled;
            }
            listing.watch = -1; // recorded
            listing.wantedWatch = false;
        }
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
            bool changed = false;
            const uint32_t rec = m_d.applyEntry(job.folder, job.path, job.depth, facts, listing.mayHoldRoots, listing.selfInode,
                                                listing.selfDevice, removal, children, changed);
            if (rec == kNoIndex)
                continue;
            IndexRecord& r = store.record(rec);
            r.flags |= IndexRecord::seen;
            if (changed) {
                touched = true;
                const quint64 ref = IndexStore::ref(rec, r.generation);
                local.records.push_back(ref);
                if (!e.isFolder && e.type >= 0 && m_d.imageTypes[size_t(e.type)])
                    local.images.push_back(ref);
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
            ff.flags &= ~quint32(IndexFolder::unreadable | IndexFolder::missing);
            if (listing.selfInode) {
                ff.modifiedNs = listing.selfModifiedNs;
                ff.inode = listing.selfInode;
                ff.device = listing.selfDevice;
            }
        }
        if (!removal.records.empty()) {
            touched = true;
            local.records.insert(local.records.end(), removal.records.begin(), removal.records.end());
            m_d.forget(removal);
        }
        if (touched) {
            local.folders.push_back(job.folder);
            std::lock_guard h(m_harvestMutex);
            m_harvest.folders.insert(m_harvest.folders.end(), local.folders.begin(), local.folders.end());
            m_harvest.records.insert(m_harvest.records.end(), local.records.begin(), local.records.end());
            m_harvest.images.insert(m_harvest.images.end(), local.images.begin(), local.images.end());
        }
    }
    if (!removal.watches.empty())
        m_d.removeWatches(removal.watches);
}
