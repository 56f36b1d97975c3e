/*
 * Turns the text of the search field into the application state's filter and runs filter changes
 * in the search session. Edits go through changeText, which restarts a single-shot timer; its
 * timeout reaches submit, which parses the text and hands it to run. There the filter is stored in
 * AppState, whose searchFilterChanged signal leads back to searchCurrentFilter and so to the
 * session. For a filter that was parsed beforehand the timer has to be stopped first, or the
 * pending parse would overwrite it.
 */
#include "SearchController.h"

#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/search/NaturalQueryParser.h"
#include "core/search/SearchSession.h"

#include <QTimer>

namespace {

// String equality by canonical equivalence (a composed and a decomposed accent are equal).
bool canonicallyEqual(const QString& a, const QString& b)
{
    // The plain comparison settles identical texts without building two normalised copies. U+00E9
    // and "e" followed by U+0301 differ there but agree in form C.
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

} // namespace

SearchController::SearchController(LibraryStore& store, AppState& appState, QObject* parent)
    : SearchController(store, appState, defaultDebounceInterval, parent)
{}

SearchController::SearchController(LibraryStore& store, AppState& appState, std::chrono::milliseconds debounceInterval,
                                   QObject* parent)
    : QObject(parent), m_store(store), m_appState(appState), m_session(new SearchSession(store, this))
{
    searchDebounce = new QTimer(this);
    searchDebounce->setSingleShot(true);
    searchDebounce->setInterval(debounceInterval);
    connect(searchDebounce, &QTimer::timeout, this, &SearchController::submit);

    connect(&m_appState, &AppState::searchFilterChanged, this, &SearchController::searchCurrentFilter);
}

SearchController::~SearchController() = default;

std::chrono::milliseconds SearchController::debounceInterval() const { return searchDebounce->intervalAsDuration(); }

void SearchController::setDebounceInterval(std::chrono::milliseconds interval)
{
    searchDebounce->setInterval(interval);
}

bool SearchController::isPending() const { return searchDebounce->isActive(); }

QString SearchController::pendingText() const
{
    // A pause runs only for the current text: any change restarts or stops it.
    return isPending() ? SearchFilter::trimmedText(m_searchText) : QString();
}

void SearchController::setSearchText(const QString& text) { changeText(text, true); }

void SearchController::runSearch(const QString& text)
{
    run(text, NaturalQueryParser::parse(SearchFilter::trimmedText(text)), true);
}

void SearchController::runSearch(const QString& text, const SearchFilter& filter)
{
    // run may leave the field, and with it the timer, untouched, so a pending pause is stopped
    // here.
    searchDebounce->stop();
    run(text, filter, false);
}

void SearchController::run(const QString& text, const SearchFilter& filter, bool restartPause)
{
    // The text goes first: a change to blank text can make debounceSearch reset the filter, and
    // the filter set below must be the one that stays.
    if (!canonicallyEqual(SearchFilter::trimmedText(m_searchText), SearchFilter::trimmedText(text)))
        changeText(text, restartPause);
    m_appState.setSearchFilter(filter);
    m_appState.setSelection(SidebarItem::search());
}

void SearchController::submit() { runSearch(m_searchText); }

void SearchController::searchCurrentFilter() { m_session->run(m_appState.searchFilter()); }

void SearchController::show(const QString& text, const SearchFilter& filter)
{
    searchDebounce->stop();
    changeText(text, false);
    m_appState.setSearchFilter(filter);
}

std::optional<FileItem> SearchController::item(const QString& id) const
{
    if (std::optional<FileItem> listed = m_store.item(id))
        return listed;
    return m_session->item(id);
}

void SearchController::changeText(const QString& text, bool restartPause)
{
    const bool changed = !canonicallyEqual(m_searchText, text);
    // Stored even when only canonically equal, so the field keeps its exact characters; just the
    // pause and the signal are skipped then.
    m_searchText = text;
    if (!changed)
        return;
    // The pause starts before the signal, so observers that ask isPending or pendingText already
    // see the new state.
    if (restartPause)
        debounceSearch();
    emit searchTextChanged();
}

void SearchController::debounceSearch()
{
    // Stopped ahead of the blank check, which returns without a restart; otherwise the old pause
    // would run the blank text and switch to the search page.
    searchDebounce->stop();
    if (SearchFilter::trimmedText(m_searchText).isEmpty()) {
        if (m_appState.selection() == SidebarItem::search())
            m_appState.setSearchFilter(SearchFilter());
        return;
    }
    searchDebounce->start();
}
