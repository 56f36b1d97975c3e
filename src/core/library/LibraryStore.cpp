#include "LibraryStore.h"

#include "core/services/FolderWatcher.h"
#include "core/spotlight/DirectoryScanner.h"
#include "core/spotlight/SpotlightQuery.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/metadata/MetadataIndex.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QTimeZone>

#include <algorithm>

// Every coroutine here runs on the GUI thread. It holds the store through a
// QPointer checked after each suspension: a result that arrives after the store
// is gone is dropped. Work off the GUI thread goes through the store's work
// group (`m_work`), which the store's end stops and waits for. Tasks are made
// first and awaited after, because GCC 12 mishandles temporaries inside a
// co_await expression.

namespace {

QList<FileItem> sortedByRecency(QList<FileItem> items)
{
    std::stable_sort(items.begin(), items.end(), [](const FileItem& a, const FileItem& b) {
        return LibraryStore::recency(a) > LibraryStore::recency(b);
    });
    return items;
}

} // namespace

// One load of the library: a live query's drain (the stream it reads), or a
// folder walk; and the switch that ends it.
struct LibraryStore::LiveTask {
    std::shared_ptr<SpotlightQuery::Stream> stream;
    std::stop_source stop;
    void cancel()
    {
        stop.request_stop();
        if (stream)
            stream->cancel();
    }
};

LibraryStore::LibraryStore(QObject* parent) : LibraryStore(UserDefaults::standard(), parent) {}

LibraryStore::LibraryStore(UserDefaults& defaults, QObject* parent) : QObject(parent), m_defaults(defaults)
{
    m_scopes = LibraryScopes::current(m_defaults);
    // The metadata index keeps the library's own noise rule.
    static const bool noiseRuleSet = [] {
        MetadataIndex::shared().setNoiseRule([](QStringView path) { return LibraryScopes::isNoise(path); });
        return true;
    }();
    Q_UNUSED(noiseRuleSet);
    healthProbe = [this] { return SpotlightHealth::probeIndexingStatus(m_work); };
    downloadsListing = [this] { return DirectoryScanner::listFolder(LibraryScopes::downloads(), m_work); };
    m_events = new LibraryEvents(
        [this] {
            // The lists themselves (shared, not copied record by record).
            QList<QList<FileItem>> lists;
            for (FileCategory c : FileCategory::allCases())
                if (const auto it = m_collections.constFind(c); it != m_collections.cend())
                    lists.append(it->items);
            lists.append(m_downloads);
            lists.append(m_recents);
            return lists;
        },
        this);
    // While the library loads, every answer changes its lists: they are
    // compared once it has loaded, not after each answer beside the gather
    // (each comparison goes through every listed file).
    const auto listsChanged = [this] {
        if (!m_isLoading)
            m_events->listsChanged();
    };
    for (auto signal : {&LibraryStore::collectionsChanged, &LibraryStore::downloadsChanged,
                        &LibraryStore::recentsChanged, &LibraryStore::isLoadingChanged})
        connect(this, signal, m_events, listsChanged);
}

LibraryStore::~LibraryStore()
{
    // Ending the drains stops their queries; their coroutines see the store gone.
    for (const auto& t : std::as_const(liveTasks))
        t->cancel();
    // Work off the GUI thread sees the stop; the running part is waited for.
    m_work.requestStop();
    m_work.waitForRunning();
}

// MARK: Field setters

// Stores a value, brings the path index up to date (for the lists it covers)
// and tells the field's observers, unless the value equals the current one.
template <typename T>
void LibraryStore::assign(T& field, const T& value, void (LibraryStore::*changed)(), void (LibraryStore::*reindex)())
{
    if (field == value)
        return;
    field = value;
    if (reindex)
        (this->*reindex)();
    // Emits the field's change signal (no `emit` here: clang reads the empty
    // macro as misleading indentation under the if above).
    (this->*changed)();
}

