#pragma once

#include "core/model/FileCategory.h"
#include "core/model/FileItem.h"
#include "core/spotlight/SpotlightSnapshot.h"
#include "platform/metadata/MetadataPredicate.h"

#include <QList>
#include <QObject>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class MetadataItem;
class QThread;
class SpotlightQueueContext;
struct SpotlightChannel;

// One metadata query over a set of folders, turned into SpotlightSnapshot
// values. All work on the metadata query (starting it, reading its results into
// snapshots, stopping it) happens on one serial queue thread with an event
// loop, taken in turn from the few that every query of the process shares:
// the threads named "com.mirovant.selvane.spotlight"
// (Background::Queue::metadata). A live query gathers on the thread it was
// given, so that queries made together gather side by side; after its first
// complete snapshot it moves to the queue's first thread, where the live
// queries wait for changes, and the thread it leaves can end.
//
// Lifetime rule. Each query has a context on the queue that owns its metadata
// query. The context is made by the SpotlightQuery object and deleted on the
// queue by the last event that object posts to it, from its destructor. Every
// event that reaches the context is posted by the query object or by one of
// its streams, and each stream holds the query object: so no event can reach
// the context after its deletion. The context holds the queue thread it lives
// on (Background::QueueThread) until it is deleted, so that thread runs as
// long as the context is there. Snapshots go back to the
// consumer through the stream's channel; a stream that goes away unhooks itself
// from the channel under the channel's lock, and the wake-ups already posted to
// it die with it (they are posted to the stream object itself).
//
// Make one with `create()`; it is shared-owned, and a stream keeps its query
// alive until the stream ends.
//
// Live and one-shot streams (`updates(live)`):
//
//     auto stream = query->updates(true);          // on the consumer's thread
//     while (auto snapshot = co_await stream->next()) {
//         ...                                       // every snapshot, in order
//     }
//
// `next()` gives the next snapshot, or nothing once the stream has ended: a
// one-shot stream after its single snapshot, any stream after a failed start
// (which yields one empty, complete snapshot first), and any stream after
// `cancel()`. The buffer is unbounded: no snapshot is dropped however slowly
// the consumer drains it. `cancel()` (callable from any thread) ends the stream
// at once, also waking a pending `next()`, and stops the metadata query on the
// queue; so does releasing the last reference to the stream. A consumer on the
// GUI thread keeps the stream's shared pointer where it can cancel it (for a
// reload) and lets its draining coroutine hold another copy.
class SpotlightQuery : public std::enable_shared_from_this<SpotlightQuery> {
public:
    // An extra test every listed and every counted item must pass; called on
    // the query's queue and, for a query that counts many results, on several
    // threads at once and more than once per item: it must have no side
    // effects.
    using Filter = std::function<bool(const FileItem&)>;

    static constexpr const char* queueName = "com.mirovant.selvane.spotlight";

    // Creating the object starts nothing.
    static std::shared_ptr<SpotlightQuery> create(const MetadataPredicate& predicate, const QList<QUrl>& scopes,
                                                  int limit, Filter filter, bool countsAll);
    // The files of one category: its predicate, every result counted, and
    // listed and counted only those the category takes (FileCategory::classify).
    // Counting looks at each result's name, type and screen-capture flag
    // alone, without making a record of it.
    static std::shared_ptr<SpotlightQuery> forCategory(FileCategory category, const QList<QUrl>& scopes, int limit);
    ~SpotlightQuery();
    SpotlightQuery(const SpotlightQuery&) = delete;
    SpotlightQuery& operator=(const SpotlightQuery&) = delete;

    class Stream;
    // A stream of snapshots: one when the first gathering ends, then (live) one
    // after every batch of changes. Each call starts a new metadata query; one
    // query object serves one stream.
    std::shared_ptr<Stream> updates(bool live);

    // The first snapshot of a one-shot stream, or the empty incomplete snapshot
    // when `timeout` seconds pass first or `stop` is requested first. Never
    // fails. Awaited on a thread with an event loop. A first snapshot that is
    // incomplete (the rest of the answer waits for file reads) hands the
    // stream, whose next snapshot is the complete one, to `rest` when given;
    // otherwise the query stops there.
    QCoro::Task<SpotlightSnapshot> firstResult(double timeout, std::stop_token stop = {},
                                               std::shared_ptr<Stream>* rest = nullptr);

    // A record from a result's attributes, its path and its size in bytes.
    static FileItem makeItem(const MetadataItem& item, const QString& path, qint64 size);

    const MetadataPredicate& predicate() const { return m_predicate; }
    const QList<QUrl>& scopes() const { return m_scopes; }
    int limit() const { return m_limit; }
    bool countsAll() const { return m_countsAll; }
    // The query's serial queue thread (shared with other queries) as of now:
    // a live query moves to the queue's first thread after its first
    // complete snapshot.
    QThread* queue() const;
    // Whether a metadata query is running on the queue (for tests and diagnostics).
    bool isRunning() const;
    // How many query contexts exist on the queue: made with a query, gone
    // shortly after it (for tests and diagnostics).
    static int liveContexts();

    // The batching interval of a live stream's updates, in milliseconds
    // (500 unless set); read when a stream starts.
    void setUpdateInterval(int msecs) { m_updateInterval = msecs; }
    int updateInterval() const { return m_updateInterval; }

private:
    SpotlightQuery(const MetadataPredicate& predicate, const QList<QUrl>& scopes, int limit, Filter filter,
                   bool countsAll, std::optional<FileCategory> category);
    void requestStop(const std::shared_ptr<SpotlightChannel>& channel);

    const MetadataPredicate m_predicate;
    const QList<QUrl> m_scopes;
    const int m_limit;
    const Filter m_filter;
    const bool m_countsAll;
    const std::optional<FileCategory> m_category;
    int m_updateInterval = 500;
    SpotlightQueueContext* m_context = nullptr; // lives on a queue thread, deleted there
};

// The consumer's end of a query's snapshots (see SpotlightQuery). It lives on
// the thread that called `updates()`, which needs an event loop.
class SpotlightQuery::Stream : public QObject {
public:
    ~Stream() override;
    // The next snapshot, or nothing once the stream has ended. One `next()` at
    // a time, on the stream's thread.
    QCoro::Task<std::optional<SpotlightSnapshot>> next();
    // Ends the stream and stops the query. Any thread.
    void cancel();
    // True once the stream has ended and every snapshot has been taken.
    bool isFinished() const;

private:
    friend class SpotlightQuery;
    friend struct SpotlightChannel;
    struct Wait;
    Stream(std::shared_ptr<SpotlightQuery> query, std::shared_ptr<SpotlightChannel> channel);
    void wake();
    void cancelHere();

    std::shared_ptr<SpotlightQuery> m_query;
    std::shared_ptr<SpotlightChannel> m_channel;
    std::coroutine_handle<> m_waiter;
    bool m_cancelled = false;
};
