#include "SpotlightQuery.h"

#include "platform/concurrency/BackgroundWork.h"
#include "platform/contenttypes/ContentType.h"
#include "platform/metadata/MetadataIndex.h"
#include "platform/metadata/MetadataItem.h"
#include "platform/metadata/MetadataQuery.h"

#include <QDateTime>
#include <QMetaType>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

// The queue's side of a stream: snapshots in, the consumer woken.
struct SpotlightChannel {
    std::mutex mutex;
    std::deque<SpotlightSnapshot> buffer;
    bool finished = false;
    SpotlightQuery::Stream* consumer = nullptr; // cleared when the stream goes

    void push(SpotlightSnapshot snapshot)
    {
        std::lock_guard l(mutex);
        if (finished)
            return;
        buffer.push_back(std::move(snapshot));
        wakeLocked();
    }
    void finish()
    {
        std::lock_guard l(mutex);
        finished = true;
        wakeLocked();
    }
    void wakeLocked();
    void cancelFromAnyThread();
};

namespace {
std::atomic<int> g_liveContexts{0};

// The categories of a result by its kind: FileCategory::classify looks at
// nothing but the content type, the screen-capture flag and the lower-case
// extension, so each such combination is classified once.
class KindCategories {
public:
    FileCategorySet of(const MetadataKindFacts& f)
    {
        m_key.clear();
        m_key.push_back(char(f.isScreenCapture));
        m_key.push_back(char((f.type + 1) & 0xFF));
        m_key.push_back(char((f.type + 1) >> 8));
        const qsizetype dot = f.name.lastIndexOf('.');
        bool ascii = true;
        if (dot > 0 && dot + 1 < f.name.size()) {
            for (qsizetype i = dot + 1; i < f.name.size(); ++i) {
                char c = f.name[i];
                if (static_cast<unsigned char>(c) >= 0x80)
                    ascii = false;
                else if (c >= 'A' && c <= 'Z')
                    c = char(c + 32);
                m_key.push_back(c);
            }
        }
        if (!ascii) {
            // Lower case beyond ASCII as the classification has it.
            m_key.resize(3);
            m_key += QString::fromUtf8(f.name.sliced(dot + 1)).toLower().toStdString();
        }
        const auto it = m_known.find(m_key);
        if (it != m_known.end())
            return it->second;
        std::optional<QString> type;
        if (f.type >= 0)
            if (const std::optional<ContentType> t = ContentType::fromIndex(f.type))
                type = t->identifier();
        const FileCategorySet set = FileCategory::classify(QString::fromUtf8(f.name), type, f.isScreenCapture);
        if (m_known.size() >= 8192)
            m_known.clear();
        m_known.emplace(m_key, set);
        return set;
    }

private:
    std::string m_key;
    std::unordered_map<std::string, FileCategorySet> m_known;
};
} // namespace

// Lives on the shared queue and owns the metadata query there. It keeps its
// own copy of the query's settings, so it never reaches back to the
// SpotlightQuery object, which may be going away on another thread.
class SpotlightQueueContext : public QObject {
public:
    SpotlightQueueContext(Background::QueueThread lane, const MetadataPredicate& predicate, const QList<QUrl>& scopes,
                          int limit, SpotlightQuery::Filter filter, bool countsAll,
                          std::optional<FileCategory> category)
        : m_predicate(predicate), m_limit(limit), m_filter(std::move(filter)), m_countsAll(countsAll),
          m_category(category), m_lane(std::move(lane))
    {
        for (const QUrl& u : scopes)
            m_scopes << u.toLocalFile();
        ++g_liveContexts;
    }
    ~SpotlightQueueContext() override
    {
        stopOnQueue();
        --g_liveContexts;
    }

    void startOnQueue(bool live, int interval, std::shared_ptr<SpotlightChannel> channel);
    void stopOnQueue();
    // Stops the metadata query if it still serves this channel.
    void stopChannel(const std::shared_ptr<SpotlightChannel>& channel)
    {
        if (channel == m_channel)
            stopOnQueue();
    }
    std::atomic<bool> running{false};

private:
    // Results made into records per piece when every result counts.
    static constexpr int kPiece = 2048;
    void emitSnapshot(bool complete);
    // Moves the context (with its metadata query) to the queue's first
    // thread, where live queries wait for changes, so that the thread it
    // gathered on can end.
    void settle();

