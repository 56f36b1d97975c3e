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
// state, made by whoever owns both objects. It owns the text of the window's
// search field, which it alone parses, and the window's search session; the
// pages read the text from it and their results from the session.
//
// Typed text: every change of `searchText` (re)starts a pause of
// `debounceInterval()`; when it ends, the text runs (`runSearch`: parsed into
// the state's filter, and the search page shown). A change cancels the pause
// still running. Text that trims to nothing runs nothing: on the search page
// it resets the filter at once, elsewhere it leaves the last filter.
//
// Filter: every change of AppState::searchFilter runs in the session (a newer
// search stops the one still running; a stopped search never publishes);
// `searchCurrentFilter()` runs it again.
class SearchController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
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

    // The text of the main window's search field, as typed (the field shows
    // it and writes every edit here).
    const QString& searchText() const { return m_searchText; }
    // Typed text: stores it and tells observers when it differs (canonically
    // equivalent texts are equal), and then waits for the pause as above.
    void setSearchText(const QString& text);

    std::chrono::milliseconds debounceInterval() const;
    // Applies from the next text change on.
    void setDebounceInterval(std::chrono::milliseconds interval);
    // Whether a typed text waits for its pause to end.
    bool isPending() const;
    // The trimmed text that runs when the pause ends (empty when none waits).
    QString pendingText() const;

    // Runs a typed or spoken phrase at once (a request from outside the
    // window, an example, a suggestion): trims spaces and tabs (not line
    // breaks), keeps the field's text unless its trimmed form differs, sets
    // the state's filter to the trimmed text parsed and shows the search page.
    // Blank text is not skipped. Text that changes the field (re)starts the
    // pause, as typing does; otherwise a pause still running keeps running.
    void runSearch(const QString& text);
    // The same with the filter the phrase was parsed into already, edited
    // since (quick search's, moved into the window). As with `show`, a pause
    // still running stops and none follows: the text is never parsed again
    // over the given filter.
    void runSearch(const QString& text, const SearchFilter& filter);
    // Runs the current search text at once (Return in the search field).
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

signals:
    void searchTextChanged();

private:
    // Stores the field's text; a change (re)starts the pause when asked to.
    void changeText(const QString& text, bool restartPause);
    // Sets the text unless its trimmed form is the field's, then the filter,
    // and shows the search page.
    void run(const QString& text, const SearchFilter& filter, bool restartPause);
    void debounceSearch();

    LibraryStore& m_store;
    AppState& m_appState;
    SearchSession* m_session = nullptr;
    QString m_searchText;
    QTimer* searchDebounce = nullptr;
};
