/*
 * Answers predicates over the index's records and carries news of changes to the queries that wait
 * for it. An answer comes in two steps: a pass under the shared lock sorts records into accepted,
 * refused and undecided, from what the index already knows, and `resolve` then decides the
 * undecided ones from their files, outside the lock. The first step is either one pass over every
 * record (`evaluate`) or a gathering, which starts with such a pass and is then corrected by
 * `gather` after each change until `finishGathering` collects it. Matches name records by slot and
 * generation, so they can be held without the lock and looked up again for snapshots. Listeners
 * and scope requests are called back through their context's event loop, not on the thread that
 * reports the change.
 */
#include "IndexQueries.h"

#include "IndexAttributes.h"
#include "IndexScopeMap.h"
#include "platform/files/FileFacts.h"

#include <algorithm>

namespace {

// What the record keeps of its file's facts (IndexEntry::of), read back by
// the facts' own rules: the size and dates every reader of a record sees.
FileFacts keptFacts(const IndexRecord& r)
{
    return FileFacts::fromKept(r.isFolder() ? FileFacts::Kind::folder : FileFacts::Kind::regular, r.size, r.modified,
                               r.added, r.flags & IndexRecord::hasBirthTime);
}

// Reads the store, so the caller holds the index's lock. The other overload builds the same facts
// from a snapshot, so that a predicate judges a record alike in both steps.
MetadataFacts factsOf(const IndexStore& store, const IndexRecord& r)
{
    const FileFacts kept = keptFacts(r);
    MetadataFacts f;
    f.name = store.name(r);
    f.isFolder = kept.isFolder();
    f.size = kept.size;
    // Dereferenced without a check: `fromKept` has to give a modification date for whatever a
    // record keeps.
    f.modified = *kept.modified;
    f.added = kept.added;
    f.created = kept.created;
    // The record marks a missing type with kNoType, the facts with -1; snapshots use -1 as well.
    f.type = r.type == kNoType ? -1 : int(r.type);
    f.isScreenCapture = r.flags & IndexRecord::screenCapture;
    return f;
}

// Needs a snapshot taken with `withRawName`: without it `rawName` is empty and the predicate would
// be tested against an empty name.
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

// The predicate's verdict, on what the index knows, for each live record in
// `scope`; run under the index's lock.
template <class Visit>
void judgeInScope(const IndexStore& store, IndexAttributes& attributes, ScopeMap& scope,
                  const CompiledPredicate& predicate, Visit&& visit)
{
    const uint32_t recordCount = store.recordSlots();
    for (uint32_t id = 0; id < recordCount; ++id) {
        const IndexRecord& r = store.record(id);
        if (!r.isLive() || !scope.contains(r.dir))
            continue;
        // Offers the predicate only what the index holds. A test that needs more comes out as
        // `unknown` instead of reading a file while the lock is held.
        IndexAttributes::Known lazy(attributes, id, r);
        visit(id, r, predicate.evaluate(factsOf(store, r), lazy));
    }
}
} // namespace

IndexQueries::IndexQueries(IndexCore& core, IndexAttributes& attributes, int batchingOverride, Crawl crawl)
    : m_core(core), m_store(core.store), m_attributes(attributes), m_crawl(std::move(crawl)),
      m_batchingOverride(batchingOverride)
{}

// ---- Changes and requests ----------------------------------------------------------

int IndexQueries::addListener(QObject* context, ChangeListener listener)
{
    std::lock_guard l(m_listenersMutex);
    // Listeners and requests draw from one counter, starting at 1, so an id stands for one or the
    // other and not both.
    const int id = m_nextId++;
    m_listeners.emplace(id, Listener{context, std::move(listener)});
    return id;
}

// Stops later changes from being sent. A call that `publish` has already queued carries its own
// copy of the function and still runs if its context lives.
void IndexQueries::removeListener(int id)
{
    std::lock_guard l(m_listenersMutex);
    m_listeners.erase(id);
}

void IndexQueries::publish(std::shared_ptr<const MetadataChangeSet> changes)
{
    std::lock_guard l(m_listenersMutex);
    for (auto& [id, listener] : m_listeners) {
        // Queued even when the context lives on this thread: a listener run directly here could
        // call `addListener` or `removeListener` and block on the mutex held by this loop. The
        // change set is shared by all the calls, not copied for each.
        QMetaObject::invokeMethod(
            listener.context, [fn = listener.fn, changes] { fn(changes); }, Qt::QueuedConnection);
    }
}

