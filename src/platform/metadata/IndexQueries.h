#pragma once

// Internal to the metadata layer: what live queries (MetadataQuery) ask of the
// index. Listeners hear of every published change; requests wait for their
// scopes to be crawled; predicates run over the records under a query's
// scopes; snapshots give a query's items their attributes; the batching
// interval an index imposes on its queries is kept here.
//
// Locking: m_listenersMutex guards the listeners, the requests and the next
// id; it is taken on its own, as is m_gatheringsMutex (the answers kept).
// Evaluating, gathering, `touches` and snapshots take the index's lock shared;
// a kept answer's own mutex is taken under it. `resolve` reads files outside it.
//
// Threads: a query calls in from its own thread; `publish` and
// `completeRequests` come from the index's thread and the attribute reader's,
// and hand over to each query's thread through its event loop.

#include "CompiledPredicate.h"
#include "IndexCore.h"
#include "MetadataQuery.h"

#include <QByteArray>
#include <QList>
#include <QObject>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class IndexAttributes;
// One query's answer kept while records change (see IndexQueries::startGathering).
class IndexGathering;

class IndexQueries {
public:
    // `crawl` makes sure the scopes are crawled, then completes the request
    // (on the index's thread).
    using Crawl = std::function<void(int request, const QList<QByteArray>& scopes)>;
    // `batchingOverride`: see MetadataIndex::Options::notificationBatchingInterval.
    IndexQueries(IndexCore& core, IndexAttributes& attributes, int batchingOverride, Crawl crawl);

    // ---- Changes and requests --------------------------------------------------------
    using ChangeListener = std::function<void(std::shared_ptr<const MetadataChangeSet>)>;
    // `listener` runs on `context`'s thread for every published change.
    int addListener(QObject* context, ChangeListener listener);
    void removeListener(int id);
    void publish(std::shared_ptr<const MetadataChangeSet> changes);
    // Makes sure the folders are crawled; `ready` then runs once on `context`'s thread.
    int requestScopes(const QList<QByteArray>& paths, QObject* context, std::function<void()> ready);
    void cancelRequest(int id);
    void completeRequests(const std::vector<int>& ids);

    // The batching interval a query that asks for `asked` ms gets.
    int batchingInterval(int asked) const;
    void setBatchingOverride(int msecs) { m_batchingOverride.store(msecs, std::memory_order_relaxed); }

    // ---- Answers -------------------------------------------------------------------------
    using Match = MetadataMatch;
    // Every record under the scopes that the predicate accepts, in no order.
    // With `deferred`, the records whose answer needs file reads are not
    // decided but put there, for `resolve()` to decide later.
    std::vector<Match> evaluate(const CompiledPredicate& predicate, const QList<QByteArray>& scopes,
                                std::vector<quint64>* deferred = nullptr);
    // Decides deferred records (file I/O; call without the lock), adding the
    // accepted ones to `matches`.
    void resolve(const CompiledPredicate& predicate, const quint64* refs, size_t count, std::vector<Match>& matches);

    // ---- Answers kept while records change ------------------------------------------
    // A query that waits for its scopes to be crawled keeps its answer as the
    // crawl lists them: each change of records is tested against it as the
    // change is made (`gather`), so that the answer is ready when the crawl
    // ends, without a pass over every record after it.
    //
    // Starts keeping the answer of `predicate` under `scopes`, from the
    // records the index holds now (takes the lock shared).
    std::shared_ptr<IndexGathering> startGathering(std::shared_ptr<const CompiledPredicate> predicate,
                                                   const QList<QByteArray>& scopes);
    // Tests the records in the slots `refs` name, each as its slot holds it
    // now (live or gone), for every answer being kept. Whoever changes
    // records calls it after each change, without the lock.
    void gather(const quint64* refs, size_t count);
    // Stops keeping the answer and gives it, in no order: the matches, and in
    // `deferred` the records whose answer needs file reads (see `resolve`).
    std::vector<Match> finishGathering(const std::shared_ptr<IndexGathering>& gathering,
                                       std::vector<quint64>& deferred);
    // Stops keeping it, without an answer.
    void dropGathering(const std::shared_ptr<IndexGathering>& gathering);

    // Whether a change touched anything under the scopes.
    bool touches(const MetadataChangeSet& changes, const QList<QByteArray>& scopes);
    // Calls `each` with the kind of every record still there, under one hold
    // of the lock (which `each` must not take again).
    void kindFacts(const Match* matches, size_t count, const std::function<void(const MetadataKindFacts&)>& each);
    // Snapshots of several records under one lock; a gone record gives nullptr.
    void snapshots(const quint64* refs, size_t count, std::vector<std::shared_ptr<const MetadataRecordSnapshot>>& out);
    // Goes up whenever records change, so that readers can tell a copy is stale.
    quint64 changeCount() const { return m_core.changeCount.load(std::memory_order_acquire); }
    // What items read from their files on demand.
    IndexAttributes& attributes() { return m_attributes; }
    // The records and their lock, for look-ups of their own (IndexNameSearch).
    IndexCore& core() { return m_core; }

private:
    std::optional<MetadataRecordSnapshot> snapshot(quint64 ref, bool withRawName);
    void fillSnapshot(uint32_t id, const IndexRecord& r, MetadataRecordSnapshot& s, bool withRawName) const;

    // Under the shared lock: tests the records against every answer kept.
    void gatherLocked(const std::vector<std::shared_ptr<IndexGathering>>& gatherings, const quint64* refs,
                      size_t count);

    IndexCore& m_core;
    IndexStore& m_store; // m_core.store
    IndexAttributes& m_attributes;
    Crawl m_crawl;
    std::atomic<int> m_batchingOverride{-1};

    struct Listener {
        QObject* context;
        ChangeListener fn;
    };
    struct Request {
        QObject* context;
        std::function<void()> ready;
    };
    std::mutex m_gatheringsMutex; // guards m_gatherings, taken on its own
    std::vector<std::shared_ptr<IndexGathering>> m_gatherings;
    std::atomic<int> m_gatheringCount{0}; // m_gatherings.size(), read without the mutex

    std::mutex m_listenersMutex;
    std::map<int, Listener> m_listeners;
    std::map<int, Request> m_requests;
    int m_nextId = 1;
};
