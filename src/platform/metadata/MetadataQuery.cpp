/*
 * Runs a predicate over the index and keeps the answer up to date. start() compiles the predicate
 * and asks for the scopes; scopesReady() takes the first answer and makes the query live. From
 * then on changesArrived() collects changes and applyBatch() evaluates the whole query again,
 * emitting updated() only when there is something to tell. Records left to be decided by reading
 * files go through decideDeferred() and, after a large first answer, resolveSome(). Whenever
 * m_results is replaced or grows, the sorted length and the snapshot block are reset with it,
 * because readers sort and load lazily.
 */
#include "MetadataQuery.h"

#include "CompiledPredicate.h"
#include "MetadataIndex.h"
#include "MetadataIndexPrivate.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <unordered_set>

namespace {
// A first answer reads this many records' files at once at most; more are
// read in steps of this many, between which the query's thread is free.
constexpr size_t kReadsAtOnce = 64;

// Spreads the bits of a ref over the whole word. Each step can be undone (the multipliers are
// odd), so different refs never give the same value; 0 stays 0.
quint64 mix(quint64 x)
{
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}
} // namespace

MetadataQuery::MetadataQuery(QObject* parent) : MetadataQuery(MetadataIndex::shared(), parent) {}

// The query keeps a bare pointer into the index, which must outlive it: the destructor still calls
// it. The timers fire once per start, so a handler with more to do starts its timer again.
MetadataQuery::MetadataQuery(MetadataIndex& index, QObject* parent)
    : QObject(parent), m_index(&index.d_func()->queries())
{
    m_batchTimer = new QTimer(this);
    m_batchTimer->setSingleShot(true);
    connect(m_batchTimer, &QTimer::timeout, this, &MetadataQuery::applyBatch);
    m_resolveTimer = new QTimer(this);
    m_resolveTimer->setSingleShot(true);
    connect(m_resolveTimer, &QTimer::timeout, this, &MetadataQuery::resolveSome);
}

MetadataQuery::~MetadataQuery()
{
    if (m_gathering)
        m_index->dropGathering(m_gathering);
    if (m_listener)
        m_index->removeListener(m_listener);
    if (m_request)
        m_index->cancelRequest(m_request);
}

void MetadataQuery::setPredicate(const MetadataPredicate& predicate) { m_predicate = predicate; }

void MetadataQuery::setSearchScopes(const QStringList& folderPaths) { m_scopes = encodedScopes(folderPaths); }

QList<QByteArray> MetadataQuery::encodedScopes(const QStringList& folderPaths)
{
    QList<QByteArray> scopes;
    for (const QString& p : folderPaths) {
        if (p.isEmpty())
            continue;
        // Relative paths are resolved against the current folder at the time of the call: with
        // /work current, docs/../src becomes /work/src.
        scopes << QFile::encodeName(QDir::cleanPath(QDir::isAbsolutePath(p) ? p : QDir::current().absoluteFilePath(p)));
    }
    return scopes;
}

QStringList MetadataQuery::searchScopes() const
{
    QStringList out;
    for (const QByteArray& s : m_scopes)
        out << QFile::decodeName(s);
    return out;
}

// 1 puts the newest first, -1 the oldest; at 0 sortUpTo() leaves the entries as they are.
void MetadataQuery::setSortByContentChangeDate(bool descending) { m_sort = descending ? 1 : -1; }

void MetadataQuery::setNotificationBatchingInterval(int msecs) { m_interval = std::max(0, msecs); }

bool MetadataQuery::start()
{
    // A query runs once: stop() leaves it stopped, not idle. A predicate that does not compile
    // leaves it idle, so start() can be tried again with another.
    if (m_state != State::idle)
        return false;
    std::optional<CompiledPredicate> compiled = CompiledPredicate::compile(m_predicate);
    if (!compiled)
        return false;
    m_compiled = std::make_shared<const CompiledPredicate>(std::move(*compiled));
    m_state = State::gathering;
    // The index keeps the answer while it crawls the scopes.
    m_gathering = m_index->startGathering(m_compiled, m_scopes);
    m_listener = m_index->addListener(this, [this](std::shared_ptr<const MetadataChangeSet> c) { changesArrived(c); });
    m_request = m_index->requestScopes(m_scopes, this, [this] { scopesReady(); });
    return true;
}

void MetadataQuery::stop()
{
    if (m_state == State::idle || m_state == State::stopped) {
        m_state = State::stopped;
        return;
    }
    m_state = State::stopped;
    if (m_gathering)
        m_index->dropGathering(std::exchange(m_gathering, {}));
    if (m_listener)
        m_index->removeListener(m_listener);
    if (m_request)
        m_index->cancelRequest(m_request);
    m_listener = m_request = 0;
    m_batchTimer->stop();
    m_resolveTimer->stop();
    m_pendingRecords.clear();
    m_pending = false;
    m_deferred.clear();
    m_deferredAt = 0;
    // Matches found but not yet merged are given up; m_results stays readable.
    m_resolved.clear();
}