int IndexQueries::requestScopes(const QList<QByteArray>& paths, QObject* context, std::function<void()> ready)
{
    int id;
    {
        // Registered before the crawl is asked for, or a crawl that ends at once would find no
        // request to complete. The mutex is released before `m_crawl` runs, since
        // `completeRequests` takes it too.
        std::lock_guard l(m_listenersMutex);
        id = m_nextId++;
        m_requests.emplace(id, Request{context, std::move(ready)});
    }
    m_crawl(id, paths);
    return id;
}

// Works until `completeRequests` has handled the id; after that the call is already queued and
// this does nothing.
void IndexQueries::cancelRequest(int id)
{
    std::lock_guard l(m_listenersMutex);
    m_requests.erase(id);
}

void IndexQueries::completeRequests(const std::vector<int>& ids)
{
    std::lock_guard l(m_listenersMutex);
    for (int id : ids) {
        auto it = m_requests.find(id);
        // Cancelled or already completed: an id may be reported without harm after its request has
        // gone.
        if (it == m_requests.end())
            continue;
        QMetaObject::invokeMethod(it->second.context, std::move(it->second.ready), Qt::QueuedConnection);
        // Erased with its function moved out, so that `ready` is queued once at most.
        m_requests.erase(it);
    }
}

int IndexQueries::batchingInterval(int asked) const
{
    // A negative override means none. With -1 a query that asks for 500 ms gets 500; with 0 it
    // gets 0, and with 200 it gets 200.
    const int imposed = m_batchingOverride.load(std::memory_order_relaxed);
    return imposed >= 0 ? imposed : asked;
}

// ---- Answers ---------------------------------------------------------------------------

std::vector<IndexQueries::Match> IndexQueries::evaluate(const CompiledPredicate& predicate,
                                                        const QList<QByteArray>& scopes, std::vector<quint64>* deferred)
{
    std::vector<Match> matches;
    std::vector<quint64> pending;
    {
        // The block ends the lock before `resolve` is called below, which takes it again for each
        // record and must not do so while this thread holds it.
        std::shared_lock l(m_core.lock);
        ScopeMap scope(m_store, scopes);
        if (!scope.any())
            return matches;
        judgeInScope(m_store, m_attributes, scope, predicate,
                     [&](uint32_t id, const IndexRecord& r, CompiledPredicate::Tri verdict) {
                         switch (verdict) {
                         case CompiledPredicate::Tri::yes:
                             // The generation goes into the reference next to the slot number, so
                             // that a later look-up can tell this record from another one put into
                             // the same slot.
                             matches.push_back(Match{r.modified, IndexStore::ref(id, r.generation)});
                             break;
                         case CompiledPredicate::Tri::unknown:
                             pending.push_back(IndexStore::ref(id, r.generation));
                             break;
                         case CompiledPredicate::Tri::no: break;
                         }
                     });
    }
    if (deferred) {
        *deferred = std::move(pending);
        return matches;
    }
    resolve(predicate, pending.data(), pending.size(), matches);
    return matches;
}

void IndexQueries::resolve(const CompiledPredicate& predicate, const quint64* refs, size_t count,
                           std::vector<Match>& matches)
{
    // Records whose answer needs file reads are decided outside the lock.
    for (size_t i = 0; i < count; ++i) {
        // Each record is copied under its own short hold of the lock, and its file is read after
        // that. A record gone since the pass is skipped.
        const std::optional<MetadataRecordSnapshot> s = snapshot(refs[i], true);
        if (!s)
            continue;
        IndexAttributes::Reading lazy(m_attributes, *s);
        // Only a clear yes counts: a record still `unknown` after the reading is left out. The
        // match takes its date from the same snapshot that was judged.
        if (predicate.evaluate(factsOf(*s), lazy) == CompiledPredicate::Tri::yes)
            matches.push_back(Match{s->modified, refs[i]});
    }
}

// ---- Answers kept while records change -----------------------------------------------

// One query's answer, kept per record slot. A slot's verdict is written under
// the index's shared lock by whoever tested it last: tests that hold the lock
// at the same time see the same records (they change under the exclusive
// lock only), and every change is tested after it is made, so the last
// verdict of a slot is that of its record as it is.
class IndexGathering {
public:
    IndexGathering(std::shared_ptr<const CompiledPredicate> p, const QList<QByteArray>& s)
        : predicate(std::move(p)), scopes(s)
    {}
    enum Verdict : quint8 { no = 0, yes = 1, undecided = 2 };
    using Scopes = std::vector<std::pair<uint32_t, uint32_t>>; // folder, generation

