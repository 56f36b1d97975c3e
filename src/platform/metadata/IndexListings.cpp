/*
 * Turns what a crawl reads from disk into folders and records of the shared store. Scopes become
 * root jobs; a job claims its folder through an atomic mark, and its listing is then applied in
 * one or more parts, the last flagged final, or given up through listingFailed. Either end
 * releases the mark of a folder that is still live. Applying matches entries by name, adds or
 * updates records and queues subfolders as further jobs, begun under the same lock. Removals and
 * changed references are gathered on the way, and watches are given back only once the lock is
 * released.
 */
#include "IndexListings.h"

#include "IndexAttributes.h"
#include "IndexWatches.h"
#include "ScreenCaptureRule.h"

#include <cerrno>

namespace {

QByteArrayView lastPathComponent(QByteArrayView path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash >= 0 ? path.sliced(slash + 1) : path;
}

// A scope's path without a trailing slash.
QByteArray scopeWithoutSlash(const QByteArray& path)
{
    // A lone "/" keeps its slash: without it the path would be empty, and jobsForScopes skips
    // empty paths.
    if (path.size() > 1 && path.endsWith('/'))
        return path.left(path.size() - 1);
    return path;
}

} // namespace

IndexListings::IndexListings(IndexCore& core, IndexAttributes& attributes, IndexWatches& watches)
    : m_core(core), m_store(core.store), m_attributes(attributes), m_watches(watches)
{
    m_noise.store(std::make_shared<const MetadataIndex::NoiseRule>(&MetadataIndex::isHiddenPath));
}

std::shared_ptr<const MetadataIndex::NoiseRule> IndexListings::noiseRule() const
{
    return m_noise.load(std::memory_order_acquire);
}

bool IndexListings::isNoise(QStringView path) const
{
    // The local copy of the shared pointer keeps the rule alive through the call, even when
    // setNoiseRule swaps in another meanwhile.
    const std::shared_ptr<const MetadataIndex::NoiseRule> rule = m_noise.load(std::memory_order_acquire);
    return rule && *rule && (*rule)(path);
}

void IndexListings::setNoiseRule(MetadataIndex::NoiseRule rule)
{
    // Noted before the fallback fills in an empty rule, since afterwards the two cases look alike.
    const bool isDefault = !rule;
    if (!rule)
        rule = &MetadataIndex::isHiddenPath;
    auto next = std::make_shared<const MetadataIndex::NoiseRule>(std::move(rule));
    // Under the index's lock, which every listing holds to begin (shared, or
    // exclusive for a folder begun where its parent's listing found it):
    // a listing begun before this holds records let in under the old rule;
    // one begun after reads the new one.
    std::unique_lock l(m_core.lock);
    // beginLocked sets m_listedAny while holding this lock in some mode, so relaxed order is
    // enough for the two flags below. Where nothing was listed yet, no record can stem from the
    // old rule and m_rulesMixed is left alone.
    m_noise.store(std::move(next), std::memory_order_release);
    m_defaultNoise.store(isDefault, std::memory_order_release);
    if (m_listedAny.load(std::memory_order_relaxed))
        m_rulesMixed.store(true, std::memory_order_relaxed);
}

std::vector<IndexWalker::Job> IndexListings::jobsForScopes(const QList<QByteArray>& paths)
{
    std::vector<IndexWalker::Job> jobs;
    std::unique_lock l(m_core.lock);
    IndexStore& store = m_store;
    for (const QByteArray& raw : paths) {
        const QByteArray path = scopeWithoutSlash(raw);
        if (path.isEmpty() || !path.startsWith('/'))
            continue;
        uint32_t covering = kNoIndex;
        for (auto it = store.roots().cbegin(); it != store.roots().cend(); ++it) {
            const QByteArray& root = it.value();
            // The character after the root's path must be a slash: root "/home/a" covers
            // "/home/a/b", but not "/home/ab", whose character 7 is 'b'. The root "/" ends with a
            // slash itself and so covers every absolute path.
            if (path == root || (path.startsWith(root) && (root.endsWith('/') || path.at(root.size()) == '/'))) {
                covering = it.key();
                break;
            }
        }
        if (covering != kNoIndex) {
            // A scope asked for again after it was missing is looked for anew.
            IndexFolder& f = store.folder(covering);
            if (f.flags & IndexFolder::missing) {
                // Cleared at once, so that asking again before the crawl gets there queues no
                // second job. The job walks the covering root, not the narrower path asked for.
                f.flags &= ~quint32(IndexFolder::missing);
                jobs.push_back(IndexWalker::Job{covering, f.generation, store.roots().value(covering), 0, {}});
            }
            continue;
        }
        // The new root may lie above older ones. Those stay roots of their own until a listing
        // meets their folder and applyEntry attaches them.
        const uint32_t root = store.addRoot(path);
        // A scope that is itself a screenshot folder holds screen captures too.
        if (ScreenCaptureRule::isCaptureFolderName(lastPathComponent(path)))
            store.folder(root).flags |= IndexFolder::captureFolder;
        jobs.push_back(IndexWalker::Job{root, store.folder(root).generation, path, 0, {}});
    }
    return jobs;
}

