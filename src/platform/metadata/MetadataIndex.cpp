/*
 * Builds the index's parts around one shared core and ties them together with callbacks, so that a
 * finished walk, a scope request or a wish to trim memory becomes a queued call on the worker's
 * thread. Records found by the walker go straight to the queries, and what the reader learns takes
 * the same way before it is published. Shutting down runs against that flow: the producers stop
 * first, then the worker they post to, then the watches. The shared instance is shut down with the
 * application object but stays allocated.
 */
#include "MetadataIndex.h"

#include "IndexWalker.h"
#include "IndexWorker.h"
#include "MetadataIndexPrivate.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

// Here: the parts put together, started and stopped, and the index's public
// calls handed to them.

MetadataIndexPrivate::MetadataIndexPrivate(const MetadataIndex::Options& o)
    : m_watches(m_core, o.watchBudget, o.recheckIntervalMs), m_attributes(m_core, o.whereFromsBudget),
      m_reader(
          m_core, m_attributes, [this](std::shared_ptr<const MetadataChangeSet> c) { publish(std::move(c)); },
          [this] { scheduleTrim(); }),
      m_listings(m_core, m_attributes, m_watches),
      m_queries(m_core, m_attributes, o.notificationBatchingInterval,
                [this](int request, const QList<QByteArray>& scopes) {
                    // The pointer is null until the constructor's body has made the worker and
                    // again after shutdown; a request made then is dropped.
                    if (m_worker)
                        QMetaObject::invokeMethod(
                            m_worker, [w = m_worker, request, scopes] { w->requestScopes(request, scopes); },
                            Qt::QueuedConnection);
                })
{
    // A positive option is taken as it stands, without the cap. Otherwise the machine's count is
    // held between 2 and 8: 1 gives 2, 6 gives 6, 16 gives 8.
    const int threads = o.walkerThreads > 0 ? o.walkerThreads : std::min(8, std::max(2, QThread::idealThreadCount()));
    m_walker = std::make_unique<IndexWalker>(
        m_listings, m_watches, threads,
        [this] {
            // Reads m_worker when a walk ends, not now, so the walker can be made before the
            // worker it reports to.
            QMetaObject::invokeMethod(
                m_worker, [w = m_worker] { w->walkFinished(); }, Qt::QueuedConnection);
        },
        [this](const std::vector<quint64>& records) { m_queries.gather(records.data(), records.size()); });
    m_workerThread = new QThread;
    m_workerThread->setObjectName(QStringLiteral("metadata index"));
    IndexWorker::Parts parts{m_core, *m_walker, m_listings, m_watches, m_attributes, m_reader, m_queries};
    m_worker = new IndexWorker(parts, o.recentlyUsedPath);
    // From here on queued calls to the worker run on its own thread. init is queued as well, so
    // that it runs there rather than on the constructing thread.
    m_worker->moveToThread(m_workerThread);
    m_workerThread->start();
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker] { w->init(); }, Qt::QueuedConnection);

    // The background reader starts with the first reads (AttributeReader::queue).
}

MetadataIndexPrivate::~MetadataIndexPrivate()
{
    // A QThread may be deleted only once it has finished, which shutdown waits for.
    shutdown();
    m_walker.reset();
    delete m_workerThread;
}

void MetadataIndexPrivate::shutdown()
{
    // The post routine and the destructor may both come here; the second call does nothing. The
    // flag is a plain bool, so both must come from the owning thread.
    if (m_shutDown)
        return;
    m_shutDown = true;
    // Both can call back into code that posts to m_worker, so they stop while it still exists.
    m_reader.stop();
    m_walker->stop();
    if (m_workerThread->isRunning()) {
        // Teardown must run on the worker's thread while its event loop still turns, hence before
        // quit. Blocking makes this call deadlock if shutdown is ever called from that thread.
        QMetaObject::invokeMethod(
            m_worker, [w = m_worker] { w->teardown(); }, Qt::BlockingQueuedConnection);
        m_workerThread->quit();
        m_workerThread->wait();
    }
    delete m_worker; // its thread has ended and it holds no timers any more
    m_worker = nullptr;
    m_watches.close();
}