    const std::shared_ptr<const CompiledPredicate> predicate;
    const QList<QByteArray> scopes;

    std::mutex mutex; // guards what follows; taken under the index's lock
    // By record slot; slots past the end are `no`. In chunks: growing with
    // the crawl never copies it.
    ChunkedArray<quint8, 16> verdicts;

    // The scopes' folders as found now (under the index's lock and the
    // mutex); the last ones found are looked for again only when one of them
    // went or one was not there.
    const Scopes& scopeFolders(const IndexStore& store)
    {
        // Starts false when the last search missed a scope, so a folder that the crawl lists later
        // is found by the next call. With two scopes of which one is listed, the list holds one
        // folder and both are resolved again each time until the second appears.
        bool fresh = m_scopesFound;
        for (const auto& [f, generation] : m_scopeFolders)
            fresh = fresh && f < store.folderSlots() && store.folder(f).isLive()
                && store.folder(f).generation == generation;
        if (fresh)
            return m_scopeFolders;
        m_scopeFolders.clear();
        m_scopesFound = true;
        for (const QByteArray& s : scopes) {
            const uint32_t f = store.resolve(s).folder;
            // A scope not listed yet is no error: the answer is kept for the folders there are.
            if (f == kNoIndex)
                m_scopesFound = false;
            else
                m_scopeFolders.emplace_back(f, store.folder(f).generation);
        }
        return m_scopeFolders;
    }
    void set(uint32_t id, quint8 verdict)
    {
        if (id >= verdicts.size()) {
            // Slots past the end already read as `no`, so refusals don't make the array grow.
            if (verdict == no)
                return;
            // May add slots below `id` that nobody has judged; they have to read as `no`, which is
            // why that verdict is 0.
            verdicts.resize(id + 1);
        }
        verdicts[id] = verdict;
    }

private:
    Scopes m_scopeFolders;
    bool m_scopesFound = false;
};

namespace {

// Whether a folder lies under one of the scopes' folders.
bool inScopes(const IndexStore& store, const IndexGathering::Scopes& scopes, uint32_t folder)
{
    // Climbs from the folder through its parents, so a scope's own folder counts as inside.
    // ScopeMap would need an entry for every folder, too much for the few records of one change.
    for (uint32_t f = folder; f != kNoIndex && f < store.folderSlots(); f = store.folder(f).parent)
        for (const auto& scope : scopes)
            if (scope.first == f)
                return true;
    return false;
}

quint8 verdictOf(CompiledPredicate::Tri answer)
{
    switch (answer) {
    case CompiledPredicate::Tri::yes: return IndexGathering::yes;
    case CompiledPredicate::Tri::unknown: return IndexGathering::undecided;
    case CompiledPredicate::Tri::no: break;
    }
    return IndexGathering::no;
}

} // namespace

std::shared_ptr<IndexGathering> IndexQueries::startGathering(std::shared_ptr<const CompiledPredicate> predicate,
                                                             const QList<QByteArray>& scopes)
{
    auto g = std::make_shared<IndexGathering>(std::move(predicate), scopes);
    {
        std::lock_guard l(m_gatheringsMutex);
        m_gatherings.push_back(g);
        // Stored after the list has changed and while its mutex is held, so that the count follows
        // the list.
        m_gatheringCount.store(int(m_gatherings.size()), std::memory_order_release);
    }
    // Registered first, then the records there are now: a change made since
    // is tested again by its maker.
    std::shared_lock l(m_core.lock);
    // The order is the index's lock first, then the gathering's mutex, as in `gatherLocked` and
    // `finishGathering`; the reverse could deadlock.
    std::lock_guard gl(g->mutex);
    ScopeMap scope(m_store, scopes);
    // Still registered, though empty: once the crawl lists the scope folders, `gather` finds them
    // through `scopeFolders` and fills in the verdicts.
    if (!scope.any())
        return g;
    judgeInScope(
        m_store, m_attributes, scope, *g->predicate,
        [&](uint32_t id, const IndexRecord&, CompiledPredicate::Tri verdict) { g->set(id, verdictOf(verdict)); });
    return g;
}