void MetadataQuery::disableUpdates() { ++m_disabled; }

// Calls nest: after two disableUpdates() it takes the second enableUpdates() to release a held
// batch, and a surplus call does nothing. A timer already running will apply the batch itself.
void MetadataQuery::enableUpdates()
{
    if (m_disabled > 0 && --m_disabled == 0 && m_pending && m_state == State::live && !m_batchTimer->isActive())
        m_batchTimer->start(0);
}

void MetadataQuery::evaluateInto(std::vector<Entry>& out, bool deferReads)
{
    std::vector<quint64> deferred;
    out = m_index->evaluate(*m_compiled, m_scopes, &deferred);
    decideDeferred(deferred, out, deferReads);
}

void MetadataQuery::decideDeferred(std::vector<quint64>& deferred, std::vector<Entry>& out, bool deferReads)
{
    // A newer answer replaces whatever an older one left to read.
    m_resolveTimer->stop();
    m_deferred.clear();
    m_deferredAt = 0;
    m_resolved.clear();
    // A few reads are done at once; many are left for later only in a first
    // answer (an update would otherwise lose matches for a while).
    const size_t now = deferReads ? std::min(deferred.size(), kReadsAtOnce) : deferred.size();
    // With 200 records to read, a first answer reads 64 here and leaves 136, which resolveSome()
    // takes in steps of 64, 64 and 8.
    m_index->resolve(*m_compiled, deferred.data(), now, out);
    if (now < deferred.size()) {
        m_deferred.assign(deferred.begin() + qsizetype(now), deferred.end());
        m_resolveTimer->start(0);
    }
}

void MetadataQuery::resolveSome()
{
    if (m_state != State::live || !isResolving())
        return;
    const size_t n = std::min(kReadsAtOnce, m_deferred.size() - m_deferredAt);
    // Matches are gathered aside, so m_results and the positions in it hold still until the last
    // step.
    m_index->resolve(*m_compiled, m_deferred.data() + m_deferredAt, n, m_resolved);
    m_deferredAt += n;
    if (isResolving()) {
        m_resolveTimer->start(0);
        return;
    }
    // All read: the answer is complete (and says so, whether or not it grew).
    m_deferred.clear();
    m_deferredAt = 0;
    m_results.insert(m_results.end(), m_resolved.begin(), m_resolved.end());
    m_resolved.clear();
    m_sorted = 0;
    m_block.clear();
    m_fingerprint = fingerprint(m_results);
    emit updated();
}

// Tells whether two answers hold the same refs, barring a rare collision. A ref of 0 adds nothing
// to the sum, as mix(0) is 0, but still shows in x and in the number of entries.
std::pair<quint64, quint64> MetadataQuery::fingerprint(const std::vector<Entry>& entries)
{
    // Order-free: the order follows from the records, whose changes are
    // reported separately.
    quint64 sum = 0, x = 0;
    for (const Entry& e : entries) {
        sum += mix(e.ref);
        x ^= mix(e.ref ^ 0x9E3779B97F4A7C15ULL);
    }
    return {sum, x ^ entries.size()};
}

void MetadataQuery::scopesReady()
{
    m_request = 0;
    if (m_state != State::gathering || !m_gathering)
        return;
    std::vector<quint64> deferred;
    m_results = m_index->finishGathering(std::exchange(m_gathering, {}), deferred);
    decideDeferred(deferred, m_results, true);
    m_sorted = 0;
    m_block.clear();
    m_fingerprint = fingerprint(m_results);
    // Set before the signal, so slots find a live query. A resolve step scheduled above waits for
    // the event loop and so finds it live too.
    m_state = State::live;
    emit gatheringFinished();
}

void MetadataQuery::changesArrived(const std::shared_ptr<const MetadataChangeSet>& changes)
{
    if (m_state != State::live)
        return;
    if (!m_index->touches(*changes, m_scopes))
        return;
    m_pendingRecords.insert(m_pendingRecords.end(), changes->records.begin(), changes->records.end());
    m_pending = true;
    // A running timer is not restarted, so a steady flow of changes cannot put the batch off for
    // ever.
    if (!m_batchTimer->isActive())
        m_batchTimer->start(m_index->batchingInterval(m_interval));
}

