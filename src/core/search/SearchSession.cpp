/*
 * Runs one search at a time against the store and publishes its answers through signals. run()
 * stops the previous search, then starts a new one whose callback and completion coroutine both
 * carry the generation number they began with. Either does nothing once the session is gone or the
 * number has moved on, so late answers cannot overwrite newer state. Results and their path index
 * are replaced together in setResults().
 */
#include "SearchSession.h"

#include "core/library/LibraryStore.h"

#include <QSet>

SearchSession::SearchSession(LibraryStore& store, QObject* parent) : QObject(parent), m_store(&store)
{
    connect(&store.events(), &LibraryEvents::filesRemoved, this, &SearchSession::dropRemoved);
}

SearchSession::~SearchSession()
{
    if (m_running)
        m_running->request_stop();
}

void SearchSession::run(const SearchFilter& filter, std::optional<int> limit)
{
    // A search that replaces another keeps "searching" on throughout.
    stopRunning();
    m_filter = filter;
    // stopRunning() has already moved the generation on, so a late answer from the old search
    // cannot refill the cleared results.
    if (filter.isEmpty() || !m_store) {
        m_complete = true;
        if (!m_results.isEmpty())
            setResults({});
        setSearching(false);
        return;
    }
    m_running = std::stop_source();
    const quint64 generation = ++m_generation;
    m_complete = false;
    setSearching(true);
    // The first answer may be a quick, incomplete one; a search that has no
    // such answer publishes once. The second publication is always complete.
    auto published = std::make_shared<int>(0);
    QPointer<SearchSession> self(this);
    auto task = m_store->searchInto(filter, limit, m_running->get_token(),
                                    [self, generation, published](const QList<FileItem>& results) {
                                        if (!self || self->m_generation != generation)
                                            return;
                                        ++*published;
                                        // The first answer makes the count 1 and leaves this
                                        // false; the second makes it 2 and sets it. After a single
                                        // answer, the coroutine below sets it when the task ends.
                                        self->m_complete = *published > 1;
                                        self->setResults(results);
                                        self->setSearching(false);
                                    });
    // When the search ends, its answer is complete whatever it published.
    [](QCoro::Task<> t, QPointer<SearchSession> self, quint64 generation, std::stop_token stop) -> QCoro::Task<> {
        // State arrives as parameters because the coroutine frame keeps those; captures would die
        // with the temporary lambda while the task is still suspended.
        co_await std::move(t);
        if (!self || self->m_generation != generation || stop.stop_requested())
            co_return;
        self->m_complete = true;
        self->setSearching(false);
        emit self->finished();
    }(std::move(task), self, generation, m_running->get_token());
}

void SearchSession::cancel()
{
    stopRunning();
    setSearching(false);
}

void SearchSession::stopRunning()
{
    if (m_running) {
        m_running->request_stop();
        m_running.reset();
        // Needed besides the stop request, which is cooperative: an answer already on its way then
        // fails the generation check.
        ++m_generation;
    }
}

void SearchSession::setSearching(bool on)
{
    if (m_isSearching == on)
        return;
    m_isSearching = on;
    emit isSearchingChanged();
}

void SearchSession::setResults(const QList<FileItem>& results)
{
    m_results = results;
    m_index.clear();
    m_index.reserve(m_results.size());
    // With duplicate paths the first position wins: a, b, a gives a at 0 and b at 1.
    for (qsizetype i = 0; i < m_results.size(); ++i)
        if (!m_index.contains(m_results[i].path))
            m_index.insert(m_results[i].path, i);
    emit resultsChanged();
}

std::optional<FileItem> SearchSession::item(const QString& id) const
{
    const auto at = m_index.constFind(id);
    if (at == m_index.cend())
        return std::nullopt;
    return m_results.at(*at);
}

void SearchSession::dropRemoved(const QList<QUrl>& urls)
{
    QSet<QString> removed;
    for (const QUrl& u : urls)
        removed.insert(FileItem::standardizedPath(u.isLocalFile() ? u.toLocalFile() : u.path()));
    QList<FileItem> kept = m_results;
    // Positions shift after a removal, so the index is rebuilt through setResults(); when nothing
    // matched, no signal is sent.
    if (kept.removeIf([&removed](const FileItem& i) { return removed.contains(i.path); }) > 0)
        setResults(kept);
}