void IndexQueries::gather(const quint64* refs, size_t count)
{
    // Spares a change of records any locking when no answer is kept. A gathering that starts just
    // after this reads 0 misses nothing, because its own pass takes the lock after it has
    // registered and so sees the change already made.
    if (count == 0 || m_gatheringCount.load(std::memory_order_acquire) == 0)
        return;
    std::vector<std::shared_ptr<IndexGathering>> gatherings;
    {
        std::lock_guard l(m_gatheringsMutex);
        // Copied so that the list's mutex is not held while waiting for the index's lock. The
        // shared pointers keep a gathering alive if its query drops it meanwhile.
        gatherings = m_gatherings;
    }
    if (gatherings.empty())
        return;
    std::shared_lock l(m_core.lock);
    gatherLocked(gatherings, refs, count);
}

void IndexQueries::gatherLocked(const std::vector<std::shared_ptr<IndexGathering>>& gatherings, const quint64* refs,
                                size_t count)
{
    // Each record is read once and tested for every answer; each answer's
    // verdicts are written afterwards, under its mutex.
    const size_t n = gatherings.size();
    std::vector<IndexGathering::Scopes> scopes(n);
    for (size_t k = 0; k < n; ++k) {
        std::lock_guard gl(gatherings[k]->mutex);
        scopes[k] = gatherings[k]->scopeFolders(m_store);
    }
    // One row per record with one cell per gathering: with 3 gatherings, record 2 and gathering 1
    // share cell 2 * 3 + 1 = 7. Cells start as `no`, so a skipped record or one outside the scopes
    // overwrites an earlier `yes` in its slot.
    std::vector<quint8> verdicts(count * n, IndexGathering::no);
    // Remembers the last folder tested for each gathering, so that a run of records from one
    // folder climbs its parents once. A record without a folder matches the starting value and
    // counts as outside.
    std::vector<uint32_t> lastFolder(n, kNoIndex);
    std::vector<quint8> lastInside(n, 0);
    const uint32_t slotCount = m_store.recordSlots();
    for (size_t i = 0; i < count; ++i) {
        const uint32_t id = IndexStore::refId(refs[i]);
        if (id >= slotCount)
            continue;
        const IndexRecord& r = m_store.record(id);
        if (!r.isLive())
            continue; // gone: `no` for all
        // Built for the first gathering whose scopes hold the record, then reused for the others;
        // a record outside them all costs no facts.
        std::optional<MetadataFacts> facts;
        for (size_t k = 0; k < n; ++k) {
            if (r.dir != lastFolder[k]) {
                lastFolder[k] = r.dir;
                lastInside[k] = inScopes(m_store, scopes[k], r.dir);
            }
            if (!lastInside[k])
                continue;
            if (!facts)
                facts = factsOf(m_store, r);
            IndexAttributes::Known lazy(m_attributes, id, r);
            verdicts[i * n + k] = verdictOf(gatherings[k]->predicate->evaluate(*facts, lazy));
        }
    }
    for (size_t k = 0; k < n; ++k) {
        // The mutex is held only to copy verdicts in, not while predicates run. The index's lock
        // is still held from the tests, so no record can have changed between its test and this
        // write.
        std::lock_guard gl(gatherings[k]->mutex);
        for (size_t i = 0; i < count; ++i)
            if (IndexStore::refId(refs[i]) < slotCount)
                gatherings[k]->set(IndexStore::refId(refs[i]), verdicts[i * n + k]);
    }
}

std::vector<IndexQueries::Match> IndexQueries::finishGathering(const std::shared_ptr<IndexGathering>& gathering,
                                                               std::vector<quint64>& deferred)
{
    // Dropped before the locks are taken, so that the list's mutex is not taken under them;
    // changes from here on no longer find this gathering.
    dropGathering(gathering);
    std::vector<Match> matches;
    deferred.clear();
    std::shared_lock l(m_core.lock);
    std::lock_guard gl(gathering->mutex);
    // The verdicts may end before the record slots do; the slots beyond were never accepted or
    // deferred.
    const uint32_t slotCount = std::min(m_store.recordSlots(), gathering->verdicts.size());
    // Sized once: fresh memory is costly to touch, and growing touches it twice.
    size_t yes = 0;
    for (uint32_t id = 0; id < slotCount; ++id)
        yes += gathering->verdicts[id] == IndexGathering::yes;
    IndexPages::reserve(matches, yes);
    for (uint32_t id = 0; id < slotCount; ++id) {
        const quint8 verdict = gathering->verdicts[id];
        if (verdict == IndexGathering::no)
            continue;
        const IndexRecord& r = m_store.record(id);
        // A record can go after its verdict was written and before its maker has called `gather`,
        // so the verdict alone is not enough.
        if (!r.isLive())
            continue;
        // Date and generation are read from the record now, as verdicts hold neither.
        if (verdict == IndexGathering::yes)
            matches.push_back(Match{r.modified, IndexStore::ref(id, r.generation)});
        else
            deferred.push_back(IndexStore::ref(id, r.generation));
    }
    gathering->verdicts.clear();
    return matches;
}

