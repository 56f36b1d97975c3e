// Answering queries: predicates over the records under a query's scopes, and
// snapshots of records for its items.

#include "MetadataIndexPrivate.h"
#include "platform/files/FileFacts.h"

namespace {

// Scope membership of folders, worked out once per evaluation.
class ScopeMap {
public:
    // One state per folder slot, sized once, so the map is good only while the index's lock is
    // held. A scope that resolves to no folder is left out; if that goes for all of them, any()
    // stays false and callers stop early.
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
    // Climbs the parents until a folder with a known state, then writes that answer to every
    // folder passed on the way, so later calls stop sooner. With scope /a, asking for /a/b/c
    // climbs over c and b, finds a marked 1 and marks both 1.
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
        // Running past the top without meeting a scope means outside.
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

// What the record keeps of its file's facts (IndexEntry::of), read back by
// the facts' own rules: the size and dates every reader of a record sees.
FileFacts keptFacts(const IndexRecord& r)
{
    return FileFacts::fromKept(r.isFolder() ? FileFacts::Kind::folder : FileFacts::Kind::regular, r.size, r.modified,
                               r.added, r.flags & IndexRecord::hasBirthTime);
}

// Must be used under the index's lock, as the name comes from the store's own memory. A missing
// type becomes -1, as in snapshots, so that a predicate sees the same facts in both passes.
MetadataFacts factsOf(const IndexStore& store, const IndexRecord& r)
{
    const FileFacts kept = keptFacts(r);
    MetadataFacts f;
    f.name = store.name(r);
    f.isFolder = kept.isFolder();
    f.size = kept.size;
    f.modified = *kept.modified;
    f.added = *kept.added;
    f.created = kept.created;
    f.type = r.type == kNoType ? -1 : int(r.type);
    f.isScreenCapture = r.flags & IndexRecord::screenCapture;
    return f;
}

// The name is a view of the snapshot's raw bytes: the snapshot must have been taken with
// withRawName and must outlive the facts.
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


} // namespace

// Lazy attributes while the shared lock is held: only what is already known.
class MetadataIndexPrivate::KnownLazy final : public LazyAttributes {
public:
    // Holds a reference into the record table, so it may live only as long as the caller's shared
    // lock. It never touches a file: where one would be needed it answers unknown, and the record
    // is put off to the second pass.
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
        // The side mutex is taken after the index's lock, which the caller holds; the opposite
        // order could deadlock.
        std::lock_guard l(m_d.m_sideMutex);
        auto it = m_d.m_whereFromsTable.find(m_id);
        // Not kept, or kept cut short: only the file's own attributes can tell.
        if (it == m_d.m_whereFromsTable.end() || it->second.cut)
            return State::unknown;
        values = it->second.values();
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
        // The key carries the generation, so a slot that was used again does not find the text of
        // its former record. Even then the text counts only if date and size still match;
        // otherwise the file changed after it was read and the answer is unknown.
        auto it = m_d.m_textIndex.find(IndexStore::ref(m_id, m_r.generation));
        if (it == m_d.m_textIndex.end() || it->second->modified != m_r.modified || it->second->size != m_r.size)
            return State::unknown;
        // An entry without text records that the file was read and gave none.
        if (!it->second->text)
            return State::absent;
        text = *it->second->text;
        return State::present;
    }
    // Unlike where-froms and text, a size not read yet answers absent, not unknown, so a test of
    // pixel sizes never sends the record to the second pass. The record can match later, once the
    // background reader has filled the table and published the change.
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
    // Works on a snapshot with no lock held, so its calls may wait for the disk. It never answers
    // unknown, which lets the second pass settle every record. The snapshot must outlive it.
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
        // Takes the index's lock itself, so the caller must not hold it. The file is read unless
        // the full list is already kept.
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
    // Even here the size is only what the snapshot holds; the image is not opened.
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

// Works in two passes. The first runs over all records under the shared lock with known values
// only, keeping each yes and setting aside each unknown. The second reads files for those set
// aside; a caller that passes `deferred` gets them instead and runs resolve itself. Matches come
// in slot order, with late ones at the end, not sorted by date.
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
            // The test is on the folder that holds the record, so a scope does not match itself:
            // under scope /a, the record /a/x has /a as its folder and is inside, while /a itself
            // belongs to / and is not.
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
    // The shared lock is released by now, as it must be: resolve takes it again for each record,
    // and slow reads would hold up writers.
    resolve(predicate, pending.data(), pending.size(), matches);
    return matches;
}

