#include "IndexWalker.h"

#include "IndexListings.h"
#include "IndexStore.h"
#include "IndexWatches.h"
#include "platform/concurrency/BackgroundWork.h"
#include "platform/contenttypes/ContentType.h"
#include "platform/files/FileFacts.h"
#include "platform/files/FolderReader.h"

#include <QFile>

#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace {

// Entries a thread gathers before it applies them if the index's lock is free
// (at once, whatever their number, when others wait for work). Small: the
// subfolders found become jobs soon, and the exclusive lock is held briefly,
// which matters most on a busy machine, where a thread holding it (or sitting
// on unapplied listings) may lose its processor.
constexpr size_t kBatchEntries = 256;
// Entries a thread gathers at most: past them it waits for the lock. Below,
// a thread that finds the lock taken lists on rather than sleep on it (on a
// busy machine, a thread that sleeps gives its processor away).
constexpr size_t kBatchEntriesMax = 4096;
// Entries of one very large folder applied at a time, to bound the memory held.
constexpr size_t kFolderPartEntries = 4096;
// Folders held open for their subfolders' jobs, by all crawls together: a
// small share of the descriptors the process may open.
std::atomic<int> g_heldFolders{0};

int heldFolderLimit()
{
    static const int limit = [] {
        rlimit r{};
        if (::getrlimit(RLIMIT_NOFILE, &r) != 0)
            return 256;
        return r.rlim_cur == RLIM_INFINITY ? 1024 : int(std::min<rlim_t>(1024, r.rlim_cur / 4));
    }();
    return limit;
}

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

IndexEntry IndexEntry::of(const FileFacts& facts, QByteArrayView name, uint32_t folder)
{
    IndexEntry e;
    e.isFolder = facts.isFolder();
    e.type = typeOf(name, e.isFolder);
    e.size = facts.size; // 0 for folders
    e.modified = facts.modified.value_or(0);
    e.modifiedNs = facts.modifiedNs;
    e.hasBirth = facts.addedIsBirthTime();
    e.added = facts.added.value_or(0);
    e.inode = facts.inode;
    e.device = facts.device;
    e.hash = IndexStore::hashOf(folder, name);
    return e;
}

IndexWalker::IndexWalker(IndexListings& listings, IndexWatches& watches, int threads, std::function<void()> onIdle,
                         Changed changed)
    : m_listings(listings), m_watches(watches), m_onIdle(std::move(onIdle)), m_changed(std::move(changed)),
      m_ready(size_t(std::max(1, threads)))
{
    FolderWalk<Job>::Settings settings;
    settings.threads = std::max(1, threads);
    // The crawl's threads end while there is nothing to list.
    settings.name = "index-crawl";
    settings.idleExpiry = Background::idleExpiry();
    FolderWalk<Job>::Hooks hooks;
    hooks.process = [this](Job&& job, int thread) { process(std::move(job), thread); };
    hooks.flush = [this](int thread) { return flush(thread); };
    hooks.idle = [this] {
        if (m_onIdle)
            m_onIdle();
    };
    m_walk = std::make_unique<FolderWalk<Job>>(settings, std::move(hooks));
}

IndexWalker::~IndexWalker() { stop(); }

void IndexWalker::stop() { m_walk->stop(); }

void IndexWalker::enqueue(std::vector<Job> jobs) { m_walk->submit(std::move(jobs)); }

IndexWalker::Harvest IndexWalker::take()
{
    std::lock_guard l(m_harvestMutex);
    Harvest h;
    std::swap(h, m_harvest);
    return h;
}

void IndexWalker::process(Job&& job, int thread)
{
    Ready& ready = m_ready[size_t(thread)];
    Listing listing;
    std::vector<Job> requeued;
    if (list(job, listing, requeued, ready)) {
        ready.entries += listing.entries.size() + 1;
        ready.listings.push_back(std::move(listing));
    } else {
        m_walk->complete(requeued, 1);
    }
    // Apply now when other threads would run out of work without the
    // subfolders found here, or when the batch is full; a big enough batch
    // is applied if the lock is free.
    // Each listing may hold its folder open: the thread waits, too, before
    // the folders held open for all crawls run short.
    if (ready.listings.empty())
        return;
    if (ready.entries >= kBatchEntriesMax || m_walk->queued() < m_walk->threadCount()
        || g_heldFolders.load(std::memory_order_relaxed) >= heldFolderLimit() / 2)
        apply(ready);
    else if (ready.entries >= kBatchEntries)
        apply(ready, false);
}

bool IndexWalker::flush(int thread)
{
    // Nothing else to do: apply what is gathered (its subfolders may be the
    // work the others are waiting for).
    Ready& ready = m_ready[size_t(thread)];
    if (ready.listings.empty()) {
        IndexWatches::leaveWatchedFolder();
        return false;
    }
    apply(ready);
    return true;
}

std::shared_ptr<const IndexWalker::HeldFolder> IndexWalker::HeldFolder::hold(int fd)
{
    if (fd < 0)
        return nullptr;
    if (g_heldFolders.fetch_add(1, std::memory_order_relaxed) >= heldFolderLimit()) {
        g_heldFolders.fetch_sub(1, std::memory_order_relaxed);
        ::close(fd);
        return nullptr;
    }
    return std::make_shared<const HeldFolder>(fd);
}

IndexWalker::HeldFolder::~HeldFolder()
{
    ::close(fd);
    g_heldFolders.fetch_sub(1, std::memory_order_relaxed);
}