void IndexQueries::dropGathering(const std::shared_ptr<IndexGathering>& gathering)
{
    std::lock_guard l(m_gatheringsMutex);
    const auto it = std::find(m_gatherings.begin(), m_gatherings.end(), gathering);
    // Already dropped or finished: calling it again does nothing.
    if (it == m_gatherings.end())
        return;
    m_gatherings.erase(it);
    m_gatheringCount.store(int(m_gatherings.size()), std::memory_order_release);
}

bool IndexQueries::touches(const MetadataChangeSet& changes, const QList<QByteArray>& scopes)
{
    std::shared_lock l(m_core.lock);
    ScopeMap scope(m_store, scopes);
    if (!scope.any())
        return false;
    // The change set can be older than the store's present state, so each folder number is checked
    // for range and life before it is looked up in the scopes.
    for (uint32_t f : changes.folders)
        if (f < m_store.folderSlots() && m_store.folder(f).isLive() && scope.contains(f))
            return true;
    return false;
}

// Copies everything out of the store, since the snapshot is used after the lock is released; the
// caller holds the lock here.
void IndexQueries::fillSnapshot(uint32_t id, const IndexRecord& r, MetadataRecordSnapshot& s, bool withRawName) const
{
    s.ref = IndexStore::ref(id, r.generation);
    const QByteArrayView name = m_store.name(r);
    // Conversion replaces bytes that are not valid UTF-8, so this text cannot stand in for the
    // name when a predicate is judged. `rawName` keeps the exact bytes for that, and is copied
    // only on request.
    s.name = QString::fromUtf8(name);
    s.path = m_store.recordText(r);
    if (withRawName)
        s.rawName = QByteArray(name.data(), name.size());
    const FileFacts kept = keptFacts(r);
    s.isFolder = kept.isFolder();
    s.size = kept.size;
    s.modified = *kept.modified;
    s.added = kept.added;
    s.created = kept.created;
    s.type = r.type == kNoType ? -1 : int(r.type);
    s.isScreenCapture = r.flags & IndexRecord::screenCapture;
    m_attributes.fillKnown(id, r, s);
}

std::optional<MetadataRecordSnapshot> IndexQueries::snapshot(quint64 ref, bool withRawName)
{
    std::shared_lock l(m_core.lock);
    const IndexRecord* r = m_store.recordFor(ref);
    if (!r)
        return std::nullopt;
    MetadataRecordSnapshot s;
    fillSnapshot(IndexStore::refId(ref), *r, s, withRawName);
    // Without a path there is no file to read or show, so the record counts as gone.
    if (s.path.isEmpty())
        return std::nullopt;
    return s;
}

void IndexQueries::kindFacts(const Match* matches, size_t count,
                             const std::function<void(const MetadataKindFacts&)>& each)
{
    std::shared_lock l(m_core.lock);
    for (size_t i = 0; i < count; ++i) {
        const IndexRecord* r = m_store.recordFor(matches[i].ref);
        // As a snapshot: a record without a path is no result.
        if (!r || m_store.folderText(r->dir).isEmpty())
            continue;
        MetadataKindFacts f;
        f.name = m_store.name(*r);
        f.type = r->type == kNoType ? -1 : int(r->type);
        f.isFolder = r->isFolder();
        f.isScreenCapture = r->flags & IndexRecord::screenCapture;
        // A folder always counts as 0 bytes here, whatever its record keeps.
        f.size = f.isFolder ? 0 : keptFacts(*r).size;
        each(f);
    }
}

// Keeps the order of `refs`: out[i] answers refs[i]. If the second of three records is gone, `out`
// holds a snapshot, nullptr and a snapshot.
void IndexQueries::snapshots(const quint64* refs, size_t count,
                             std::vector<std::shared_ptr<const MetadataRecordSnapshot>>& out)
{
    out.clear();
    out.reserve(count);
    // One allocation for the block; each item shares it.
    auto block = std::make_shared<std::vector<MetadataRecordSnapshot>>(count);
    std::shared_lock l(m_core.lock);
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