IndexListings::ListingStart IndexListings::beginListing(IndexWalker::Listing& listing)
{
    // Only the shared lock: the crawl's threads begin their folders side by
    // side, and a folder is claimed by its atomic mark.
    IndexWalker::Start start;
    ListingStart result;
    {
        std::shared_lock l(m_core.lock);
        result = beginLocked(listing.job, start, true);
    }
    if (result == ListingStart::ready)
        listing.begin(start);
    return result;
}

// Needs the lock, shared or exclusive. After `ready` the caller owns the folder's mark and has to
// end with a final apply or listingFailed, or later attempts get `busy`. With any other result
// `start` is left as it was.
IndexListings::ListingStart IndexListings::beginLocked(const IndexWalker::Job& job, IndexWalker::Start& start,
                                                       bool parentMayHoldRoots)
{
    if (job.folder >= m_store.folderSlots())
        return ListingStart::gone;
    IndexFolder& f = m_store.folder(job.folder);
    // The slot number alone does not identify a folder; the generation must still be the one the
    // job was made with.
    if (!f.isLive() || f.generation != job.generation)
        return ListingStart::gone;
    // The exchange tests and claims in one step: of two threads under the shared lock, one reads
    // false and goes on, the other reads true and leaves.
    if (f.walking.held.exchange(true, std::memory_order_acq_rel))
        return ListingStart::busy;
    // Tested first so that, once it is set, threads beginning side by side do not keep writing to
    // the same cache line.
    if (!m_listedAny.load(std::memory_order_relaxed))
        m_listedAny.store(true, std::memory_order_relaxed);
    start.isRoot = f.flags & IndexFolder::root;
    // A folder without children that was never listed has nothing to match against, so applyEntry
    // can skip the look-up by name.
    start.fresh = f.firstChild == kNoIndex && !(f.flags & IndexFolder::listed);
    start.wantedWatch = f.watch < 0;
    // The parent's listing already gave this folder's inode, device and modification time, so they
    // are passed on as its own. An inode of 0 means they are not known.
    if (job.modifiedNs >= 0 && f.inode && !start.isRoot) {
        start.selfModifiedNs = job.modifiedNs;
        start.selfInode = f.inode;
        start.selfDevice = f.device;
    }
    // A root below this folder is below its parent too.
    if (!parentMayHoldRoots)
        return ListingStart::ready;
    // The trailing slash keeps siblings out: for "/home/a" the prefix "/home/a/" matches a root
    // "/home/a/x" but not "/home/ab".
    const QByteArray prefix = job.path.endsWith('/') ? job.path : job.path + '/';
    for (auto it = m_store.roots().cbegin(); it != m_store.roots().cend(); ++it)
        if (it.key() != job.folder && it.value().startsWith(prefix))
            start.mayHoldRoots = true;
    return ListingStart::ready;
}

void IndexListings::listingFailed(IndexWalker::Listing& listing, int error)
{
    const IndexWalker::Job& job = listing.job;
    bool keptWatch = false;
    {
        std::unique_lock l(m_core.lock);
        if (job.folder < m_store.folderSlots()) {
            IndexFolder& f = m_store.folder(job.folder);
            if (f.isLive() && f.generation == job.generation) {
                // A refusal marks any folder unreadable, which makes a later listing of its parent
                // queue it again. Other errors matter for roots only: `missing` is what
                // jobsForScopes looks for when the scope is asked for again.
                if (error == EACCES || error == EPERM)
                    f.flags |= IndexFolder::unreadable;
                else if (listing.isRoot)
                    f.flags |= IndexFolder::missing;
                // A watch taken before the failure is still worth keeping, unless the folder
                // already has one. Where one was wanted and none was got, the folder is marked as
                // polled.
                if (listing.watch >= 0 && f.watch < 0) {
                    f.watch = listing.watch;
                    keptWatch = true;
                } else if (listing.wantedWatch && listing.watch < 0) {
                    f.flags |= IndexFolder::polled;
                }
                f.flags |= IndexFolder::listed;
                f.walking.held.store(false, std::memory_order_release);
            }
        }
    }
    // The folder went away or has another watch, so nothing in the store refers to this one and it
    // is given back.
    if (listing.watch >= 0 && !keptWatch)
        m_watches.removeWatches({listing.watch});
    listing.watch = -1;
}

