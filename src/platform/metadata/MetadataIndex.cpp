#include "MetadataIndex.h"

#include "IndexWorker.h"
#include "MetadataIndexPrivate.h"
#include "RecentlyUsedList.h"
#include "platform/contenttypes/ContentType.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <sys/inotify.h>
#include <unistd.h>

// The index's parts, each in a file of its own:
//   - IndexWorker: the index's thread (inotify events, change batches, the
//     re-check, the recently-used list, crawl requests);
//   - MetadataIndexListings.cpp: the crawl's listings applied to the records;
//   - MetadataIndexWatches.cpp: the watch budget;
//   - MetadataIndexAttributes.cpp: the background attribute reader, the lazy
//     bits and the side tables;
//   - MetadataIndexTextCache.cpp: the text of plain-text files and its cache;
//   - MetadataIndexQueries.cpp: predicates and snapshots for queries.
// Here: starting and stopping it, listeners and requests, settings.

MetadataIndexPrivate::MetadataIndexPrivate(const MetadataIndex::Options& o) : m_options(o)
{
    m_noise.store(std::make_shared<const MetadataIndex::NoiseRule>(&MetadataIndex::isHiddenPath));
    m_recentlyUsedPath = o.recentlyUsedPath.isEmpty() ? RecentlyUsedList::defaultPath() : o.recentlyUsedPath;
    m_watchBudget.store(o.watchBudget >= 0 ? o.watchBudget : defaultWatchBudget());
    m_batchingOverride.store(o.notificationBatchingInterval);

    const int types = ContentType::count();
    m_imageTypes.assign(size_t(types), false);
    m_textTypes.assign(size_t(types), false);
    for (int i = 0; i < types; ++i) {
        const ContentType t = *ContentType::fromIndex(i);
        m_imageTypes[size_t(i)] = t.conformsTo(ContentType::image());
        m_textTypes[size_t(i)] = t.conformsTo(u"public.text") && !t.conformsTo(ContentType::rtf());
    }

    m_inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);

    int threads = o.walkerThreads > 0 ? o.walkerThreads : std::min(8, std::max(2, QThread::idealThreadCount()));
    m_walker = new IndexWalker(*this, threads, [this] {
        QMetaObject::invokeMethod(m_worker, [w = m_worker] { w->walkFinished(); }, Qt::QueuedConnection);
    });
    m_workerThread = new QThread;
    m_workerThread->setObjectName(QStringLiteral("metadata index"));
    m_worker = new IndexWorker(*this);
    m_worker->moveToThread(m_workerThread);
    m_workerThread->start();
    QMetaObject::invokeMethod(m_worker, [w = m_worker] { w->init(); }, Qt::QueuedConnection);

    // The background reader starts with the first reads (queueAttributeReads).
}

MetadataIndexPrivate::~MetadataIndexPrivate()
{
    shutdown();
    delete m_walker;
    delete m_workerThread;
}

void MetadataIndexPrivate::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    {
        std::lock_guard l(m_readerMutex);
        m_stopping = true;
    }
    m_readerWake.notify_all();
    if (m_readerThread.joinable())
        m_readerThread.join();
    m_walker->stop();
    if (m_workerThread->isRunning()) {
        QMetaObject::invokeMethod(m_worker, [w = m_worker] { w->teardown(); }, Qt::BlockingQueuedConnection);
        m_workerThread->quit();
        m_workerThread->wait();
    }
    delete m_worker; // its thread has ended and it holds no timers any more
    m_worker = nullptr;
    if (m_inotifyFd >= 0)
        ::close(m_inotifyFd);
    m_inotifyFd = -1;
}

int MetadataIndexPrivate::addListener(QObject* context, ChangeListener listener)
{
    std::lock_guard l(m_listenersMutex);
    const int id = m_nextId++;
    m_listeners.emplace(id, Listener{context, std::move(listener)});
    return id;
}

void MetadataIndexPrivate::removeListener(int id)
{
    std::lock_guard l(m_listenersMutex);
    m_listeners.erase(id);
}

