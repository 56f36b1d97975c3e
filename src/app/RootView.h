#pragma once

#include <QWidget>

class AppState;
class LibraryStore;
class QLabel;
class QLineEdit;
class QListWidget;
class QMessageBox;
class QTimer;
class SearchController;

// The main window's content: the search field (whose text follows
// AppState::searchText; the search itself is the controller's), a sidebar of
// destinations, the files of the chosen destination, the toast, and the
// move-to-Trash confirmation that every menu and screen relies on.
class RootView : public QWidget {
    Q_OBJECT
public:
    // The store, state and controller must outlive the view.
    RootView(LibraryStore& store, AppState& appState, SearchController& search, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return m_search; }
    QMessageBox* trashConfirmation() const { return m_confirm; }
    // "Move “name” to the Trash?" or "Move N items to the Trash?".
    QString trashTitle() const;

private:
    void performTrash();
    void presentTrashConfirmation();
    void rebuildSidebar();
    void showSelection();
    void showToast();

    LibraryStore& m_store;
    AppState& m_appState;
    SearchController& m_searchController;
    QLineEdit* m_search = nullptr;
    QTimer* m_refresh = nullptr;
    QListWidget* m_sidebar = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_status = nullptr;
    QListWidget* m_files = nullptr;
    QLabel* m_toast = nullptr;
    QMessageBox* m_confirm = nullptr;
    bool m_updatingSidebar = false;
};
