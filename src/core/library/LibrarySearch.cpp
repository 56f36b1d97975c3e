#include "LibraryStore.h"

#include "core/hooks/CoreHooks.h"
#include "core/spotlight/SpotlightQuery.h"

#include "platform/metadata/IndexNameSearch.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QPointer>

#include <stop_token>

// The library's one search, for every consumer: the search sessions (the
// main window's, quick search's, the intents'), and callers that want one
// answer (the clean-up, the self-check). The store keeps no results: whoever
// asks owns them, and stops a search through its token.
//
// As everywhere in the store, the coroutines run on the GUI thread and hold
// the store through a QPointer checked after each suspension; tasks are made
// first and awaited after (GCC 12 mishandles temporaries inside co_await).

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

QCoro::Task<QList<FileItem>> LibraryStore::performSearch(SearchFilter filter, std::optional<int> limit,
                                                         std::stop_token stop)
{
    return performSearchImpl(std::move(filter), limit, std::move(stop));
}

QCoro::Task<QList<FileItem>> LibraryStore::performSearchImpl(SearchFilter filter, std::optional<int> limit,
                                                             std::stop_token stop, SearchRest* rest)
{
    QPointer<LibraryStore> self(this);
    const int cap = limit.value_or(m_searchLimit);
    QList<FileItem> results;
    // The text index is asked at once, while the metadata or walk part runs.
    std::optional<QCoro::Task<QList<QUrl>>> textSearch;
    if (!filter.text.isEmpty())
        textSearch.emplace(CoreHooks::current()->textSearch(filter.text, 200));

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

    if (!textSearch || stop.stop_requested())
        co_return results;

    const QList<QUrl> hits = co_await std::move(*textSearch);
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

bool LibraryStore::searchesByName(const SearchFilter& filter)
{
    // Words and nothing else: no kind, type, date, size, source or folder.
    if (filter.text.isEmpty() || filter.category || !filter.extensions.isEmpty() || filter.date || filter.size
        || filter.source || filter.folder)
        return false;
    return IndexNameSearch::answers(filter.spotlightPredicate(QDateTime::currentDateTime(), SearchCalendar::current()));
}

QCoro::Task<QList<FileItem>> LibraryStore::spotlightSearch(SearchFilter filter, int cap, std::stop_token stop,
                                                           std::shared_ptr<SpotlightQuery::Stream>* rest)
{
    QList<QUrl> scopes = filter.folder ? QList<QUrl>{filter.folder->url()} : m_scopes.urls;
    if ((filter.category && *filter.category == FileCategory::apps) || (!filter.category && !filter.folder))
        scopes += LibraryScopes::applicationFolders();
    const MetadataPredicate predicate =
        filter.spotlightPredicate(QDateTime::currentDateTime(), SearchCalendar::current());
    // Words alone, over the library's own folders: the index answers from the
    // names at once where it can (IndexNameSearch), the query otherwise.
    if (searchesByName(filter)) {
        QStringList paths;
        for (const QUrl& u : std::as_const(scopes))
            paths << u.toLocalFile();
        // A pass over the index's records, and at most a few texts read:
        // computation. Someone waits for it: it goes before the pool's other
        // waiting work.
        auto lookup = m_work.run(
            Background::Pool::compute,
            [predicate, paths, cap, stop](std::stop_token stopped) -> std::optional<QList<FileItem>> {
                if (stop.stop_requested() || stopped.stop_requested())
                    return std::nullopt;
                // Either the search's caller or the store's end stops it.
                std::stop_source either;
                const std::stop_callback byCaller(stop, [&either] { either.request_stop(); });
                const std::stop_callback byStore(stopped, [&either] { either.request_stop(); });
                const std::optional<std::vector<MetadataItem>> found =
                    IndexNameSearch::run(predicate, paths, cap, either.get_token());
                if (!found)
                    return std::nullopt;
                QList<FileItem> items;
                items.reserve(qsizetype(found->size()));
                for (const MetadataItem& item : *found)
                    items.append(SpotlightQuery::makeItem(item, item.path(), item.size().value_or(0)));
                return items;
            },
            Background::Priority::high);
        QPointer<LibraryStore> self(this);
        const std::optional<QList<FileItem>> answer = co_await std::move(lookup);
        if (answer || !self || stop.stop_requested())
            co_return answer.value_or(QList<FileItem>());
    }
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
