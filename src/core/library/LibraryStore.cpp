#include "LibraryStore.h"

#include "core/hooks/CoreHooks.h"
#include "core/services/FolderWatcher.h"
#include "core/spotlight/DirectoryScanner.h"
#include "core/spotlight/SpotlightQuery.h"
#include "platform/metadata/MetadataIndex.h"
#include "platform/defaults/UserDefaults.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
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

LibraryStore::LibraryStore(QObject* parent)
    : LibraryStore(UserDefaults::standard(), parent)
{
}

LibraryStore::LibraryStore(UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_defaults(defaults)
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
            QList<FileItem> listed = allItems();
            listed += m_downloads;
            listed += m_recents;
            return listed;
        },
        this);
    for (auto signal : {&LibraryStore::collectionsChanged, &LibraryStore::downloadsChanged, &LibraryStore::recentsChanged})
        connect(this, signal, m_events, &LibraryEvents::listsChanged);
}

LibraryStore::~LibraryStore()
{
    // Ending the drains stops their queries; their coroutines see the store gone.
    for (const auto& t : std::as_const(m_liveTasks))
        t->cancel();
    if (m_searchTask)
        m_searchTask->request_stop();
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
    emit(this->*changed)();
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

void LibraryStore::setSearchResults(const QList<FileItem>& v)
{
    assign(m_searchResults, v, &LibraryStore::searchResultsChanged, &LibraryStore::reindexSearchResults);
}

void LibraryStore::setIsSearching(bool v) { assign(m_isSearching, v, &LibraryStore::isSearchingChanged); }

void LibraryStore::setLastSearch(const std::optional<SearchFilter>& v) { assign(m_lastSearch, v, &LibraryStore::lastSearchChanged); }

// MARK: Loading

QDateTime LibraryStore::recency(const FileItem& item)
{
    std::optional<QDateTime> best;
    for (const auto& d : {item.dateAdded, item.modified, item.lastOpened})
        if (d && (!best || *d > *best))
            best = d;
    return best ? *best : FileItem::distantPast();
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
        return FolderWatcher::create(downloads, nullptr, [self] {
            if (self)
                self->refreshDownloads();
        }).release();
    });
    FolderWatcher* watcher = co_await std::move(future);
    if (!self || self->m_work.isStopping()) {
        delete watcher;
        co_return;
    }
    self->m_downloadsWatcher.reset(watcher);
}

void LibraryStore::cancelLiveTasks()
{
    for (const auto& t : std::as_const(m_liveTasks))
        t->cancel();
    m_liveTasks.clear();
}

void LibraryStore::reload()
{
    cancelLiveTasks();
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
    m_pendingCategories.clear();
    for (FileCategory c : FileCategory::allCases())
        m_pendingCategories.insert(c);

    for (FileCategory c : FileCategory::allCases()) {
        const QList<QUrl> scopes = c == FileCategory::apps ? LibraryScopes::applicationFolders() : m_scopes.urls;
        auto query = SpotlightQuery::create(c.spotlightPredicate(), scopes, m_perCategoryLimit,
                                            [c](const FileItem& item) { return item.categories.contains(c); }, true);
        query->setUpdateInterval(int(intervals.liveUpdates.count()));
        auto task = std::make_shared<LiveTask>();
        task->stream = query->updates(true);
        m_liveTasks.append(task);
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
            MetadataPredicate::comparison(QStringLiteral("kMDItemFSContentChangeDate"), MetadataPredicate::Operator::greaterOrEqual, cutoff),
            MetadataPredicate::comparison(QStringLiteral("kMDItemDateAdded"), MetadataPredicate::Operator::greaterOrEqual, cutoff),
            MetadataPredicate::comparison(QStringLiteral("kMDItemLastUsedDate"), MetadataPredicate::Operator::greaterOrEqual, cutoff),
        }),
    });
    auto query = SpotlightQuery::create(recent, m_scopes.urls, 4 * m_recentsLimit,
                                        [](const FileItem& item) { return !item.categories.isEmpty(); }, false);
    query->setUpdateInterval(int(intervals.liveUpdates.count()));
    auto task = std::make_shared<LiveTask>();
    task->stream = query->updates(true);
    m_liveTasks.append(task);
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
            continue;
        }
        LibraryCollection col;
        col.items = snapshot->items;
        col.totalCount = int(std::min<qint64>(snapshot->totalCount, std::numeric_limits<int>::max()));
        col.totalBytes = snapshot->totalBytes;
        col.isLoaded = true;
        self->setCollection(*category, col);
        self->bumpRevision();
        const bool wasPending = self->m_pendingCategories.remove(*category);
        if (wasPending && self->m_pendingCategories.isEmpty()) {
            auto finished = self->initialGatherFinished();
            co_await std::move(finished);
            if (!self || task->stop.stop_requested())
                co_return;
        }
    }
}