void LibraryStore::setCollection(FileCategory category, const LibraryCollection& collection)
{
    // Replacing one entry is an in-place change: it always notifies.
    m_collections.insert(category, collection);
    m_collectionsIndex.insert(category, indexOf(collection.items));
    emit collectionsChanged();
}

void LibraryStore::setCollections(const QHash<FileCategory, LibraryCollection>& collections)
{
    assign(m_collections, collections, &LibraryStore::collectionsChanged, &LibraryStore::reindexCollections);
}

void LibraryStore::setRecents(const QList<FileItem>& recents)
{
    assign(m_recents, recents, &LibraryStore::recentsChanged, &LibraryStore::reindexRecents);
}

void LibraryStore::setDownloads(const QList<FileItem>& downloads)
{
    assign(m_downloads, downloads, &LibraryStore::downloadsChanged, &LibraryStore::reindexDownloads);
}

void LibraryStore::setIsLoading(bool v) { assign(m_isLoading, v, &LibraryStore::isLoadingChanged); }

void LibraryStore::setHealth(SpotlightHealth v) { assign(m_health, v, &LibraryStore::healthChanged); }

void LibraryStore::setDataSource(DataSource v) { assign(m_dataSource, v, &LibraryStore::dataSourceChanged); }

void LibraryStore::setScopes(const LibraryScopes& v) { assign(m_scopes, v, &LibraryStore::scopesChanged); }

void LibraryStore::bumpRevision()
{
    ++m_revision;
    emit revisionChanged();
}

// MARK: Loading

QDateTime LibraryStore::recency(const FileItem& item)
{
    std::optional<QDateTime> best;
    for (const auto& d : {item.dateAdded, item.modified, item.lastOpened})
        if (d && (!best || *d > *best))
            best = d;
    return best ? *best : FileItem::distantPast();
}

bool LibraryStore::hasLoaded() const
{
    if (m_isLoading || !m_recentsLoaded || !m_downloadsListed)
        return false;
    for (FileCategory c : FileCategory::allCases()) {
        const auto it = m_collections.constFind(c);
        if (it == m_collections.cend() || !it->isLoaded)
            return false;
    }
    return true;
}

void LibraryStore::start()
{
    if (m_started)
        return;
    m_started = true;
    reload();

    // Watch the Downloads folder; opening the watch may block, so it is made
    // off the GUI thread and handed back.
    makeDownloadsWatcher(LibraryScopes::downloads());
}

QCoro::Task<> LibraryStore::makeDownloadsWatcher(QUrl downloads)
{
    // The watcher gets no context object: it is made on another thread, where
    // the store must not be touched; its action checks the store itself, on
    // the GUI thread.
    QPointer<LibraryStore> self(this);
    auto future = m_work.run(Background::Pool::disk, [downloads, self]() -> FolderWatcher* {
        return FolderWatcher::create(downloads, nullptr,
                                     [self] {
                                         if (self)
                                             self->refreshDownloads();
                                     })
            .release();
    });
    FolderWatcher* watcher = co_await std::move(future);
    if (!self || self->m_work.isStopping()) {
        delete watcher;
        co_return;
    }
    self->downloadsWatcher.reset(watcher);
}

void LibraryStore::cancelLiveTasks()
{
    for (const auto& t : std::as_const(liveTasks))
        t->cancel();
    liveTasks.clear();
}

void LibraryStore::reload()
{
    cancelLiveTasks();
    m_recentsLoaded = false;
    m_downloadsListed = false;
    setScopes(LibraryScopes::current(m_defaults));
    setIsLoading(true);
    refreshDownloads();
    probeAndLoad();
}

QCoro::Task<> LibraryStore::probeAndLoad()
{
    QPointer<LibraryStore> self(this);
    auto probe = healthProbe();
    const SpotlightHealth result = co_await std::move(probe);
    if (!self)
        co_return;
    if (result == SpotlightHealth::disabled) {
        self->setHealth(SpotlightHealth::disabled);
        auto walk = self->runDirectoryScan();
        co_await std::move(walk);
    } else {
        self->setHealth(result);
        self->startSpotlight();
    }
}

