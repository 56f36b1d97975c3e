#include "SearchController.h"

#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/search/SearchSession.h"

#include <QTimer>

SearchController::SearchController(LibraryStore& store, AppState& appState, QObject* parent)
    : SearchController(store, appState, defaultDebounceInterval, parent)
{}

SearchController::SearchController(LibraryStore& store, AppState& appState, std::chrono::milliseconds debounceInterval,
                                   QObject* parent)
    : QObject(parent), m_store(store), m_appState(appState), m_session(new SearchSession(store, this))
{
    m_debounce = new QTimer(this);
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(debounceInterval);
    connect(m_debounce, &QTimer::timeout, this, &SearchController::submit);

    connect(&m_appState, &AppState::searchTextChanged, this, [this] { debounce(m_appState.searchText()); });
    connect(&m_appState, &AppState::searchFilterChanged, this, &SearchController::searchCurrentFilter);
}

SearchController::~SearchController() = default;

std::chrono::milliseconds SearchController::debounceInterval() const { return m_debounce->intervalAsDuration(); }

void SearchController::setDebounceInterval(std::chrono::milliseconds interval) { m_debounce->setInterval(interval); }

bool SearchController::isPending() const { return m_debounce->isActive(); }

QString SearchController::pendingText() const
{
    // A pause runs only for the state's current text: any change restarts or stops it.
    return isPending() ? SearchFilter::trimmedText(m_appState.searchText()) : QString();
}

void SearchController::runSearch(const QString& text) { m_appState.runSearch(text); }

void SearchController::submit() { m_appState.runSearch(m_appState.searchText()); }

void SearchController::searchCurrentFilter() { m_session->run(m_appState.searchFilter()); }

void SearchController::show(const QString& text, const SearchFilter& filter)
{
    m_debounce->stop();
    m_showing = true;
    m_appState.setSearchText(text);
    m_showing = false;
    m_appState.setSearchFilter(filter);
}

std::optional<FileItem> SearchController::item(const QString& id) const
{
    if (std::optional<FileItem> listed = m_store.item(id))
        return listed;
    return m_session->item(id);
}

void SearchController::debounce(const QString& text)
{
    m_debounce->stop();
    if (m_showing)
        return;
    if (SearchFilter::trimmedText(text).isEmpty()) {
        if (m_appState.selection() == SidebarItem::search())
            m_appState.setSearchFilter(SearchFilter());
        return;
    }
    m_debounce->start();
}
