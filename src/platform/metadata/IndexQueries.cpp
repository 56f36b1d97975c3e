#include "IndexQueries.h"

#include "IndexAttributes.h"
#include "IndexScopeMap.h"
#include "platform/files/FileFacts.h"

namespace {

// What the record keeps of its file's facts (IndexEntry::of), read back by
// the facts' own rules: the size and dates every reader of a record sees.
FileFacts keptFacts(const IndexRecord& r)
{
    return FileFacts::fromKept(r.isFolder() ? FileFacts::Kind::folder : FileFacts::Kind::regular, r.size, r.modified,
                               r.added, r.flags & IndexRecord::hasBirthTime);
}

MetadataFacts factsOf(const IndexStore& store, const IndexRecord& r)
{
    const FileFacts kept = keptFacts(r);
    MetadataFacts f;
    f.name = store.name(r);
    f.isFolder = kept.isFolder();
    f.size = kept.size;
    f.modified = *kept.modified;
    f.added = kept.added;
    f.created = kept.created;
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
} // namespace

IndexQueries::IndexQueries(IndexCore& core, IndexAttributes& attributes, int batchingOverride, Crawl crawl)
    : m_core(core), m_store(core.store), m_attributes(attributes), m_crawl(std::move(crawl)),
      m_batchingOverride(batchingOverride)
{
}

// ---- Changes and requests ----------------------------------------------------------

int IndexQueries::addListener(QObject* context, ChangeListener listener)
{
    std::lock_guard l(m_listenersMutex);
    const int id = m_nextId++;
    m_listeners.emplace(id, Listener{context, std::move(listener)});
    return id;
}

void IndexQueries::removeListener(int id)
{
    std::lock_guard l(m_listenersMutex);
    m_listeners.erase(id);
}

void IndexQueries::publish(std::shared_ptr<const MetadataChangeSet> changes)
{
    std::lock_guard l(m_listenersMutex);
    for (auto& [id, listener] : m_listeners) {
        QMetaObject::invokeMethod(
            listener.context, [fn = listener.fn, changes] { fn(changes); }, Qt::QueuedConnection);
    }
}

int IndexQueries::requestScopes(const QList<QByteArray>& paths, QObject* context, std::function<void()> ready)
{
    int id;
    {
        std::lock_guard l(m_listenersMutex);
        id = m_nextId++;
        m_requests.emplace(id, Request{context, std::move(ready)});
    }
    m_crawl(id, paths);
    return id;
}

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
        if (it == m_requests.end())
            continue;
        QMetaObject::invokeMethod(it->second.context, std::move(it->second.ready), Qt::QueuedConnection);
        m_requests.erase(it);
    }
}

int IndexQueries::batchingInterval(int asked) const
{
    const int imposed = m_batchingOverride.load(std::memory_order_relaxed);
    return imposed >= 0 ? imposed : asked;
}

// ---- Answers ---------------------------------------------------------------------------

std::vector<IndexQueries::Match> IndexQueries::evaluate(const CompiledPredicate& predicate, const QList<QByteArray>& scopes,
                                                        std::vector<quint64>* deferred)
{
    std::vector<Match> matches;
    std::vector<quint64> pending;
    {
        std::shared_lock l(m_core.lock);
        ScopeMap scope(m_store, scopes);
        if (!scope.any())
            return matches;
        const uint32_t recordCount = m_store.recordSlots();
        for (uint32_t id = 0; id < recordCount; ++id) {
            const IndexRecord& r = m_store.record(id);
            if (!r.isLive() || !scope.contains(r.dir))
                continue;
            IndexAttributes::Known lazy(m_attributes, id, r);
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

void IndexQueries::resolve(const CompiledPredicate& predicate, const quint64* refs, size_t count,
                           std::vector<Match>& matches)
{
    // Records whose answer needs file reads are decided outside the lock.
    for (size_t i = 0; i < count; ++i) {
        const std::optional<MetadataRecordSnapshot> s = snapshot(refs[i], true);
        if (!s)
            continue;
        IndexAttributes::Reading lazy(m_attributes, *s);
        if (predicate.evaluate(factsOf(*s), lazy) == CompiledPredicate::Tri::yes)
            matches.push_back(Match{s->modified, refs[i]});
    }
}

bool IndexQueries::touches(const MetadataChangeSet& changes, const QList<QByteArray>& scopes)
{
    std::shared_lock l(m_core.lock);
    ScopeMap scope(m_store, scopes);
    if (!scope.any())
        return false;
    for (uint32_t f : changes.folders)
        if (f < m_store.folderSlots() && m_store.folder(f).isLive() && scope.contains(f))
            return true;
    return false;
}

void IndexQueries::fillSnapshot(uint32_t id, const IndexRecord& r, MetadataRecordSnapshot& s, bool withRawName) const
{
    s.ref = IndexStore::ref(id, r.generation);
    const QByteArrayView name = m_store.name(r);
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
    if (s.path.isEmpty())
        return std::nullopt;
    return s;
}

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