    const MetadataPredicate m_predicate;
    QStringList m_scopes;
    const int m_limit;
    const SpotlightQuery::Filter m_filter;
    const bool m_countsAll;
    // Set for a category's query (SpotlightQuery::forCategory): its results
    // are counted by kind.
    const std::optional<FileCategory> m_category;
    KindCategories m_kinds;
    MetadataQuery* m_query = nullptr;
    std::shared_ptr<SpotlightChannel> m_channel;
    // The queue thread the context lives on, held while it does.
    Background::QueueThread m_lane;
    bool m_settling = false;
};

void SpotlightChannel::wakeLocked()
{
    if (consumer) {
        QMetaObject::invokeMethod(
            consumer, [c = consumer] { c->wake(); }, Qt::QueuedConnection);
    }
}

void SpotlightChannel::cancelFromAnyThread()
{
    std::lock_guard l(mutex);
    if (consumer)
        QMetaObject::invokeMethod(
            consumer, [c = consumer] { c->cancelHere(); }, Qt::QueuedConnection);
}

void SpotlightQueueContext::startOnQueue(bool live, int interval, std::shared_ptr<SpotlightChannel> channel)
{
    stopOnQueue();
    m_channel = std::move(channel);
    m_query = new MetadataQuery(this);
    m_query->setPredicate(m_predicate);
    m_query->setSearchScopes(m_scopes);
    m_query->setNotificationBatchingInterval(interval);
    m_query->setSortByContentChangeDate(true);
    // A one-shot stream ends with its first complete snapshot: a first answer
    // that still waits for file reads comes first, marked incomplete.
    auto deliver = [this, live] {
        const bool complete = !m_query->isResolving();
        emitSnapshot(complete);
        if (!live && complete) {
            if (m_channel)
                m_channel->finish();
            stopOnQueue();
        }
        // A live query's heavy start is its first complete answer; after
        // that it mostly waits. It settles once the signal has returned.
        if (live && complete && !m_settling) {
            m_settling = true;
            QMetaObject::invokeMethod(
                this, [this] { settle(); }, Qt::QueuedConnection);
        }
    };
    connect(m_query, &MetadataQuery::gatheringFinished, this, deliver);
    connect(m_query, &MetadataQuery::updated, this, deliver);
    running = true;
    if (!m_query->start()) {
        // A query that cannot start gives one empty, complete snapshot and ends.
        if (m_channel) {
            m_channel->push(SpotlightSnapshot{{}, 0, 0, true});
            m_channel->finish();
        }
        stopOnQueue();
    }
}

void SpotlightQueueContext::stopOnQueue()
{
    if (m_query) {
        m_query->stop();
        delete m_query;
        m_query = nullptr;
    }
    m_channel.reset();
    running = false;
}

void SpotlightQueueContext::settle()
{
    Background::QueueThread home = Background::queue(Background::Queue::metadata);
    if (home.thread() == thread())
        return; // already there: the hold it has is enough
    // It holds its new thread before it moves. Events posted to the context
    // and its query follow it, and its query's timers run on there; the last
    // of them may delete it there at once, so nothing here touches it after
    // the move. The thread it leaves is let go of as this returns.
    std::swap(m_lane, home);
    moveToThread(m_lane.thread());
}

