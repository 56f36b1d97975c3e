#include "SearchController.h"

#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"

#include <QTimer>

#include <utility>

SearchController::SearchController(LibraryStore& store, AppState& appState, QObject* parent)
    : SearchController(store, appState, defaultDebounceInterval, parent)
{
}

SearchController::SearchController(LibraryStore& store, AppState& appState, std::chrono::milliseconds debounceInterval,
                                   QObject* parent)
    : QObject(parent), m_store(store), m_appState(appState)
{
    m_debounce = new QTimer(this);
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(debounceInterval);
    connect(m_debounce, &QTimer::timeout, this, [this] {
        // Taken first: running it may change the text and start a new pause.
        const QString text = std::exchange(m_pendingSearch, QString());
        m_appState.runSearch(text);
    });

    connect(&m_appState, &AppState::searchTextChanged, this, [this] { debounce(m_appState.searchText()); });
    connect(&m_appState, &AppState::searchFilterChanged, this, &SearchController::searchCurrentFilter);
    connect(&m_store, &LibraryStore::searchResultsChanged, this, &SearchController::resultsChanged);
}

std::chrono::milliseconds SearchController::debounceInterval() const { return m_debounce->intervalAsDuration(); }

void SearchController::setDebounceInterval(std::chrono::milliseconds interval) { m_debounce->setInterval(interval); }

bool SearchController::isPending() const { return m_debounce->isActive(); }

void SearchController::runSearch(const QString& text) { m_appState.runSearch(text); }

void SearchController::submit() { m_appState.runSearch(m_appState.searchText()); }

void SearchController::searchCurrentFilter() { m_store.search(m_appState.searchFilter()); }

void SearchController::show(const QString& text, const SearchFilter& filter)
{
    m_debounce->stop();
    m_pendingSearch.clear();
    m_showing = true;
    m_appState.setSearchText(text);
    m_showing = false;
    m_appState.setSearchFilter(filter);
}

const QList<FileItem>& SearchController::results() const { return m_store.searchResults(); }

bool SearchController::isSearching() const { return m_store.isSearching(); }

void SearchController::debounce(const QString& text)
{
    m_debounce->stop();
    m_pendingSearch.clear();
    if (m_showing)
        return;
    const QString trimmed = SearchFilter::trimmedText(text);
    if (trimmed.isEmpty()) {
        if (m_appState.selection() == SidebarItem::search())
            m_appState.setSearchFilter(SearchFilter());
        return;
    }
    m_pendingSearch = trimmed;
    m_debounce->start();
}
