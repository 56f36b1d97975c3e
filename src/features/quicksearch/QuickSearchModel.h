#pragma once

#include "core/model/FileItem.h"
#include "core/search/SearchFilter.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <optional>

class LibraryStore;
class QTimer;
class SearchSession;

// The state of the quick search panel: the typed phrase and the filter parsed
// from it, the ranked results (or, while nothing is typed, the newest files),
// the keyboard highlight, a short confirmation line and a counter that asks
// the view to focus its field. It searches through a search session of its
// own, so its searches never touch the main window's.
//
// A change of the filter (typing, or an edit of the chips) restarts a pause
// (`searchPause`); only when it ends does the library get asked, so fast typing
// asks once. Typing that parses to the same filter starts nothing.
class QuickSearchModel : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds searchPause{140};
    static constexpr int libraryLimit = 120;
    static constexpr int shownResults = 40;
    static constexpr int recentFiles = 12;
    static constexpr std::chrono::milliseconds messageLifetime{1600};
    static constexpr std::chrono::milliseconds failureLifetime{6000};

    // The model takes `session` over (a session of `library`); with none it
    // makes its own.
    QuickSearchModel(LibraryStore& library, SearchSession* session = nullptr, QObject* parent = nullptr);
    ~QuickSearchModel() override;

    const QString& query() const { return m_query; }
    // A different text is parsed (trimmed of spaces and tabs) into the filter.
    void setQuery(const QString& query);
    const SearchFilter& filter() const { return m_filter; }
    // A different filter restarts the pause before the search.
    void setFilter(const SearchFilter& filter);
    const QList<FileItem>& results() const { return m_results; }
    void setResults(const QList<FileItem>& results);
    bool isSearching() const { return m_isSearching; }
    int selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(int index);
    bool isNavigating() const { return m_isNavigating; }
    void setNavigating(bool on);
    const std::optional<QString>& flashMessage() const { return m_flashMessage; }
    int focusToken() const { return m_focusToken; }
    void requestFocus();
    LibraryStore* library() const;
    SearchSession* session() const { return m_session; }

    // (Re)starts the pause; when it ends, runSearchNow().
    void runSearch();
    // Searches the current filter at once (recent files for an empty one).
    void runSearchNow();
    // Stops the pause before a search and the search under way (its answer
    // never arrives); the results shown stay.
    void stop();
    void setSearchPause(std::chrono::milliseconds pause) { m_pause = pause; }

    // Clears the navigation flag and the message; refills the recent files when
    // nothing at all is typed. Called before the panel is shown.
    void prepareForShow();
    // Moves the highlight by `step`, stopping at both ends.
    void move(int step);
    std::optional<FileItem> selectedItem() const;
    // Shows `message` for messageLifetime; a failure (`failed`) stays for
    // failureLifetime, long enough to read the file's name in it.
    void flash(const QString& message, bool failed = false);
    bool flashIsFailure() const { return m_flashFailed; }

    // `items` ordered by how well their names match `text`: names beginning
    // with it first, then names containing it, then the rest; newest first
    // within each group, otherwise in their order.
    static QList<FileItem> rank(const QList<FileItem>& items, const QString& text);

signals:
    void queryChanged();
    void filterChanged();
    void resultsChanged();
    void isSearchingChanged();
    void selectedIndexChanged();
    void isNavigatingChanged();
    void flashMessageChanged();
    void focusTokenChanged();
    // A search of the current filter has its complete answer (or the recent
    // files were listed).
    void searchFinished();

private:
    void setSearching(bool on);
    void showRecents();
    void takeResults(bool complete);

    QPointer<LibraryStore> m_library;
    SearchSession* m_session = nullptr;
    QTimer* m_pauseTimer = nullptr;
    std::chrono::milliseconds m_pause = searchPause;
    QString m_query;
    SearchFilter m_filter;
    QList<FileItem> m_results;
    bool m_isSearching = false;
    int m_selectedIndex = 0;
    bool m_isNavigating = false;
    std::optional<QString> m_flashMessage;
    bool m_flashFailed = false;
    int m_focusToken = 0;
};