void SpotlightQueueContext::emitSnapshot(bool complete)
{
    if (!m_query || !m_channel)
        return;
    m_query->disableUpdates();
    const int count = m_query->resultCount();
    const MetadataIndex::NoiseRule isNoise = MetadataIndex::shared().noiseRule();

    // Whether a result is listed and counted: no noise, and passing the
    // filter. With `wanted`, `record` gets its record (made anyway to be
    // tested when there is a filter).
    auto judge = [&](const MetadataItem& item, bool wanted, std::optional<FileItem>& record, qint64& size) {
        record.reset();
        const QString path = item.path();
        if (path.isEmpty() || isNoise(path))
            return false;
        size = item.size().value_or(0);
        if (wanted || m_filter) {
            FileItem made = SpotlightQuery::makeItem(item, path, size);
            if (m_filter && !m_filter(made))
                return false;
            if (wanted)
                record = std::move(made);
        }
        return true;
    };

    SpotlightSnapshot snapshot;
    snapshot.isComplete = complete;
    snapshot.items.reserve(std::max(0, std::min(m_limit, count)));
    std::optional<FileItem> record;
    qint64 size = 0;
    if (m_category && m_countsAll && MetadataIndex::shared().recordsFollowNoiseRule()) {
        // A category's results are counted by their kind, and none of them
        // is noise (the index let each in by the same rule). Only the listed
        // ones are made into records, newest first.
        const FileCategory category = *m_category;
        m_query->forEachKind([&](const MetadataKindFacts& f) {
            if (!m_kinds.of(f).contains(category))
                return;
            ++snapshot.totalCount;
            snapshot.totalBytes += f.size;
        });
        for (int i = 0; i < count && snapshot.items.size() < m_limit; ++i) {
            const std::optional<MetadataItem> item = m_query->result(i);
            if (item && judge(*item, true, record, size) && record)
                snapshot.items.append(std::move(*record));
        }
    } else if (!m_countsAll || count < kPiece * 2) {
        for (int i = 0; i < count; ++i) {
            const bool room = snapshot.items.size() < m_limit;
            if (!m_countsAll && !room)
                break;
            const std::optional<MetadataItem> item = m_query->result(i);
            if (!item || !judge(*item, room, record, size))
                continue;
            if (record)
                snapshot.items.append(std::move(*record));
            ++snapshot.totalCount;
            snapshot.totalBytes += size;
        }
    } else {
        // Every result is looked at, and most are made into records only to
        // be tested: in pieces side by side, once the results are in order.
        // The pieces count and note which results to list; those are made
        // again here, so that the records the snapshot keeps are allocated
        // by this thread and the pool's threads free everything they make
        // (what they kept would pin their allocator's memory for good).
        m_query->sortAll();
        const size_t limit = size_t(std::max(0, m_limit));
        struct Tally {
            qint64 count = 0;
            qint64 bytes = 0;
            std::vector<int> listed; // results that pass, while the listing may still need them
        };
        std::vector<Tally> tallies(size_t((count + kPiece - 1) / kPiece));
        std::mutex progressMutex;
        std::vector<bool> done(tallies.size(), false);
        size_t prefix = 0;             // pieces [0, prefix) are done
        qint64 listedByPrefix = 0;     // results they list
        std::atomic<bool> full{false}; // those are enough: later pieces list nothing
        auto piece = [&](qsizetype p, qsizetype begin, qsizetype end) {
            Tally& tally = tallies[size_t(p)];
            std::optional<FileItem> unused;
            qint64 itemSize = 0;
            const std::vector<std::optional<MetadataItem>> results = m_query->results(int(begin), int(end));
            for (size_t k = 0; k < results.size(); ++k) {
                if (!results[k] || !judge(*results[k], false, unused, itemSize))
                    continue;
                ++tally.count;
                tally.bytes += itemSize;
                if (tally.listed.size() < limit && !full.load(std::memory_order_relaxed))
                    tally.listed.push_back(int(begin) + int(k));
            }
            std::lock_guard l(progressMutex);
            done[size_t(p)] = true;
            for (; prefix < tallies.size() && done[prefix]; ++prefix)
                listedByPrefix += qint64(tallies[prefix].listed.size());
            if (listedByPrefix >= m_limit)
                full.store(true, std::memory_order_relaxed);
        };
        Background::forEachPiece(Background::Pool::compute, count, kPiece, piece);

        std::vector<int> chosen;
        for (const Tally& tally : tallies) {
            snapshot.totalCount += tally.count;
            snapshot.totalBytes += tally.bytes;
            for (int index : tally.listed)
                if (chosen.size() < limit)
                    chosen.push_back(index);
        }
        // A file that went or changed since it was counted is not listed;
        // the results after the last one chosen make up for it.
        const std::vector<std::optional<MetadataItem>> results = m_query->results(chosen);
        for (const std::optional<MetadataItem>& item : results)
            if (item && judge(*item, true, record, size) && record)
                snapshot.items.append(std::move(*record));
        const bool shortOfChosen = size_t(snapshot.items.size()) < chosen.size();
        for (int i = shortOfChosen ? chosen.back() + 1 : count; i < count && snapshot.items.size() < m_limit; ++i) {
            const std::optional<MetadataItem> item = m_query->result(i);
            if (item && judge(*item, true, record, size) && record)
                snapshot.items.append(std::move(*record));
        }
    }
    m_channel->push(std::move(snapshot));
    m_query->enableUpdates();
}

