#pragma once

#include "MetadataItem.h"
#include "MetadataPredicate.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MetadataIndex;

// One result of a query: the record, and its content change date (the sort key).
struct MetadataMatch {
    qint64 modified;
    quint64 ref;
};

// What tells an indexed file's kind and counts it, read straight from its
// record without a snapshot of its attributes.
struct MetadataKindFacts {
    QByteArrayView name; // file-system name, UTF-8; valid during the call only
    int type = -1;       // ContentType index; -1 when no type is known
    bool isFolder = false;
    bool isScreenCapture = false;
    qint64 size = 0; // 0 for a folder
};

class IndexQueries;
class IndexGathering;
class CompiledPredicate;
class QTimer;
struct MetadataChangeSet;
struct MetadataRecordSnapshot;

// A live query over the metadata index: a predicate, the folders it searches
// (each with everything below it) and an optional sort by content change date.
//
// The query lives on the thread it was created on (or moved to before start)
// and does all its work there: it evaluates its predicate on that thread and
// emits `gatheringFinished` and `updated` there. That thread needs an event
// loop.
//
// `start()` asks the index to crawl the scopes (once per process), then
// evaluates and emits `gatheringFinished`. A first answer does not wait for
// many file reads (text contents, where-froms not yet read in the
// background): it holds what the index knows, the rest is read a little at a
// time on the query's thread, and `updated` follows once it is all in
// (`isResolving()` until then). After that, changes the index sees
// under the scopes are batched: the first change starts the batching interval,
// and at its end the query evaluates again and emits `updated` when its results
// changed (files added, removed, or changed while matching). An empty list of
// scopes finds nothing.
class MetadataQuery : public QObject {
    Q_OBJECT
public:
    // A query over the process-wide index.
    explicit MetadataQuery(QObject* parent = nullptr);
    // A query over another index (which must outlive the query).
    explicit MetadataQuery(MetadataIndex& index, QObject* parent = nullptr);
    ~MetadataQuery() override;

    void setPredicate(const MetadataPredicate& predicate);
    const MetadataPredicate& predicate() const { return m_predicate; }
    // Folder paths; each covers its whole subtree.
    void setSearchScopes(const QStringList& folderPaths);
    // Folder paths as the index takes them: absolute, cleaned, in the file system's encoding.
    static QList<QByteArray> encodedScopes(const QStringList& folderPaths);
    QStringList searchScopes() const;
    // Results newest content change first (descending) or oldest first; without
    // a sort the order is the index's own.
    void setSortByContentChangeDate(bool descending);
    // The batching interval of updates, in milliseconds (1000 unless set).
    // The index may impose another one on all its queries (see
    // MetadataIndex::setNotificationBatchingInterval).
    void setNotificationBatchingInterval(int msecs);
    int notificationBatchingInterval() const { return m_interval; }

    // Starts gathering. False, with nothing started, when the query was started
    // before or its predicate names an attribute the index does not know or
    // compares one in a way it cannot.
    bool start();
    // Stops gathering and updates; the results stay readable.
    void stop();
    bool isStarted() const { return m_state != State::idle; }
    bool isGathering() const { return m_state == State::gathering; }
    bool isStopped() const { return m_state == State::stopped; }
    // Whether the first answer still waits for records that need file reads.
    bool isResolving() const { return m_deferredAt < m_deferred.size(); }

    // While updates are disabled the results hold still; changes seen meanwhile
    // are applied after `enableUpdates()`. Calls nest.
    void disableUpdates();
    void enableUpdates();

    int resultCount() const { return int(m_results.size()); }
    // The result at `index` in result order, or nothing when the file has left
    // the index since the results were last evaluated (or the index is out of range).
    std::optional<MetadataItem> result(int index) const;
    // The results in [begin, end), each as `result()` gives it. Once
    // `sortAll()` has run (and while updates are disabled), several threads
    // may read ranges at once.
    std::vector<std::optional<MetadataItem>> results(int begin, int end) const;
    // The results at `indices` (in result order, each in range), the same way.
    std::vector<std::optional<MetadataItem>> results(const std::vector<int>& indices) const;
    void sortAll() const { sortUpTo(resultCount() - 1); }

    // Calls `each` with the kind of every result still in the index, in no
    // particular order, under one hold of the index's lock: `each` must not
    // call back into the query or the index.
    void forEachKind(const std::function<void(const MetadataKindFacts&)>& each) const;

signals:
    void gatheringFinished();
    void updated();

private:
    enum class State { idle, gathering, live, stopped };
    using Entry = MetadataMatch;
    void scopesReady();
    void changesArrived(const std::shared_ptr<const MetadataChangeSet>& changes);
    void applyBatch();
    void evaluateInto(std::vector<Entry>& out, bool deferReads);
    // Completes an answer whose matches are in `out`: decides the records
    // that need file reads, a few now and the rest later when `deferReads`
    // (a first answer), else all of them now.
    void decideDeferred(std::vector<quint64>& deferred, std::vector<Entry>& out, bool deferReads);
    void resolveSome();
    void sortUpTo(int index) const;
    static std::pair<quint64, quint64> fingerprint(const std::vector<Entry>& entries);

    IndexQueries* m_index;
    MetadataPredicate m_predicate;
    std::shared_ptr<const CompiledPredicate> m_compiled;
    // The first answer, kept by the index while the scopes are crawled.
    std::shared_ptr<IndexGathering> m_gathering;
    QList<QByteArray> m_scopes;
    int m_sort = 0; // 0 none, 1 descending, -1 ascending
    int m_interval = 1000;
    State m_state = State::idle;
    int m_listener = 0;
    int m_request = 0;
    int m_disabled = 0;
    bool m_pending = false; // a batch is due
    QTimer* m_batchTimer = nullptr;
    std::vector<quint64> m_pendingRecords;
    mutable std::vector<Entry> m_results;
    mutable size_t m_sorted = 0; // m_results[0, m_sorted) is in final order
    // Results are read from the index a block at a time; the block is kept
    // while the index has not changed.
    mutable std::vector<std::shared_ptr<const MetadataRecordSnapshot>> m_block;
    mutable size_t m_blockStart = 0;
    mutable quint64 m_blockCounter = 0;
    std::pair<quint64, quint64> m_fingerprint{0, 0};
    // Records of the first answer that need file reads, decided a few at a
    // time by `m_resolveTimer`; the matches found so far.
    std::vector<quint64> m_deferred;
    size_t m_deferredAt = 0;
    std::vector<Entry> m_resolved;
    QTimer* m_resolveTimer = nullptr;
};