// Without `wait`, a lock held elsewhere makes this return false before anything is touched, so the
// same listings can be offered again. `final` holds for the whole batch.
bool IndexListings::applyListings(IndexWalker::Listing* listings, size_t count, bool final,
                                  std::vector<IndexWalker::Job>& children, IndexWalker::Harvest& harvest, bool wait)
{
    IndexRemoval removal;
    {
        std::unique_lock l(m_core.lock, std::defer_lock);
        if (!wait && !l.try_lock())
            return false;
        if (wait)
            l.lock();
        // Where each listing's subfolders start in `children`.
        std::vector<size_t> childrenFrom(count + 1);
        for (size_t i = 0; i < count; ++i) {
            childrenFrom[i] = children.size();
            applyListingLocked(listings[i], final, children, removal, harvest);
        }
        // The extra last element closes the last range. Three listings that add 2, 0 and 3 jobs to
        // an empty list give 0, 2, 2, 5, so the second listing's range is empty.
        childrenFrom[count] = children.size();
        // The folders found begin now, under the lock held already: on a busy
        // machine, a crawl thread waiting for the shared lock behind another's
        // apply loses its processor and waits again to get it back. (Begun
        // after the whole batch: a folder the batch removed again is gone.)
        for (size_t i = 0; i < count; ++i) {
            for (size_t k = childrenFrom[i]; k < childrenFrom[i + 1]; ++k) {
                IndexWalker::Start start;
                if (beginLocked(children[k], start, listings[i].mayHoldRoots) == ListingStart::ready)
                    children[k].begun = start;
            }
        }
        // Done before the lock is released, so that no reader meets attributes kept for a record
        // that is gone.
        if (!removal.recordIds.empty())
            m_attributes.forget(removal);
        if (!harvest.records.empty())
            m_core.noteChange();
    }
    if (!removal.watches.empty())
        m_watches.removeWatches(removal.watches);
    return true;
}