void LibraryStore::startSpotlight()
{
    setDataSource(DataSource::spotlight);
    pendingCategories.clear();
    for (FileCategory c : FileCategory::allCases())
        pendingCategories.insert(c);

    for (FileCategory c : FileCategory::allCases()) {
        const QList<QUrl> scopes = c == FileCategory::apps ? LibraryScopes::applicationFolders() : m_scopes.urls;
        auto query = SpotlightQuery::forCategory(c, scopes, m_perCategoryLimit);
        query->setUpdateInterval(int(intervals.liveUpdates.count()));
        auto task = std::make_shared<LiveTask>();
        task->stream = query->updates(true);
        liveTasks.append(task);
        drainLive(task, c);
    }

    // Recent files: changed, added or used within the recent window.
    const QDateTime cutoff = QDateTime::currentDateTime().addDays(-intervals.recentWindow.count());
    const MetadataPredicate recent = MetadataPredicate::andOf({
        MetadataPredicate::orOf({
            MetadataPredicate::equal(QStringLiteral("kMDItemContentTypeTree"), QStringLiteral("public.data")),
            MetadataPredicate::equal(QStringLiteral("kMDItemContentTypeTree"), QStringLiteral("public.content")),
        }),
        MetadataPredicate::orOf({
            MetadataPredicate::comparison(QStringLiteral("kMDItemFSContentChangeDate"),
                                          MetadataPredicate::Operator::greaterOrEqual, cutoff),
            MetadataPredicate::comparison(QStringLiteral("kMDItemDateAdded"),
                                          MetadataPredicate::Operator::greaterOrEqual, cutoff),
            MetadataPredicate::comparison(QStringLiteral("kMDItemLastUsedDate"),
                                          MetadataPredicate::Operator::greaterOrEqual, cutoff),
        }),
    });
    auto query = SpotlightQuery::create(
        recent, m_scopes.urls, 4 * m_recentsLimit, [](const FileItem& item) { return !item.categories.isEmpty(); },
        false);
    query->setUpdateInterval(int(intervals.liveUpdates.count()));
    auto task = std::make_shared<LiveTask>();
    task->stream = query->updates(true);
    liveTasks.append(task);
    drainLive(task, std::nullopt);
}

QCoro::Task<> LibraryStore::drainLive(std::shared_ptr<LiveTask> task, std::optional<FileCategory> category)
{
    QPointer<LibraryStore> self(this);
    while (true) {
        auto next = task->stream->next();
        const std::optional<SpotlightSnapshot> snapshot = co_await std::move(next);
        if (!snapshot || !self || task->stop.stop_requested())
            co_return;
        if (!category) {
            self->setRecents(sortedByRecency(snapshot->items).mid(0, self->m_recentsLimit));
            if (snapshot->isComplete && !self->m_recentsLoaded) {
                self->m_recentsLoaded = true;
                emit self->recentsChanged();
            }
            continue;
        }
        LibraryCollection col;
        col.items = snapshot->items;
        col.totalCount = int(std::min<qint64>(snapshot->totalCount, std::numeric_limits<int>::max()));
        col.totalBytes = snapshot->totalBytes;
        col.isLoaded = true;
        self->setCollection(*category, col);
        self->bumpRevision();
        const bool wasPending = self->pendingCategories.remove(*category);
        if (wasPending && self->pendingCategories.isEmpty()) {
            auto finished = self->initialGatherFinished();
            co_await std::move(finished);
            if (!self || task->stop.stop_requested())
                co_return;
        }
    }
}

