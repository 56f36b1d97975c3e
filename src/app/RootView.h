#pragma once

#include <QWidget>

class AppState;
class BrowserView;
class LibraryStore;
class QLineEdit;
class QMessageBox;
class SearchController;
class SidebarView;
class ToastView;

// The main window's content, composed of its parts: the search field (whose
// text follows AppState::searchText; the search itself is the controller's),
// the sidebar of destinations, the browser of the chosen destination's files,
// the toast, and the move-to-Trash confirmation that every menu and screen
// relies on.
class RootView : public QWidget {
    Q_OBJECT
public:
    // The store, state and controller must outlive the view.
    RootView(LibraryStore& store, AppState& appState, SearchController& search, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return m_search; }
    SidebarView* sidebar() const { return m_sidebar; }
    BrowserView* browser() const { return m_browser; }
    ToastView* toast() const { return m_toast; }
    QMessageBox* trashConfirmation() const { return m_confirm; }
    // "Move “name” to the Trash?" or "Move N items to the Trash?".
    QString trashTitle() const;

private:
    void performTrash();
    void presentTrashConfirmation();

    LibraryStore& m_store;
    AppState& m_appState;
    SearchController& m_searchController;
    QLineEdit* m_search = nullptr;
    SidebarView* m_sidebar = nullptr;
    BrowserView* m_browser = nullptr;
    ToastView* m_toast = nullptr;
    QMessageBox* m_confirm = nullptr;
};