void MetadataIndexPrivate::publish(std::shared_ptr<const MetadataChangeSet> changes)
{
    if (m_worker)
        QMetaObject::invokeMethod(m_worker, [w = m_worker] { w->scheduleTrim(); }, Qt::QueuedConnection);
    std::lock_guard l(m_listenersMutex);
    for (auto& [id, listener] : m_listeners) {
        QMetaObject::invokeMethod(
            listener.context, [fn = listener.fn, changes] { fn(changes); }, Qt::QueuedConnection);
    }
}

int MetadataIndexPrivate::requestScopes(const QList<QByteArray>& paths, QObject* context, std::function<void()> ready)
{
    int id;
    {
        std::lock_guard l(m_listenersMutex);
        id = m_nextId++;
        m_requests.emplace(id, Request{context, std::move(ready)});
    }
    if (!m_worker)
        return id;
    QMetaObject::invokeMethod(m_worker, [w = m_worker, id, paths] { w->requestScopes(id, paths); }, Qt::QueuedConnection);
    return id;
}

void MetadataIndexPrivate::cancelRequest(int id)
{
    std::lock_guard l(m_listenersMutex);
    m_requests.erase(id);
}

void MetadataIndexPrivate::completeRequests(const std::vector<int>& ids)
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

int MetadataIndexPrivate::batchingInterval(int asked) const
{
    const int imposed = m_batchingOverride.load(std::memory_order_relaxed);
    return imposed >= 0 ? imposed : asked;
}

std::shared_ptr<const MetadataIndex::NoiseRule> MetadataIndexPrivate::noiseRule() const
{
    return m_noise.load(std::memory_order_acquire);
}

bool MetadataIndexPrivate::isNoise(QStringView path) const
{
    const std::shared_ptr<const MetadataIndex::NoiseRule> rule = m_noise.load(std::memory_order_acquire);
    return rule && *rule && (*rule)(path);
}

void MetadataIndexPrivate::setNoiseRule(MetadataIndex::NoiseRule rule)
{
    const bool isDefault = !rule;
    if (!rule)
        rule = &MetadataIndex::isHiddenPath;
    m_noise.store(std::make_shared<const MetadataIndex::NoiseRule>(std::move(rule)), std::memory_order_release);
    m_defaultNoise.store(isDefault, std::memory_order_release);
}

MetadataIndex::Stats MetadataIndexPrivate::stats() const
{
    MetadataIndex::Stats s;
    std::shared_lock l(m_lock);
    s.files = m_store.liveRecords();
    s.folders = m_store.liveFolders();
    for (uint32_t f = 0; f < m_store.folderSlots(); ++f) {
        const IndexFolder& folder = m_store.folder(f);
        if (!folder.isLive())
            continue;
        if (folder.watch >= 0)
            ++s.watchedFolders;
        else if (folder.flags & IndexFolder::listed)
            ++s.polledFolders;
    }
    size_t bytes = m_store.memoryBytes() + m_lazyState.memoryBytes();
    bytes += size_t(m_lastUsed.capacity()) * 24 + size_t(m_recentlyUsed.capacity()) * 48;
    {
        std::lock_guard side(m_sideMutex);
        bytes += size_t(m_whereFromsBytes) + m_pixelTable.size() * 40 + size_t(m_textBytes) + m_textIndex.size() * 80;
    }
    s.memoryBytes = qint64(bytes);
    s.rechecking = m_rechecking.load(std::memory_order_relaxed);
    s.watchesRanOut = m_watchesRanOut.load(std::memory_order_relaxed);
    return s;
}

// ---------------------------------------------------------------------------

namespace {
MetadataIndex* g_shared = nullptr;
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

MetadataIndex::MetadataIndex(const Options& m_options) : d(std::make_unique<MetadataIndexPrivate>(m_options)) {}

MetadataIndex::~MetadataIndex() = default;

void MetadataIndex::setNoiseRule(NoiseRule rule) { d->setNoiseRule(std::move(rule)); }

bool MetadataIndex::isNoise(QStringView path) const { return d->isNoise(path); }

MetadataIndex::NoiseRule MetadataIndex::noiseRule() const
{
    const std::shared_ptr<const NoiseRule> rule = d->noiseRule();
    return rule ? *rule : NoiseRule(&MetadataIndex::isHiddenPath);
}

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

void MetadataIndex::setNotificationBatchingInterval(int msecs) { d->setBatchingIntervalOverride(msecs); }