void MetadataQuery::applyBatch()
{
    if (m_state != State::live || !m_pending)
        return;
    if (m_disabled > 0)
        return; // enableUpdates() schedules the batch again
    m_pending = false;
    std::vector<Entry> fresh;
    // Asked before evaluateInto(), which clears the reads still open. If there were some,
    // updated() must follow even for an unchanged answer, to say that it is complete.
    const bool wasResolving = isResolving();
    evaluateInto(fresh, false);
    const std::pair<quint64, quint64> print = fingerprint(fresh);
    bool changed = print != m_fingerprint;
    // The same set of matches still counts as changed when one of its records was touched; changes
    // to records outside the answer stay silent.
    if (!changed && !m_pendingRecords.empty()) {
        const std::unordered_set<quint64> touched(m_pendingRecords.begin(), m_pendingRecords.end());
        changed = std::any_of(fresh.begin(), fresh.end(), [&](const Entry& e) { return touched.count(e.ref); });
    }
    m_pendingRecords.clear();
    if (!changed && !wasResolving)
        return;
    m_results = std::move(fresh);
    m_sorted = 0;
    m_block.clear();
    m_fingerprint = print;
    emit updated();
}

void MetadataQuery::sortUpTo(int index) const
{
    if (m_sort == 0 || size_t(index) < m_sorted)
        return;
    const int sort = m_sort;
    auto before = [sort](const Entry& a, const Entry& b) {
        if (a.modified != b.modified)
            return sort > 0 ? a.modified > b.modified : a.modified < b.modified;
        return a.ref < b.ref;
    };
    // Sort only as far as results are read: a limited reader pays for a
    // partial sort.
    const size_t n = m_results.size();
    // With 10000 results, a call for index 255 sorts 512 entries, and one for index 767 then
    // extends that to 1024.
    const size_t end = std::min(n, std::max({size_t(index) + 1, m_sorted * 2, size_t(512)}));
    auto first = m_results.begin() + qsizetype(m_sorted);
    // Moves the entries that belong in this stretch to its front, so the sort below can stop at
    // its end; the prefix already sorted is not touched.
    if (end < n)
        std::nth_element(first, m_results.begin() + qsizetype(end), m_results.end(), before);
    std::sort(first, m_results.begin() + qsizetype(end), before);
    m_sorted = end;
}

void MetadataQuery::forEachKind(const std::function<void(const MetadataKindFacts&)>& each) const
{
    m_index->kindFacts(m_results.data(), m_results.size(), each);
}

std::optional<MetadataItem> MetadataQuery::result(int index) const
{
    if (index < 0 || size_t(index) >= m_results.size())
        return std::nullopt;
    const size_t i = size_t(index);
    // Read before the snapshots are taken, so a change counted in between makes the next call load
    // the block again.
    const quint64 counter = m_index->changeCount();
    if (i < m_blockStart || i >= m_blockStart + m_block.size() || counter != m_blockCounter) {
        constexpr size_t blockSize = 256;
        const size_t n = std::min(blockSize, m_results.size() - i);
        sortUpTo(int(i + n - 1));
        std::vector<quint64> refs(n);
        for (size_t k = 0; k < n; ++k)
            refs[k] = m_results[i + k].ref;
        m_index->snapshots(refs.data(), n, m_block);
        m_blockStart = i;
        m_blockCounter = counter;
    }
    const std::shared_ptr<const MetadataRecordSnapshot>& s = m_block[i - m_blockStart];
    if (!s)
        return std::nullopt;
    return MetadataItem(&m_index->attributes(), s);
}

std::vector<std::optional<MetadataItem>> MetadataQuery::results(int begin, int end) const
{
    std::vector<int> indices;
    begin = std::max(0, begin);
    end = std::min(end, resultCount());
    for (int i = begin; i < end; ++i)
        indices.push_back(i);
    return results(indices);
}

std::vector<std::optional<MetadataItem>> MetadataQuery::results(const std::vector<int>& indices) const
{
    std::vector<std::optional<MetadataItem>> out;
    if (indices.empty())
        return out;
    sortUpTo(*std::max_element(indices.begin(), indices.end()));
    std::vector<quint64> refs;
    refs.reserve(indices.size());
    for (int i : indices) {
        // Indices must be in range; the assertion tests this only in builds that keep assertions.
        Q_ASSERT(i >= 0 && i < resultCount());
        refs.push_back(m_results[size_t(i)].ref);
    }
    std::vector<std::shared_ptr<const MetadataRecordSnapshot>> snapshots;
    m_index->snapshots(refs.data(), refs.size(), snapshots);
    out.reserve(snapshots.size());
    for (const std::shared_ptr<const MetadataRecordSnapshot>& s : snapshots) {
        // A record without a snapshot keeps an empty slot, so the answers stay in step with the
        // indices asked for.
        if (s)
            out.emplace_back(MetadataItem(&m_index->attributes(), s));
        else
            out.emplace_back(std::nullopt);
    }
    return out;
}
