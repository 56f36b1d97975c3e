#pragma once

#include <QWidget>

class AppState;
class FileBrowserView;
class LibraryStore;
class SearchController;
struct PageContext;
class QLabel;
class QTimer;

// The files of the chosen destination: a title, a status line (counts,
// "Searching…", "Loading your library…") and the file browser, which keeps
// its rows, scroll position and selection across library changes.
class BrowserView : public QWidget {
    Q_OBJECT
public:
    // The store, state and search must outlive the view.
    explicit BrowserView(const PageContext& context, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    QLabel* statusLabel() const { return m_status; }
    FileBrowserView* fileBrowser() const { return m_files; }

    // Redraws the title, status and files of the current destination.
    void refresh();

private:
    LibraryStore& m_store;
    AppState& m_appState;
    SearchController& m_search;
    QLabel* m_title = nullptr;
    QLabel* m_status = nullptr;
    FileBrowserView* m_files = nullptr;
    QTimer* m_refresh = nullptr;
};
