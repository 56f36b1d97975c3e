#pragma once

#include "core/search/SearchFilter.h"
#include "ui/widgets/ThemedWidget.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

class AppState;
class ElidingLabel;
class EmptyStateView;
class FileBrowserView;
class FilterChipsBar;
class LibraryStore;
class QBoxLayout;
class QGraphicsOpacityEffect;
class QLabel;
class QProgressBar;
class QStackedWidget;
class SaveSearchButton;
class SavedSearchStore;
class SearchController;
class StyledIcon;
class SuggestionRow;

// The search page of the main window, for the search destination or for one
// saved search. From top to bottom: a header (title, result count or a small
// progress indicator, the save button, and a hint or the filter's chips), a
// divider and the results area, which shows example searches for an empty
// filter, the results in the file browser, "Searching…" while a search with
// nothing to show yet runs, or, when nothing was found, a sentence naming the
// search and the wider searches it can become.
//
// Everything shown follows the search controller's text, AppState's filter
// and the window's search session (its results, whether it searches, the
// filter the results belong to); every control of the page changes the
// state's filter (an example runs as typed text), and the search controller
// runs each new filter in the session. The page asks for the current filter when it is put on
// screen. Results are stale, shown dimmed, while the session is searching or
// its last search is not the current filter.
class SearchView : public ThemedWidget {
    Q_OBJECT
public:
    // What the results area shows.
    enum class Area { examples, nothingFound, searching, results };
    Q_ENUM(Area)

    // "screenshots today", "pdfs from last week", "videos over 1 gb", "zips in downloads".
    static const QStringList& examples();

    // The store, state, controller and saved searches must outlive the view.
    // Saved searches come from SavedSearchStore::shared() unless given.
    SearchView(LibraryStore& store, AppState& appState, SearchController& search,
               std::optional<QUuid> savedSearchID = std::nullopt, QWidget* parent = nullptr);
    SearchView(LibraryStore& store, AppState& appState, SearchController& search, SavedSearchStore& savedSearches,
               std::optional<QUuid> savedSearchID = std::nullopt, QWidget* parent = nullptr);

    const std::optional<QUuid>& savedSearchID() const { return m_savedSearchID; }
    // Shows another saved search (or none); while on screen, applies it.
    void setSavedSearchID(const std::optional<QUuid>& id);

    // The saved search's name, else the quoted search text, else "Search".
    QString title() const;
    bool isPending() const;
    Area area() const;

    // "1 result", "1,234 results" (the user's digit grouping).
    static QString countText(qsizetype count);
    // The symbol of the nothing-found explanation: the category's, else "magnifyingglass".
    static QString nothingFoundSymbol(const SearchFilter& filter);

    // The page's parts, for the window and tests.
    ElidingLabel* titleLabel() const { return m_title; }
    StyledIcon* headerIcon() const { return m_headerIcon; }
    QLabel* countLabel() const { return m_count; }
    QProgressBar* headerProgress() const { return m_headerProgress; }
    SaveSearchButton* saveButton() const { return m_save; }
    QLabel* hintLabel() const { return m_hint; }
    FilterChipsBar* chipsBar() const { return m_chips; }
    EmptyStateView* examplesState() const { return m_examples; }
    EmptyStateView* explanation() const { return m_nothing; }
    SuggestionRow* exampleRow() const { return m_exampleRow; }
    SuggestionRow* widerSearchRow() const { return m_widerRow; }
    FileBrowserView* browser() const { return m_browser; }
    QProgressBar* resultsProgress() const { return m_resultsProgress; }
    // The browser's opacity: dimmed while the results are stale.
    double resultsOpacity() const;

protected:
    void showEvent(QShowEvent* e) override;
    void applyDesign() override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void build();
    void applySavedSearch();
    void searchOnShow();
    void refresh();
    void placeResultsProgress();
    void chooseWiderSearch(const QString& label);

    LibraryStore& m_store;
    AppState& m_appState;
    SearchController& m_search;
    SavedSearchStore& m_savedSearches;
    std::optional<QUuid> m_savedSearchID;

    // Header.
    QWidget* m_header = nullptr;
    QBoxLayout* m_headerLayout = nullptr;
    QBoxLayout* m_titleRow = nullptr;
    StyledIcon* m_headerIcon = nullptr;
    ElidingLabel* m_title = nullptr;
    QLabel* m_count = nullptr;
    QProgressBar* m_headerProgress = nullptr;
    SaveSearchButton* m_save = nullptr;
    QLabel* m_hint = nullptr;
    FilterChipsBar* m_chips = nullptr;

    // Results area.
    QStackedWidget* m_area = nullptr;
    EmptyStateView* m_examples = nullptr;
    SuggestionRow* m_exampleRow = nullptr;
    EmptyStateView* m_nothing = nullptr;
    SuggestionRow* m_widerRow = nullptr;
    QWidget* m_searchingPage = nullptr;
    QLabel* m_searchingText = nullptr;
    QWidget* m_resultsPage = nullptr;
    FileBrowserView* m_browser = nullptr;
    QGraphicsOpacityEffect* m_dim = nullptr;
    QProgressBar* m_resultsProgress = nullptr;
};
