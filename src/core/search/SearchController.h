#pragma once

#include "core/model/FileItem.h"
#include "core/search/SearchFilter.h"

#include <QObject>
#include <QString>

#include <chrono>

class AppState;
class LibraryStore;
class QTimer;

// Binds the application state's search to the library, with or without a
// window: one per application state, made by whoever owns both objects.
//
// Typed text: every change of AppState::searchText (re)starts a pause of
// `debounceInterval()`; when it ends, the text trimmed of spaces and tabs runs
// as AppState::runSearch. A change cancels the pause still running. Text that
// trims to nothing runs nothing: on the search page it resets the filter at
// once, elsewhere it leaves the last filter.
//
// Filter: every change of AppState::searchFilter asks the library for it
// (LibraryStore::search, which cancels the search still running and publishes
// into LibraryStore::searchResults); `searchCurrentFilter()` asks again.
class SearchController : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultDebounceInterval{350};

    // Both objects must outlive the controller.
    SearchController(LibraryStore& store, AppState& appState, QObject* parent = nullptr);
    SearchController(LibraryStore& store, AppState& appState, std::chrono::milliseconds debounceInterval,
                     QObject* parent = nullptr);

    LibraryStore& store() const { return m_store; }
    AppState& appState() const { return m_appState; }

    std::chrono::milliseconds debounceInterval() const;
    // Applies from the next text change on.
    void setDebounceInterval(std::chrono::milliseconds interval);
    // Whether a typed text waits for its pause to end.
    bool isPending() const;
    // The trimmed text that runs when the pause ends (empty when none waits).
    QString pendingText() const { return m_pendingSearch; }

    // Runs a phrase at once (AppState::runSearch): a request from outside the
    // window, or quick search. A pause still running keeps running.
    void runSearch(const QString& text);
    // Runs the state's current search text at once (Return in the search field).
    void submit();
    // Asks the library for the state's current filter again.
    void searchCurrentFilter();
    // Shows a search that was parsed already (a saved search): sets the text
    // and then the filter, and stops the pause still running. The text is not
    // parsed again, so it never replaces the given filter or leaves the page.
    void show(const QString& text, const SearchFilter& filter);

    // The library's latest results and whether a search is under way.
    const QList<FileItem>& results() const;
    bool isSearching() const;

signals:
    // LibraryStore::searchResultsChanged, passed on.
    void resultsChanged();

private:
    void debounce(const QString& text);

    LibraryStore& m_store;
    AppState& m_appState;
    QTimer* m_debounce = nullptr;
    QString m_pendingSearch;
    bool m_showing = false;
};