bool IndexWalker::list(const Job& job, Listing& listing, std::vector<Job>& requeued, Ready& ready)
{
    listing.job = job;
    IndexListings::ListingStart start = IndexListings::ListingStart::ready;
    if (job.begun)
        listing.begin(*job.begun); // begun where its folder was found
    else
        start = m_listings.beginListing(listing);
    switch (start) {
    case IndexListings::ListingStart::gone: return false;
    case IndexListings::ListingStart::busy: {
        // Another job lists this folder right now: this one waits its turn
        // (after everything queued), so that what it reads is not older than
        // what the other one wrote.
        std::this_thread::yield();
        Job again = job;
        again.deferred = true;
        again.begun.reset();
        requeued.push_back(std::move(again));
        return false;
    }
    case IndexListings::ListingStart::ready: break;
    }

    const bool defaultNoise = m_listings.defaultNoiseRule();
    const std::shared_ptr<const MetadataIndex::NoiseRule> noise = m_listings.noiseRule();
    const QString folderPath = defaultNoise ? QString() : QFile::decodeName(job.path);

    if (listing.isRoot && (*noise)(QFile::decodeName(job.path)))
        return true; // nothing under a rejected folder is indexed: an empty listing

    // The folder is opened first, so that its watch goes on the folder
    // opened; the watch still comes before any entry is read, so no change
    // after the listing is missed. A folder that cannot be opened is watched
    // by its path (to hear when it becomes readable).
    // A folder whose parent is still held open is opened by its name inside
    // that very folder; others by their path.
    const qsizetype slash = job.path.lastIndexOf('/');
    FolderReader folder = job.parent && slash >= 0 && slash + 1 < job.path.size()
        ? FolderReader(job.parent->fd, job.path.constData() + slash + 1, false)
        : FolderReader(job.path, listing.isRoot);
    if (listing.wantedWatch)
        listing.watch = m_watches.addWatch(job.path, job.folder, job.generation, listing.isRoot, folder.descriptor());
    if (!folder.isOpen()) {
        m_listings.listingFailed(listing, folder.openError());
        return false;
    }
    // A folder found by its parent's listing is known already (a statx less
    // per folder); the time taken then is no later than what is read here, so
    // a folder re-checked by its time is at worst listed once more.
    if (!listing.selfInode) {
        if (const std::optional<FileFacts> self = folder.folderFacts()) {
            listing.selfModifiedNs = self->modifiedNs;
            listing.selfInode = self->inode;
            listing.selfDevice = self->device;
        }
    }

    // Names that are not valid UTF-8 never reach here (FolderReader): the
    // index holds no name that a path text would spell as another file's.
    bool hasSubfolders = false;
    const bool complete = folder.forEach([&](const FolderReader::Entry& e) {
        const QByteArrayView name = e.name;
        if (name.size() > 0xFFFF)
            return;
        if (defaultNoise) {
            if (name[0] == '.')
                return;
        } else if ((*noise)(folderPath + QLatin1Char('/') + QString::fromUtf8(name))) {
            return;
        }
        constexpr int flags = FileFacts::noAutomount | FileFacts::cached;
        std::optional<FileFacts> facts = folder.facts(e, flags);
        if (!facts)
            return; // gone since the listing
        if (facts->isSymlink()) {
            // A link counts as the file it points to; links to folders are
            // not followed.
            facts = folder.facts(e, flags | FileFacts::followLinks);
            if (!facts || !facts->isRegular())
                return;
        } else if (!facts->isRegular() && !facts->isFolder()) {
            return;
        }
        IndexEntry entry = IndexEntry::of(*facts, name, job.folder);
        hasSubfolders = hasSubfolders || entry.isFolder;
        entry.nameOffset = uint32_t(listing.names.size());
        entry.nameLength = quint16(name.size());
        listing.names.append(name.data(), name.size());
        listing.entries.push_back(entry);
        if (listing.entries.size() >= kFolderPartEntries) {
            // A very large folder is applied in parts, to bound the memory
            // held; what the thread listed before goes first, so that its
            // subfolders do not wait for the whole of this one.
            if (!ready.listings.empty())
                apply(ready);
            std::vector<Job> children;
            Harvest harvest;
            m_listings.applyListings(&listing, 1, false, children, harvest);
            keep(harvest);
            m_walk->complete(children, 0);
        }
    });
    listing.listingFailed = !complete;
    if (hasSubfolders)
        listing.held = HeldFolder::hold(folder.takeDescriptor());
    return true;
}

bool IndexWalker::apply(Ready& ready, bool wait)
{
    std::vector<Listing>& listings = ready.listings;
    std::vector<Job> children;
    Harvest harvest;
    if (!m_listings.applyListings(listings.data(), listings.size(), true, children, harvest, wait))
        return false;
    keep(harvest);
    const int done = int(listings.size());
    listings.clear();
    ready.entries = 0;
    m_walk->complete(children, done);
    return true;
}

void IndexWalker::keep(const Harvest& harvest)
{
    if (harvest.records.empty() && harvest.folders.empty())
        return;
    // Before the jobs are marked done: what waits for the crawl's end finds
    // every change passed on.
    if (m_changed && !harvest.records.empty())
        m_changed(harvest.records);
    std::lock_guard h(m_harvestMutex);
    IndexPages::append(m_harvest.folders, harvest.folders);
    IndexPages::append(m_harvest.records, harvest.records);
    IndexPages::append(m_harvest.files, harvest.files);
}