QCoro::Task<QList<FileItem>> LibraryStore::spotlightSearch(SearchFilter filter, int cap, std::stop_token stop,
                                                           std::shared_ptr<SpotlightQuery::Stream>* rest)
{
    QList<QUrl> scopes = filter.folder ? QList<QUrl>{filter.folder->url()} : m_scopes.urls;
    if ((filter.category && *filter.category == FileCategory::apps) || (!filter.category && !filter.folder))
        scopes += LibraryScopes::applicationFolders();
    const MetadataPredicate predicate = filter.spotlightPredicate(QDateTime::currentDateTime(), SearchCalendar::current());
    SpotlightQuery::Filter test;
    if (filter.category) {
        const FileCategory c = *filter.category;
        test = [c](const FileItem& item) { return item.categories.contains(c); };
    } else {
        test = [](const FileItem&) { return true; };
    }
    auto query = SpotlightQuery::create(predicate, scopes, cap, test, false);
    auto first = query->firstResult(std::chrono::duration<double>(intervals.searchTimeout).count(), stop, rest);
    const SpotlightSnapshot snapshot = co_await std::move(first);
    co_return snapshot.items;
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
    m_liveTasks.append(task);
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
            std::stable_sort(list.begin(), list.end(),
                             [](const FileItem& a, const FileItem& b) { return a.effectiveDate() > b.effectiveDate(); });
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

    self->m_liveTasks.removeOne(task);
    self->m_fallbackItems = result;
    self->setCollections(applied.collections);
    self->setRecents(applied.recents);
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
    if (self && self->m_downloadsRequest == request)
        self->setDownloads(items);
}

// MARK: Lookups and removal

LibraryStore::PathIndex LibraryStore::indexOf(const QList<FileItem>& items)
{
    PathIndex index;
    index.reserve(items.size());
    // A repeated path keeps its first position, as a scan from the front finds it.
    for (qsizetype i = 0; i < items.size(); ++i)
        if (!index.contains(items[i].path))
            index.insert(items[i].path, i);
    return index;
}

void LibraryStore::reindexCollections()
{
    m_collectionsIndex.clear();
    for (auto it = m_collections.cbegin(); it != m_collections.cend(); ++it)
        m_collectionsIndex.insert(it.key(), indexOf(it->items));
}

void LibraryStore::reindexRecents() { m_recentsIndex = indexOf(m_recents); }

void LibraryStore::reindexDownloads() { m_downloadsIndex = indexOf(m_downloads); }

void LibraryStore::reindexSearchResults() { m_searchResultsIndex = indexOf(m_searchResults); }

std::optional<FileItem> LibraryStore::item(const QString& id) const
{
    // The collections in their own order, then the other lists.
    for (auto it = m_collections.cbegin(); it != m_collections.cend(); ++it) {
        const auto index = m_collectionsIndex.constFind(it.key());
        if (index == m_collectionsIndex.cend())
            continue;
        const auto at = index->constFind(id);
        if (at != index->cend())
            return it->items.at(*at);
    }
    const std::pair<const QList<FileItem>*, const PathIndex*> lists[] = {
        {&m_recents, &m_recentsIndex}, {&m_downloads, &m_downloadsIndex}, {&m_searchResults, &m_searchResultsIndex}};
    for (const auto& [list, index] : lists) {
        const auto at = index->constFind(id);
        if (at != index->cend())
            return list->at(*at);
    }
    return std::nullopt;
}

void LibraryStore::checkIndex(const QString& name, const QList<FileItem>& items, const PathIndex& index, QStringList& problems)
{
    QSet<QString> paths;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString& path = items[i].path;
        const bool first = !paths.contains(path);
        paths.insert(path);
        const auto at = index.constFind(path);
        if (at == index.cend())
            problems << QStringLiteral("%1: %2 is not in the index").arg(name, path);
        else if (first && *at != i)
            problems << QStringLiteral("%1: %2 is indexed at %3, its first record is at %4").arg(name, path).arg(*at).arg(i);
    }
    for (auto it = index.cbegin(); it != index.cend(); ++it) {
        if (it.value() < 0 || it.value() >= items.size())
            problems << QStringLiteral("%1: %2 is indexed at %3, past the end (%4)").arg(name, it.key()).arg(it.value()).arg(items.size());
        else if (items[it.value()].path != it.key())
            problems << QStringLiteral("%1: %2 is indexed at %3, which holds %4")
                            .arg(name, it.key())
                            .arg(it.value())
                            .arg(items[it.value()].path);
    }
}

