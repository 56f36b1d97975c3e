/*
 * Turns the typed phrase into a ranked, shortened list of files and keeps the highlight and a
 * brief message beside it. setQuery() parses into setFilter(), which starts the pause timer; its
 * timeout leads to runSearchNow(), and the session's signals bring the answer back through
 * takeResults(). An empty filter skips the session and lists recent files instead. The setters
 * return early on an equal value, so their signals mean a real change.
 */
#include "QuickSearchModel.h"

#include "core/library/LibraryStore.h"
#include "core/search/NaturalQueryParser.h"
#include "core/search/SearchSession.h"

#include <QTimer>

#include <algorithm>

namespace {

// Blanks inside the text stay: " a b " ends with b = 1 and e = 4, which gives "a b". A text of
// blanks alone ends with b equal to e and comes back empty.
QString trimmedSpacesAndTabs(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == QLatin1Char(' ') || s[b] == QLatin1Char('\t')))
        ++b;
    while (e > b && (s[e - 1] == QLatin1Char(' ') || s[e - 1] == QLatin1Char('\t')))
        --e;
    return s.mid(b, e - b);
}

} // namespace

QuickSearchModel::QuickSearchModel(LibraryStore& library, SearchSession* session, QObject* parent)
    : QObject(parent), m_library(&library), m_session(session ? session : new SearchSession(library, this))
{
    // A session handed in becomes a child here, so it is deleted with the model like one made
    // above.
    m_session->setParent(this);
    m_pauseTimer = new QTimer(this);
    m_pauseTimer->setSingleShot(true);
    connect(m_pauseTimer, &QTimer::timeout, this, &QuickSearchModel::runSearchNow);
    connect(m_session, &SearchSession::resultsChanged, this, [this] { takeResults(false); });
    connect(m_session, &SearchSession::finished, this, [this] { takeResults(true); });
}

QuickSearchModel::~QuickSearchModel() = default;

LibraryStore* QuickSearchModel::library() const { return m_library.data(); }

void QuickSearchModel::setQuery(const QString& query)
{
    if (m_query == query)
        return;
    m_query = query;
    emit queryChanged();
    // A message about the last results goes with the next query.
    if (m_flashMessage) {
        m_flashMessage.reset();
        emit flashMessageChanged();
    }
    setFilter(NaturalQueryParser::parse(trimmedSpacesAndTabs(query)));
}

void QuickSearchModel::setFilter(const SearchFilter& filter)
{
    if (m_filter == filter)
        return;
    m_filter = filter;
    emit filterChanged();
    runSearch();
}

void QuickSearchModel::setResults(const QList<FileItem>& results)
{
    if (m_results == results)
        return;
    m_results = results;
    emit resultsChanged();
}

void QuickSearchModel::setSelectedIndex(int index)
{
    if (m_selectedIndex == index)
        return;
    m_selectedIndex = index;
    emit selectedIndexChanged();
}

void QuickSearchModel::setNavigating(bool on)
{
    if (m_isNavigating == on)
        return;
    m_isNavigating = on;
    emit isNavigatingChanged();
}

void QuickSearchModel::setSearching(bool on)
{
    if (m_isSearching == on)
        return;
    m_isSearching = on;
    emit isSearchingChanged();
}

void QuickSearchModel::requestFocus()
{
    ++m_focusToken;
    emit focusTokenChanged();
}

void QuickSearchModel::runSearch() { m_pauseTimer->start(m_pause); }

void QuickSearchModel::showRecents()
{
    setResults(m_library ? m_library->recents().mid(0, recentFiles) : QList<FileItem>());
    setSelectedIndex(0);
}

void QuickSearchModel::runSearchNow()
{
    // A direct call may come while the pause still runs; left running, the timer would start the
    // same search again.
    m_pauseTimer->stop();
    if (m_filter.isEmpty()) {
        m_session->cancel();
        setSearching(false);
        showRecents();
        emit searchFinished();
        return;
    }
    setSearching(true);
    m_session->run(m_filter, libraryLimit);
}

void QuickSearchModel::stop()
{
    m_pauseTimer->stop();
    m_session->cancel();
    setSearching(false);
}

void QuickSearchModel::takeResults(bool complete)
{
    // An answer for an older filter (the user typed on) is dropped; the newer
    // search settles the state.
    if (!(m_session->filter() == m_filter))
        return;
    setSearching(false);
    if (complete) {
        emit searchFinished();
        return;
    }
    // Ranked before the cut, so a name match far down the session's answer can still be among the
    // 40 shown.
    setResults(rank(m_session->results(), m_filter.text).mid(0, shownResults));
    setSelectedIndex(0);
}

void QuickSearchModel::prepareForShow()
{
    setNavigating(false);
    if (m_flashMessage) {
        m_flashMessage.reset();
        emit flashMessageChanged();
    }
    if (m_query.isEmpty())
        showRecents();
}

void QuickSearchModel::move(int step)
{
    if (m_results.isEmpty())
        return;
    setNavigating(true);
    // With 5 results, a step down from index 4 gives min(5, 4) = 4, and a step up from 0 gives
    // max(0, -1) = 0.
    setSelectedIndex(std::max(0, std::min(m_selectedIndex + step, int(m_results.size()) - 1)));
}

std::optional<FileItem> QuickSearchModel::selectedItem() const
{
    // setResults() leaves the index as it was and setSelectedIndex() takes any number, so the
    // range is checked here.
    if (m_selectedIndex >= 0 && m_selectedIndex < m_results.size())
        return m_results[m_selectedIndex];
    return std::nullopt;
}

void QuickSearchModel::flash(const QString& message, bool failed)
{
    if (m_flashMessage != message || m_flashFailed != failed) {
        m_flashMessage = message;
        m_flashFailed = failed;
        emit flashMessageChanged();
    }
    // The timer leaves a different, newer message alone: with A flashed at 0 ms and B at 1000 ms,
    // A's timer finds B at 1600 ms, and B stays until 2600 ms.
    QTimer::singleShot(failed ? failureLifetime : messageLifetime, this, [this, message] {
        if (m_flashMessage == message) {
            m_flashMessage.reset();
            emit flashMessageChanged();
        }
    });
}

QList<FileItem> QuickSearchModel::rank(const QList<FileItem>& items, const QString& text)
{
    const QString q = trimmedSpacesAndTabs(text.toLower());
    // The text "re" scores "Report" 2, "Core" 1 and "Plan" 0. An empty text scores 0 throughout,
    // which leaves the order to the dates.
    auto score = [&q](const FileItem& item) {
        if (q.isEmpty())
            return 0;
        const QString n = item.name.toLower();
        if (n.startsWith(q))
            return 2;
        return n.contains(q) ? 1 : 0;
    };
    QList<FileItem> sorted = items;
    std::stable_sort(sorted.begin(), sorted.end(), [&](const FileItem& a, const FileItem& b) {
        const int sa = score(a), sb = score(b);
        if (sa != sb)
            return sa > sb;
        return a.effectiveDate() > b.effectiveDate();
    });
    return sorted;
}