// The order matters: gather borrows the records' memory, so it must come before the set is moved
// into the queries' publish.
void MetadataIndexPrivate::publish(std::shared_ptr<const MetadataChangeSet> changes)
{
    // What the reader learnt also reaches the answers kept during a crawl.
    m_queries.gather(changes->records.data(), changes->records.size());
    scheduleTrim();
    m_queries.publish(std::move(changes));
}

void MetadataIndexPrivate::scheduleTrim()
{
    if (m_worker)
        QMetaObject::invokeMethod(
            m_worker, [w = m_worker] { w->scheduleTrim(); }, Qt::QueuedConnection);
}

MetadataIndex::Stats MetadataIndexPrivate::stats() const
{
    MetadataIndex::Stats s;
    std::shared_lock l(m_core.lock);
    const IndexStore& store = m_core.store;
    s.files = store.liveRecords();
    s.folders = store.liveFolders();
    for (uint32_t f = 0; f < store.folderSlots(); ++f) {
        const IndexFolder& folder = store.folder(f);
        if (!folder.isLive())
            continue;
        // Watch numbers start at 0; negative means none. A live folder with neither a watch nor
        // the listed flag counts in neither field, so with 10 folders, 6 watched and 3 listed
        // without a watch, one is missing from both.
        if (folder.watch >= 0)
            ++s.watchedFolders;
        else if (folder.flags & IndexFolder::listed)
            ++s.polledFolders;
    }
    s.memoryBytes = qint64(store.memoryBytes() + m_attributes.memoryBytes());
    s.rechecking = m_watches.isRechecking();
    s.watchesRanOut = m_watches.ranOut();
    return s;
}

// ---------------------------------------------------------------------------

namespace {
MetadataIndex* g_shared = nullptr;
// A post routine takes no arguments, so it finds the index through g_shared. It only stops the
// threads; references handed out by shared() stay valid.
void shutDownShared()
{
    if (g_shared)
        g_shared->d_func()->shutdown();
}
} // namespace

MetadataIndex& MetadataIndex::shared()
{
    static MetadataIndex* instance = [] {
        g_shared = new MetadataIndex();
        // The index's threads stop with the application object, before the
        // rest of Qt is torn down.
        qAddPostRoutine(shutDownShared);
        return g_shared;
    }();
    return *instance;
}

MetadataIndex::MetadataIndex() : MetadataIndex(Options()) {}

MetadataIndex::MetadataIndex(const Options& options) : d(std::make_unique<MetadataIndexPrivate>(options)) {}

MetadataIndex::~MetadataIndex() = default;

void MetadataIndex::setNoiseRule(NoiseRule rule) { d->listings().setNoiseRule(std::move(rule)); }

bool MetadataIndex::isNoise(QStringView path) const { return d->listings().isNoise(path); }

bool MetadataIndex::recordsFollowNoiseRule() const { return d->listings().recordsFollowNoiseRule(); }

MetadataIndex::NoiseRule MetadataIndex::noiseRule() const
{
    const std::shared_ptr<const NoiseRule> rule = d->listings().noiseRule();
    return rule ? *rule : NoiseRule(&MetadataIndex::isHiddenPath);
}

// Only a dot right after a slash counts: "/home/a/.cache" is hidden by the slash at 7, "/home/a.b"
// is not. A slash at the very end has nothing after it and ends the loop.
bool MetadataIndex::isHiddenPath(QStringView path)
{
    // A piece that starts with a dot, at any depth: the slashes are few, and
    // looking for them is much cheaper than a two-character search.
    for (qsizetype i = path.indexOf(u'/'); i >= 0 && i + 1 < path.size(); i = path.indexOf(u'/', i + 1)) {
        if (path[i + 1] == u'.')
            return true;
    }
    return false;
}

MetadataIndex::Stats MetadataIndex::stats() const { return d->stats(); }

bool MetadataIndex::watchLimitReached() const { return d->watches().ranOut(); }

void MetadataIndex::setNotificationBatchingInterval(int msecs) { d->queries().setBatchingOverride(msecs); }

void MetadataIndex::setWatchBudget(int budget) { d->watches().setBudget(budget); }
