#pragma once

#include <QPointer>
#include <QWidget>

class AppState;
class LibraryStore;
class QAbstractButton;
class QLineEdit;
class QMessageBox;
class QSlider;
class QSplitter;
class QToolButton;
class QVBoxLayout;
class SearchController;
class SidebarView;
class ToastView;

// The main window's content: the toolbar with the search field, a split of
// the sidebar, the page of the chosen destination and, when asked for, the
// inspector; the toast floating over the bottom of the page; and the
// move-to-Trash confirmation that every menu and screen relies on. It keeps
// no data of its own: everything it shows or changes lives in AppState and
// the library.
//
// Ctrl+F and Ctrl+L give the search field the keys, and so does typing where
// nothing else takes text; Escape in the field clears it, and in an empty
// field gives the keys back to the page.
class RootView : public QWidget {
    Q_OBJECT
public:
    // The store, state and controller must outlive the view.
    RootView(LibraryStore& store, AppState& appState, SearchController& search, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return m_search; }
    SidebarView* sidebar() const { return m_sidebar; }
    // The page the detail column shows now.
    QWidget* page() const { return m_page; }
    // The inspector column (hidden while AppState::showInspector is false).
    QWidget* inspectorColumn() const { return m_inspector; }
    ToastView* toast() const { return m_toast; }
    // The overlay over the bottom of the page (toast and floating bars).
    QWidget* overlay() const { return m_overlay; }
    QMessageBox* trashConfirmation() const { return m_confirm; }
    // "Move “name” to the Trash?" or "Move N items to the Trash?".
    QString trashTitle() const;

    // The toolbar, in order: view mode (grid, list), thumbnail size (grid
    // only), the sort menu, refresh, and the inspector toggle.
    QAbstractButton* viewModeButton(int index) const;
    QSlider* thumbnailSizeSlider() const { return m_gridSize; }
    QToolButton* sortButton() const { return m_sort; }
    QToolButton* refreshButton() const { return m_refresh; }
    QToolButton* inspectorButton() const { return m_inspectorToggle; }

    // Gives the search field the keys with its text selected (Ctrl+F, Ctrl+L).
    void focusSearch();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QWidget* makeToolbar();
    void showPage();
    void placeOverlay();
    void performTrash();
    void presentTrashConfirmation();
    void syncToolbar();
    bool leaveSearchField();

    LibraryStore& m_store;
    AppState& m_appState;
    SearchController& m_searchController;
    QLineEdit* m_search = nullptr;
    QList<QAbstractButton*> m_viewModes;
    QSlider* m_gridSize = nullptr;
    QToolButton* m_sort = nullptr;
    QToolButton* m_refresh = nullptr;
    QToolButton* m_inspectorToggle = nullptr;
    QSplitter* m_split = nullptr;
    SidebarView* m_sidebar = nullptr;
    QWidget* m_detail = nullptr;
    QVBoxLayout* m_detailLayout = nullptr;
    QWidget* m_page = nullptr;
    QWidget* m_overlay = nullptr;
    QWidget* m_inspector = nullptr;
    ToastView* m_toast = nullptr;
    QList<QPointer<QWidget>> m_bars; // the features' floating bars
    QMessageBox* m_confirm = nullptr;
};