QCoro::Task<> LibraryStore::initialGatherFinished()
{
    setIsLoading(false);
    qint64 total = 0;
    for (const LibraryCollection& c : std::as_const(m_collections))
        total += c.totalCount;
    if (total == 0) {
        setHealth(SpotlightHealth::empty);
        auto walk = runDirectoryScan();
        co_await std::move(walk);
    } else if (const MetadataIndex::Stats index = MetadataIndex::shared().stats();
               index.watchesRanOut && index.polledFolders > 0) {
        // Served, but changes in some folders are seen only when they are
        // looked at again: the banner says why and what to do.
        setHealth(SpotlightHealth::limited);
    } else if (m_health == SpotlightHealth::unknown || m_health == SpotlightHealth::limited) {
        setHealth(SpotlightHealth::healthy);
    }
}

QCoro::Task<> LibraryStore::runDirectoryScan()
{
    QPointer<LibraryStore> self(this);
    // The walk is one of the loads: a newer load (another walk, the live
    // queries of a reload) stops it, and what it found is dropped.
    cancelLiveTasks();
    const auto task = std::make_shared<LiveTask>();
    liveTasks.append(task);
    setDataSource(DataSource::directoryScan);
    setIsLoading(true);

    DirectoryScanner scanner;
    scanner.roots = m_scopes.urls + LibraryScopes::applicationFolders();
    scanner.limit = 60000;
    scanner.maxDepth = 8;
    auto scan = scanner.scan(m_work, task->stop.get_token());
    const QList<FileItem> result = co_await std::move(scan);
    if (!self || task->stop.stop_requested())
        co_return;

    // Grouping and sorting 60,000 records takes a while: do it off the GUI
    // thread and apply the finished lists at once.
    struct Applied {
        QHash<FileCategory, LibraryCollection> collections;
        QList<FileItem> recents;
    };
    const int perCategory = self->m_perCategoryLimit;
    const int recentsLimit = self->m_recentsLimit;
    auto grouping = self->m_work.run(Background::Pool::disk, [result, perCategory, recentsLimit]() {
        Applied out;
        QHash<FileCategory, QList<FileItem>> groups;
        for (const FileItem& item : result)
            for (FileCategory c : item.categories.values())
                groups[c].append(item);
        for (FileCategory c : FileCategory::allCases()) {
            QList<FileItem> list = groups.value(c);
            std::stable_sort(list.begin(), list.end(), [](const FileItem& a, const FileItem& b) {
                return a.effectiveDate() > b.effectiveDate();
            });
            LibraryCollection col;
            col.totalCount = int(list.size());
            for (const FileItem& i : list)
                col.totalBytes += i.size;
            col.items = list.mid(0, perCategory);
            col.isLoaded = true;
            out.collections.insert(c, col);
        }
        out.recents = sortedByRecency(result).mid(0, recentsLimit);
        return out;
    });
    const Applied applied = co_await std::move(grouping);
    if (!self || self->m_work.isStopping() || task->stop.stop_requested())
        co_return;

    self->liveTasks.removeOne(task);
    self->m_fallbackItems = result;
    self->setCollections(applied.collections);
    self->m_recentsLoaded = true;
    self->setRecents(applied.recents);
    emit self->recentsChanged();
    self->setIsLoading(false);
    self->bumpRevision();
}

void LibraryStore::refreshDownloads() { listDownloads(); }

QCoro::Task<> LibraryStore::listDownloads()
{
    QPointer<LibraryStore> self(this);
    // Listings may end in any order: only the newest request's is applied.
    const quint64 request = ++m_downloadsRequest;
    auto listing = downloadsListing();
    const QList<FileItem> items = co_await std::move(listing);
    if (!self || self->m_downloadsRequest != request)
        co_return;
    // The first answer is told even when it leaves the list as it was (an
    // empty folder), as the recents' is.
    const bool first = !self->m_downloadsListed;
    self->m_downloadsListed = true;
    if (first && self->m_downloads == items)
        emit self->downloadsChanged();
    else
        self->setDownloads(items);
}
