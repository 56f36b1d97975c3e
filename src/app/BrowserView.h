#pragma once

#include <QWidget>

class AppState;
class LibraryStore;
class QLabel;
class QListWidget;
class QTimer;

// The files of the chosen destination: a title, a status line (counts,
// "Searching…", "Loading your library…") and the list of files. The list's
// selection sets AppState::selectedFileIDs; activating a file opens it.
class BrowserView : public QWidget {
    Q_OBJECT
public:
    BrowserView(LibraryStore& store, AppState& appState, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    QLabel* statusLabel() const { return m_status; }
    QListWidget* fileList() const { return m_files; }

    // Redraws the title, status and files of the current destination.
    void refresh();

private:
    LibraryStore& m_store;
    AppState& m_appState;
    QLabel* m_title = nullptr;
    QLabel* m_status = nullptr;
    QListWidget* m_files = nullptr;
    QTimer* m_refresh = nullptr;
};
