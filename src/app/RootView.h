#pragma once

#include <optional>

#include <QPointer>
#include <QWidget>

class AppState;
class FileBrowserView;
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
// field gives the keys back to the page. Tab goes through the window's parts
// in the order they are seen: the toolbar, the sidebar, the page, the bars
// at the page's foot, the inspector.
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
    // The features' bars floating at the foot of the page (the mini player).
    QList<QWidget*> overlayBars() const;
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

    // The page keeps this much width before the inspector takes any: in a
    // narrow window the inspector yields first, down to its least width, and
    // steps aside altogether when even that would squeeze the page (it comes
    // back as the window widens; the toggle always shows it).
    static constexpr int pageFloorWidth = 480;
    // The inspector's width for `room` (the width the page and the inspector
    // share) and the width it would like: 0 when it steps aside. `floor`: what
    // the page keeps.
    static int inspectorWidthFor(int room, int wanted, int floor = pageFloorWidth);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    QWidget* makeToolbar();
    void showPage();
    void placeOverlay();
    void performTrash();
    void presentTrashConfirmation();
    void syncToolbar();
    bool leaveSearchField();
    // Shows, hides and sizes the inspector for the window's width;
    // `asked`: the user just asked for it (it shows whatever the width).
    void fitInspector(bool asked);
    // Gives the page column its least width: the one figure of every page
    // (PageWidth), or the page's own when that is more.
    void fitPageLeastWidth();
    // The page's browser of the window's selection, when it shows one.
    FileBrowserView* pageBrowser() const;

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
    QWidget* m_inspector = nullptr;
    int m_inspectorWanted = 0;       // the width it takes when there is room
    int m_sidebarWanted = 0;         // the sidebar's width when there is room
    bool m_narrow = false;           // the last fit found no room for it
    bool m_inspectorYielded = false; // stepped aside for the page
    // The window's width before the inspector, asked for in a narrow window,
    // widened it, and the width it widened it to: when the inspector goes
    // while the window still has that width, the window goes back.
    struct Widened {
        int before = 0;
        int after = 0;
    };
    std::optional<Widened> m_widened;
    ToastView* m_toast = nullptr;
    QList<QPointer<QWidget>> m_bars; // the features' floating bars
    QMessageBox* m_confirm = nullptr;
};
