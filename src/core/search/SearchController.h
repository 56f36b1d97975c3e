#pragma once

#include "core/model/FileItem.h"
#include "core/search/SearchFilter.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

class AppState;
class LibraryStore;
class QTimer;
class SearchSession;

// The main window's search, with or without a window: one per application
// state, made by whoever owns both objects. It owns the window's search
// session; the pages read their results from it.
//
// Typed text: every change of AppState::searchText (re)starts a pause of
// `debounceInterval()`; when it ends, the state's text runs (AppState::runSearch,
// which parses it into the filter and shows the search page). A change cancels
// the pause still running. Text that trims to nothing runs nothing: on the
// search page it resets the filter at once, elsewhere it leaves the last
// filter.
//
// Filter: every change of AppState::searchFilter runs in the session (a newer
// search stops the one still running; a stopped search never publishes);
// `searchCurrentFilter()` runs it again.
class SearchController : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultDebounceInterval{350};

    // Both objects must outlive the controller.
    SearchController(LibraryStore& store, AppState& appState, QObject* parent = nullptr);
    SearchController(LibraryStore& store, AppState& appState, std::chrono::milliseconds debounceInterval,
                     QObject* parent = nullptr);
    ~SearchController() override;

    LibraryStore& store() const { return m_store; }
    AppState& appState() const { return m_appState; }
    // The window's search session: its results, progress and the filter they
    // belong to.
    SearchSession& session() const { return *m_session; }

    std::chrono::milliseconds debounceInterval() const;
    // Applies from the next text change on.
    void setDebounceInterval(std::chrono::milliseconds interval);
    // Whether a typed text waits for its pause to end.
    bool isPending() const;
    // The trimmed text that runs when the pause ends (empty when none waits).
    QString pendingText() const;

    // Runs a phrase at once (AppState::runSearch): a request from outside the
    // window, or quick search. A pause still running keeps running.
    void runSearch(const QString& text);
    // Runs the state's current search text at once (Return in the search field).
    void submit();
    // Runs the state's current filter again.
    void searchCurrentFilter();
    // Shows a search that was parsed already (a saved search): sets the text
    // and then the filter, and stops the pause still running. The text is not
    // parsed again, so it never replaces the given filter or leaves the page.
    void show(const QString& text, const SearchFilter& filter);

    // A file the window shows: from the library's lists, else from the
    // window's search results.
    std::optional<FileItem> item(const QString& id) const;

private:
    void debounce(const QString& text);

    LibraryStore& m_store;
    AppState& m_appState;
    SearchSession* m_session = nullptr;
    QTimer* m_debounce = nullptr;
    bool m_showing = false;
};