// Needs the exclusive lock. A long listing may come in parts: each marks the records it meets as
// `seen`, and the final one removes those left unmarked. The entries are used up either way, the
// buffers being ready for the next part.
void IndexListings::applyListingLocked(IndexWalker::Listing& listing, bool final,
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
    // Settled with the first part applied, as clearing wantedWatch makes later parts pass this by.
    // If the folder gained a watch meanwhile, the surplus one joins those to be removed.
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
    // `removal` is shared by the whole batch; what lies beyond this position belongs to this
    // listing.
    const size_t removedBefore = removal.records.size();
    bool touched = false;
    for (const IndexEntry& e : listing.entries) {
        bool changed = false;
        const size_t jobsBefore = children.size();
        const uint32_t rec =
            applyEntry(job.folder, job.path, job.depth, e, listing.name(e), listing.mayHoldRoots, listing.selfInode,
                       listing.selfDevice, listing.fresh, removal, children, harvest.records, changed);
        // A subfolder's job opens it inside this folder while it is held.
        for (size_t j = jobsBefore; j < children.size(); ++j)
            children[j].parent = listing.held;
        if (rec == kNoIndex)
            continue;
        IndexRecord& r = m_store.record(rec);
        // Set for unchanged records too: the mark says that the entry still exists, not that it
        // differs.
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
    listing.names.resize(0); // keeps its buffer

    if (final) {
        IndexFolder& f = m_store.folder(job.folder);
        uint32_t c = f.firstChild;
        while (c != kNoIndex) {
            IndexRecord& r = m_store.record(c);
            // Read before the record may be removed, which takes it out of the chain.
            const uint32_t next = r.next;
            // After a listing that broke off, an unmarked record may merely not have been reached,
            // so it is kept. Marks are cleared on those that stay, ready for the next listing.
            if (!(r.flags & IndexRecord::seen) && !listing.listingFailed)
                m_store.removeRecord(c, removal);
            else
                r.flags &= quint8(~IndexRecord::seen);
            c = next;
        }
        IndexFolder& ff = m_store.folder(job.folder);
        ff.flags |= IndexFolder::listed;
        ff.flags &= ~quint32(IndexFolder::unreadable | IndexFolder::missing);
        ff.walking.held.store(false, std::memory_order_release);
        // Without an inode nothing was learnt about the folder itself, and the earlier values
        // stay.
        if (listing.selfInode) {
            ff.modifiedNs = listing.selfModifiedNs;
            ff.inode = listing.selfInode;
            ff.device = listing.selfDevice;
        }
    }
    // Covers both the sweep above and records that applyEntry replaced. With 4 removals before and
    // 6 now, those at positions 4 and 5 are passed on.
    if (removal.records.size() > removedBefore) {
        touched = true;
        harvest.records.insert(harvest.records.end(), removal.records.begin() + qsizetype(removedBefore),
                               removal.records.end());
    }
    if (touched)
        harvest.folders.push_back(job.folder);
}

// Brings one entry into the store and returns its record, or kNoIndex when it is left out.
// `changed` is set for a new or altered record. A record whose entry turned from file to folder,
// or the reverse, is removed and added anew, so its old reference goes out with the removals.
uint32_t IndexListings::applyEntry(uint32_t folder, QByteArrayView folderPath, int depth, const IndexEntry& e,
                                   QByteArrayView name, bool mayHoldRoots, quint64 folderInode, quint64 folderDevice,
                                   bool folderIsNew, IndexRemoval& removal, std::vector<IndexWalker::Job>& jobs,
                                   std::vector<quint64>& takenIn, bool& changed)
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
    if (ScreenCaptureRule::isScreenCapture(name, !e.isFolder && m_core.types.isImage(e.type),
                                           m_store.folder(folder).flags & IndexFolder::captureFolder))
        flags |= IndexRecord::screenCapture;
    const quint8 type = e.type >= 0 ? quint8(e.type) : kNoType;

    // The caller's word that the folder is new replaces a search that could find nothing from an
    // earlier listing.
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
                // The size is not compared: in a folder's record that field holds the number of
                // its folder slot, and copying the entry's size over it would cut the record off
                // from its contents.
                if (r.modified != e.modified || r.added != e.added || r.type != type
                    || (r.flags & IndexRecord::hasBirthTime) != (flags & IndexRecord::hasBirthTime)) {
                    r.modified = e.modified;
                    r.added = e.added;
                    r.type = type;
                    r.flags = quint8((r.flags & ~IndexRecord::hasBirthTime) | (flags & IndexRecord::hasBirthTime));
                    changed = true;
                }
                // A subfolder already listed and readable is not walked again on its parent's
                // account; the rest are, as long as the depth allows.
                if (((sf.flags & IndexFolder::unreadable) || !(sf.flags & IndexFolder::listed))
                    && depth + 1 < IndexWalker::maxDepth)
                    jobs.push_back(IndexWalker::Job{sub, sf.generation, childPath(), depth + 1, false, e.modifiedNs});
                return rec;
            }
        } else {
            // Only these two bits are decided by a listing. Others, such as `seen`, must neither
            // count as a difference nor be lost in the update.
            const quint8 mask = IndexRecord::hasBirthTime | IndexRecord::screenCapture;
            if (r.size != e.size || r.modified != e.modified || r.added != e.added || r.type != type
                || (r.flags & mask) != flags) {
                r.size = e.size;
                r.modified = e.modified;
                r.added = e.added;
                r.type = type;
                r.flags = quint8((r.flags & ~mask) | flags);
                // The contents may differ now, so what was read from the file before no longer
                // holds.
                m_attributes.reset(rec);
                changed = true;
            }
            return rec;
        }
    }

    if (e.isFolder) {
        // A folder that is its own ancestor (a bind-mount loop) is left out.
        if (folderInode && folderInode == e.inode && folderDevice == e.device)
            return kNoIndex;
        // Starts at the parent folder and goes up to the root. The parent's stored inode can still
        // be 0 during its first listing, which is why the identity given by the listing is
        // compared beforehand.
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
    // Has to come before the reset, which needs the new record's word to exist.
    m_attributes.grow();
    m_attributes.reset(rec);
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
            // A folder crawled earlier as a scope of its own joins this tree;
            // its records are now in this tree's scopes too, so they are
            // passed on as changed.
            m_store.attachRoot(existingRoot, folder, rec);
            // A list of pending folders instead of recursion, so deep trees cost no stack. No job
            // is queued for them, since the root had one of its own.
            std::vector<uint32_t> pending{existingRoot};
            while (!pending.empty()) {
                const uint32_t f = pending.back();
                pending.pop_back();
                for (uint32_t c = m_store.folder(f).firstChild; c != kNoIndex; c = m_store.record(c).next) {
                    const IndexRecord& r = m_store.record(c);
                    takenIn.push_back(IndexStore::ref(c, r.generation));
                    if (r.isFolder())
                        pending.push_back(uint32_t(r.size));
                }
            }
        } else {
            const uint32_t sub = m_store.addFolder(folder, rec);
            IndexFolder& sf = m_store.folder(sub);
            // Stored at once: the next listing of the parent tells by it whether the name still
            // means the same folder, and beginLocked hands it to the folder's own listing.
            sf.inode = e.inode;
            sf.device = e.device;
            if (ScreenCaptureRule::isCaptureFolderName(name))
                sf.flags |= IndexFolder::captureFolder;
            // At the depth limit the folder keeps its record, but no job is made and its contents
            // stay unlisted.
            if (depth + 1 < IndexWalker::maxDepth)
                jobs.push_back(IndexWalker::Job{sub, sf.generation, std::move(path), depth + 1, false, e.modifiedNs});
        }
    }
    return rec;
}