// ---------------------------------------------------------------------------

std::shared_ptr<SpotlightQuery> SpotlightQuery::create(const MetadataPredicate& predicate, const QList<QUrl>& scopes,
                                                       int limit, Filter filter, bool countsAll)
{
    return std::shared_ptr<SpotlightQuery>(
        new SpotlightQuery(predicate, scopes, limit, std::move(filter), countsAll, std::nullopt));
}

std::shared_ptr<SpotlightQuery> SpotlightQuery::forCategory(FileCategory category, const QList<QUrl>& scopes, int limit)
{
    auto takes = [category](const FileItem& item) { return item.categories.contains(category); };
    return std::shared_ptr<SpotlightQuery>(
        new SpotlightQuery(category.spotlightPredicate(), scopes, limit, takes, true, category));
}

SpotlightQuery::SpotlightQuery(const MetadataPredicate& predicate, const QList<QUrl>& scopes, int limit, Filter filter,
                               bool countsAll, std::optional<FileCategory> category)
    : m_predicate(predicate), m_scopes(scopes), m_limit(limit), m_filter(std::move(filter)), m_countsAll(countsAll),
      m_category(category)
{
    // The index first: it registers its shut-down with the application object
    // before the queue does, so that the queue ends before the index.
    MetadataIndex::shared();
    Background::QueueThread lane = Background::nextQueueThread(Background::Queue::metadata);
    QThread* thread = lane.thread();
    m_context =
        new SpotlightQueueContext(std::move(lane), m_predicate, m_scopes, m_limit, m_filter, m_countsAll, m_category);
    m_context->moveToThread(thread);
}

SpotlightQuery::~SpotlightQuery()
{
    // The last event for the context (see the lifetime rule in the header):
    // it stops whatever still runs and deletes the context, on the queue, so
    // that nobody waits for a snapshot being built.
    QMetaObject::invokeMethod(
        m_context, [context = m_context] { delete context; }, Qt::QueuedConnection);
}

QThread* SpotlightQuery::queue() const { return m_context->thread(); }

bool SpotlightQuery::isRunning() const { return m_context->running.load(); }

int SpotlightQuery::liveContexts() { return g_liveContexts.load(); }

std::shared_ptr<SpotlightQuery::Stream> SpotlightQuery::updates(bool live)
{
    auto channel = std::make_shared<SpotlightChannel>();
    std::shared_ptr<Stream> stream(new Stream(shared_from_this(), channel));
    {
        std::lock_guard l(channel->mutex);
        channel->consumer = stream.get();
    }
    QMetaObject::invokeMethod(
        m_context,
        [context = m_context, channel, live, interval = m_updateInterval] {
            context->startOnQueue(live, interval, channel);
        },
        Qt::QueuedConnection);
    return stream;
}

void SpotlightQuery::requestStop(const std::shared_ptr<SpotlightChannel>& channel)
{
    QMetaObject::invokeMethod(
        m_context, [context = m_context, channel] { context->stopChannel(channel); }, Qt::QueuedConnection);
}

QCoro::Task<SpotlightSnapshot> SpotlightQuery::firstResult(double timeout, std::stop_token stop,
                                                           std::shared_ptr<Stream>* rest)
{
    const std::shared_ptr<SpotlightQuery> self = shared_from_this();
    const std::shared_ptr<Stream> stream = updates(false);
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, stream.get(), [s = stream.get()] { s->cancel(); });
    const double ms = std::isfinite(timeout) ? std::clamp(timeout * 1000.0, 0.0, 2.0e9) : (timeout > 0 ? 2.0e9 : 0.0);
    timer.start(int(ms));
    std::optional<std::stop_callback<std::function<void()>>> onStop;
    if (stop.stop_possible())
        onStop.emplace(stop, std::function<void()>([s = stream.get()] { s->cancel(); }));

    auto next = stream->next();
    const std::optional<SpotlightSnapshot> first = co_await std::move(next);
    onStop.reset();
    timer.stop();
    // An incomplete first answer: the caller may take the stream to its end.
    if (rest && first && !first->isComplete) {
        *rest = stream;
        co_return *first;
    }
    // A query that has not finished gathering is stopped with its stream.
    stream->cancel();
    if (first)
        co_return *first;
    co_return SpotlightSnapshot{{}, 0, 0, false};
}