QStringList LibraryStore::checkConsistency() const
{
    QStringList problems;
    for (auto it = m_collections.cbegin(); it != m_collections.cend(); ++it) {
        const QString name = QStringLiteral("collection ") + it.key().rawValue();
        const auto index = m_collectionsIndex.constFind(it.key());
        if (index == m_collectionsIndex.cend()) {
            problems << name + QStringLiteral(": no index");
            continue;
        }
        checkIndex(name, it->items, *index, problems);
        if (it->items.size() > it->totalCount)
            problems << QStringLiteral("%1: lists %2 records but counts %3").arg(name).arg(it->items.size()).arg(it->totalCount);
        if (it->totalBytes < 0)
            problems << QStringLiteral("%1: counts %2 bytes").arg(name).arg(it->totalBytes);
    }
    for (auto it = m_collectionsIndex.cbegin(); it != m_collectionsIndex.cend(); ++it)
        if (!m_collections.contains(it.key()))
            problems << QStringLiteral("collection %1: indexed but not held").arg(it.key().rawValue());
    checkIndex(QStringLiteral("recents"), m_recents, m_recentsIndex, problems);
    checkIndex(QStringLiteral("downloads"), m_downloads, m_downloadsIndex, problems);
    checkIndex(QStringLiteral("search results"), m_searchResults, m_searchResultsIndex, problems);
    return problems;
}

QList<FileItem> LibraryStore::allItems() const
{
    QList<FileItem> out;
    QSet<QString> seen;
    for (FileCategory c : FileCategory::allCases()) {
        const auto it = m_collections.constFind(c);
        if (it == m_collections.cend())
            continue;
        for (const FileItem& i : it->items) {
            if (seen.contains(i.path))
                continue;
            seen.insert(i.path);
            out.append(i);
        }
    }
    return out;
}

qint64 LibraryStore::totalBytes() const
{
    qint64 sum = 0;
    for (auto it = m_collections.cbegin(); it != m_collections.cend(); ++it)
        if (it.key() != FileCategory::screenshots)
            sum += it->totalBytes;
    return sum;
}

void LibraryStore::didTrash(const QList<LibraryEvents::Trashed>& files)
{
    QList<QUrl> urls;
    for (const LibraryEvents::Trashed& t : files)
        urls.append(t.url);
    removeFromLists(urls);
    m_events->didTrash(files);
}

void LibraryStore::didRemove(const QList<QUrl>& urls)
{
    removeFromLists(urls);
    m_events->didRemove(urls);
}

void LibraryStore::removeFromLists(const QList<QUrl>& urls)
{
    QSet<QString> removed;
    for (const QUrl& u : urls)
        removed.insert(FileItem::standardizedPath(u.isLocalFile() ? u.toLocalFile() : u.path()));

    bool collectionsTouched = false;
    for (auto it = m_collections.begin(); it != m_collections.end(); ++it) {
        QList<FileItem> kept;
        int taken = 0;
        qint64 bytes = 0;
        for (const FileItem& i : it->items) {
            if (removed.contains(i.path)) {
                ++taken;
                bytes += i.size;
            } else {
                kept.append(i);
            }
        }
        if (taken == 0)
            continue;
        it->items = kept;
        it->totalCount = std::max(0, it->totalCount - taken);
        it->totalBytes = std::max<qint64>(0, it->totalBytes - bytes);
        m_collectionsIndex.insert(it.key(), indexOf(it->items));
        collectionsTouched = true;
    }
    if (collectionsTouched)
        emit collectionsChanged();

    auto strip = [&removed](QList<FileItem>& list) {
        list.removeIf([&removed](const FileItem& i) { return removed.contains(i.path); });
    };
    // In-place changes: their observers hear of them even when nothing matched.
    strip(m_recents);
    reindexRecents();
    emit recentsChanged();
    strip(m_downloads);
    reindexDownloads();
    emit downloadsChanged();
    strip(m_searchResults);
    reindexSearchResults();
    emit searchResultsChanged();
    strip(m_fallbackItems);
    bumpRevision();
}

// MARK: Search