void MetadataIndexPrivate::resolve(const CompiledPredicate& predicate, const quint64* refs, size_t count,
                                   std::vector<Match>& matches)
{
    // Records whose answer needs file reads are decided outside the m_lock.
    for (size_t i = 0; i < count; ++i) {
        // The record may have changed or gone since the first pass. One that is gone is skipped;
        // otherwise the whole predicate runs again on its present state. The raw name is asked for
        // because factsOf needs it.
        const std::optional<MetadataRecordSnapshot> s = snapshot(refs[i], true);
        if (!s)
            continue;
        ReadingLazy lazy(*this, *s);
        if (predicate.evaluate(factsOf(*s), lazy) == CompiledPredicate::Tri::yes)
            matches.push_back(Match{s->modified, refs[i]});
    }
}

// Tells whether a change concerns a query at all, without running its predicate. A change names
// the folder that holds the record, so one to /a/x lists /a and touches scope /a.
bool MetadataIndexPrivate::touches(const MetadataChangeSet& changes, const QList<QByteArray>& scopes)
{
    std::shared_lock l(m_lock);
    ScopeMap scope(m_store, scopes);
    if (!scope.any())
        return false;
    // The set may be older than the tables: a folder that has been removed since is passed over.
    for (uint32_t f : changes.folders)
        if (f < m_store.folderSlots() && m_store.folder(f).isLive() && scope.contains(f))
            return true;
    return false;
}

// The caller holds the index's lock. If the folder's text is empty the path stays empty too, which
// callers take as no snapshot.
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
        // The root already ends in a slash: "/" and "etc" give "/etc", while "/home" and "a" need
        // one between them.
        if (!base.endsWith(QLatin1Char('/')))
            s.path += QLatin1Char('/');
        s.path += s.name;
    }
    // Decoding can lose bytes that are not valid UTF-8, so predicates get the name as stored.
    if (withRawName)
        s.rawName = QByteArray(name.data(), name.size());
    const FileFacts kept = keptFacts(r);
    s.isFolder = kept.isFolder();
    s.size = kept.size;
    s.modified = *kept.modified;
    s.added = *kept.added;
    s.created = kept.created;
    if (r.flags & IndexRecord::hasLastUsed)
        s.lastUsed = m_lastUsed.value(id);
    s.type = r.type == kNoType ? -1 : int(r.type);
    s.isScreenCapture = r.flags & IndexRecord::screenCapture;
    const LazyWord lazy = m_lazyState[id].load(std::memory_order_acquire);
    // Known to have none: an empty list is set outright, while where-froms not read yet leave the
    // field untouched.
    if ((lazy & whereFromsKnown) && !(lazy & hasWhereFroms))
        s.whereFroms = QStringList();
    // The mutex is taken only when a side table may hold something for this record.
    if (lazy & (hasWhereFroms | hasPixel)) {
        std::lock_guard side(m_sideMutex);
        if (lazy & hasWhereFroms) {
            auto it = m_whereFromsTable.find(id);
            // The bit can be set without an entry, since a file past the budget is known to have
            // where-froms but keeps none.
            if (it != m_whereFromsTable.end())
                s.whereFroms = it->second.values(); // as kept: perhaps cut short
        }
        if (lazy & hasPixel) {
            auto it = m_pixelTable.find(id);
            if (it != m_pixelTable.end())
                s.pixelSize = it->second;
        }
    }
}

// Gives nothing for a reference whose record is gone or whose path cannot be built.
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

// The output lines up with the input: out[i] answers refs[i], and is null where the record is gone
// or has no path. One lock covers the whole batch, so its snapshots agree with each other.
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
        // The block has its full size from the start, so this address stays good. Each pointer
        // handed out shares ownership of the whole block: keeping one item of 256 keeps all 256 in
        // memory.
        MetadataRecordSnapshot& s = (*block)[i];
        if (r)
            fillSnapshot(IndexStore::refId(refs[i]), *r, s, false);
        if (!r || s.path.isEmpty())
            out.push_back(nullptr);
        else
            out.push_back(std::shared_ptr<const MetadataRecordSnapshot>(block, &s));
    }
}

// Returns a path for use after the lock is released, empty if the record is gone. It takes the
// lock itself, so callers must let go of theirs first.
QByteArray MetadataIndexPrivate::encodedPath(quint64 ref) const
{
    std::shared_lock l(m_lock);
    if (!m_store.recordFor(ref))
        return {};
    return m_store.recordPath(IndexStore::refId(ref));
}