namespace {
// Whether a path is already in standard form (absolute, no "." or ".." parts,
// no doubled or trailing slash): the index's paths are, and cleaning them
// again costs a copy per result.
bool isStandardized(const QString& p)
{
    if (!p.startsWith(QLatin1Char('/')))
        return false;
    if (p.size() == 1)
        return true;
    if (p.endsWith(QLatin1Char('/')))
        return false;
    const QChar* c = p.constData();
    const qsizetype n = p.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (c[i] != QLatin1Char('/'))
            continue;
        // Look at the component that starts after this slash.
        const qsizetype a = i + 1;
        if (a < n && c[a] == QLatin1Char('/'))
            return false;
        if (a < n && c[a] == QLatin1Char('.')) {
            const qsizetype b = a + 1;
            if (b == n || c[b] == QLatin1Char('/'))
                return false;
            if (c[b] == QLatin1Char('.') && (b + 1 == n || c[b + 1] == QLatin1Char('/')))
                return false;
        }
    }
    return true;
}
} // namespace

FileItem SpotlightQuery::makeItem(const MetadataItem& item, const QString& path, qint64 size)
{
    FileItem f;
    f.path = isStandardized(path) ? path : FileItem::standardizedPath(path);
    f.name = item.name();
    if (f.name.isEmpty())
        f.name = f.path.mid(f.path.lastIndexOf(QLatin1Char('/')) + 1);
    f.size = size;
    f.contentType = item.contentType();
    f.created = item.date(MetadataAttribute::fsCreationDate);
    f.modified = item.date(MetadataAttribute::fsContentChangeDate);
    f.lastOpened = item.date(MetadataAttribute::lastUsedDate);
    f.dateAdded = item.date(MetadataAttribute::dateAdded);
    f.isScreenCapture = item.isScreenCapture();
    f.whereFroms = item.whereFroms();
    if (const std::optional<std::pair<int, int>> pixels = item.pixelSize()) {
        f.pixelWidth = pixels->first;
        f.pixelHeight = pixels->second;
    }
    f.categories = FileCategory::classify(f.path, f.contentType, f.isScreenCapture);
    f.name = FileItem::displayName(f.path, f.name, f.contentType, f.modified);
    return f;
}

// ---------------------------------------------------------------------------

struct SpotlightQuery::Stream::Wait {
    Stream* stream;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) noexcept { stream->m_waiter = h; }
    void await_resume() const noexcept {}
};

SpotlightQuery::Stream::Stream(std::shared_ptr<SpotlightQuery> query, std::shared_ptr<SpotlightChannel> channel)
    : m_query(std::move(query)), m_channel(std::move(channel))
{}

SpotlightQuery::Stream::~Stream()
{
    {
        std::lock_guard l(m_channel->mutex);
        m_channel->consumer = nullptr;
    }
    if (!m_cancelled)
        m_query->requestStop(m_channel);
}

QCoro::Task<std::optional<SpotlightSnapshot>> SpotlightQuery::Stream::next()
{
    while (true) {
        if (m_cancelled)
            co_return std::nullopt;
        {
            std::lock_guard l(m_channel->mutex);
            if (!m_channel->buffer.empty()) {
                SpotlightSnapshot s = std::move(m_channel->buffer.front());
                m_channel->buffer.pop_front();
                co_return s;
            }
            if (m_channel->finished)
                co_return std::nullopt;
        }
        co_await Wait{this};
    }
}

void SpotlightQuery::Stream::wake()
{
    if (std::coroutine_handle<> h = std::exchange(m_waiter, {}))
        h.resume();
}

void SpotlightQuery::Stream::cancel()
{
    if (QThread::currentThread() == thread())
        cancelHere();
    else
        m_channel->cancelFromAnyThread();
}

void SpotlightQuery::Stream::cancelHere()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    {
        std::lock_guard l(m_channel->mutex);
        m_channel->finished = true;
        m_channel->buffer.clear();
    }
    m_query->requestStop(m_channel);
    wake();
}

bool SpotlightQuery::Stream::isFinished() const
{
    if (m_cancelled)
        return true;
    std::lock_guard l(m_channel->mutex);
    return m_channel->finished && m_channel->buffer.empty();
}