void LibraryStore::search(const SearchFilter& filter)
{
    if (m_searchTask)
        m_searchTask->request_stop();
    setLastSearch(filter);
    if (filter.isEmpty()) {
        setSearchResults({});
        setIsSearching(false);
        return;
    }
    setIsSearching(true);
    m_searchTask = std::stop_source();
    searchInto(filter, std::nullopt, m_searchTask->get_token(), [this](const QList<FileItem>& results) {
        setSearchResults(results);
        setIsSearching(false);
    });
}

QCoro::Task<> LibraryStore::searchInto(SearchFilter filter, std::optional<int> limit, std::stop_token stop,
                                       SearchPublisher publish)
{
    QPointer<LibraryStore> self(this);
    // The search starts on a later turn of the event loop, as a new task does:
    // a search that can finish without suspending (the folder-walk pool) would
    // otherwise publish at once, before a newer search made right after it
    // could cancel it.
    auto nextTurn = QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await std::move(nextTurn);
    if (!self || stop.stop_requested())
        co_return;
    SearchRest rest;
    auto search = performSearchImpl(filter, limit, stop, &rest);
    const QList<FileItem> results = co_await std::move(search);
    if (!self || stop.stop_requested()) {
        if (rest.stream)
            rest.stream->cancel();
        co_return;
    }
    publish(results);
    if (!rest.stream)
        co_return;

    // The first answer was incomplete: the complete one replaces its metadata
    // part, and the text-index hits stay after it.
    const std::shared_ptr<SpotlightQuery::Stream> stream = rest.stream;
    std::stop_callback onStop(stop, [stream] { stream->cancel(); });
    auto next = stream->next();
    const std::optional<SpotlightSnapshot> complete = co_await std::move(next);
    stream->cancel();
    if (!complete || !self || stop.stop_requested())
        co_return;
    QList<FileItem> merged = complete->items.mid(0, limit.value_or(self->m_searchLimit));
    QSet<QString> seen;
    for (const FileItem& i : std::as_const(merged))
        seen.insert(i.path);
    for (qsizetype i = rest.metadataResults; i < results.size(); ++i)
        if (!seen.contains(results[i].path))
            merged.append(results[i]);
    publish(merged);
}

QCoro::Task<QList<FileItem>> LibraryStore::performSearch(SearchFilter filter, std::optional<int> limit, std::stop_token stop)
{
    return performSearchImpl(std::move(filter), limit, std::move(stop));
}

QCoro::Task<QList<FileItem>> LibraryStore::performSearchImpl(SearchFilter filter, std::optional<int> limit, std::stop_token stop,
                                                             SearchRest* rest)
{
    QPointer<LibraryStore> self(this);
    const int cap = limit.value_or(m_searchLimit);
    QList<FileItem> results;

    if (m_dataSource == DataSource::spotlight) {
        auto query = spotlightSearch(filter, cap, stop, rest ? &rest->stream : nullptr);
        results = co_await std::move(query);
        if (rest)
            rest->metadataResults = results.size();
        if (!self)
            co_return results;
    } else {
        // The clock and calendar are read once per search: reading the time
        // zone for each of 60,000 records would cost more than the test itself.
        const QDateTime now = QDateTime::currentDateTime();
        const SearchCalendar calendar = SearchCalendar::current();
        for (const FileItem& item : std::as_const(m_fallbackItems)) {
            if (results.size() >= cap)
                break;
            if (filter.matches(item, false, now, calendar))
                results.append(item);
        }
    }

    if (filter.text.isEmpty() || stop.stop_requested())
        co_return results;

    auto textSearch = CoreHooks::current()->textSearch(filter.text, 200);
    const QList<QUrl> hits = co_await std::move(textSearch);
    if (hits.isEmpty())
        co_return results;

    QSet<QString> seen;
    for (const FileItem& i : std::as_const(results))
        seen.insert(i.path);
    // Each text hit is read from disk: file-system work, done off the GUI thread.
    if (!self)
        co_return results;
    auto reading = self->m_work.run(Background::Pool::disk, [filter, hits, seen](std::stop_token stopped) mutable {
        QList<FileItem> found;
        const QDateTime now = QDateTime::currentDateTime();
        const SearchCalendar calendar = SearchCalendar::current();
        for (const QUrl& url : hits) {
            if (stopped.stop_requested())
                break;
            const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
            if (seen.contains(FileItem::standardizedPath(path)))
                continue;
            const std::optional<FileItem> item = FileItem::fromDisk(path);
            if (!item)
                continue;
            if (filter.matches(*item, true, now, calendar)) {
                found.append(*item);
                seen.insert(item->path);
            }
        }
        return found;
    });
    results += co_await std::move(reading);
    co_return results;
}
