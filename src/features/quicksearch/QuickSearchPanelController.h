#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>

struct FileItem;
class LibraryStore;
class QKeyEvent;
class QuickSearchModel;
class QuickSearchPanel;
class QuickSearchView;
class SearchController;
class SearchSession;
class Workspace;

// Owns the quick search panel, its model and its view: places the panel on
// the screen under the pointer, shows and hides it, maps keys to actions,
// opens, reveals, copies and previews the highlighted file, and hands a search
// over to the main window. The panel hides when it stops being the active
// window, unless its own preview took the focus.
class QuickSearchPanelController : public QObject {
    Q_OBJECT
public:
    static constexpr int panelWidth = 680;
    static constexpr int panelHeight = 460;

    // `session` (a search session of `library`) is taken over by the model;
    // `windowSearch`, the main window's search, may be null (no main window to
    // hand searches to).
    QuickSearchPanelController(LibraryStore& library, SearchController* windowSearch, SearchSession* session,
                               std::function<void()> showMainWindow, QObject* parent = nullptr);
    ~QuickSearchPanelController() override;

    QuickSearchPanel* panel() const { return m_panel; }
    QuickSearchModel& model() const { return *m_model; }
    QuickSearchView* view() const { return m_view; }
    // Where files open and are revealed (the desktop's by default).
    void setWorkspace(Workspace& workspace) { m_workspace = &workspace; }

    void show();
    void close();

    // The key map; true when the key was consumed.
    bool handleKey(QKeyEvent* event);

    // The panel's frame on a screen's free area (top-down coordinates):
    // centred across, its middle at 68 % of the height from the bottom, its
    // top kept inside the area when the area is tall enough and its bottom
    // never below it.
    static QRect frameFor(const QRect& available);

private:
    void open(const FileItem& item);
    void reveal(const FileItem& item);
    void showAllInApp();
    void position();
    void quickLook();
    bool copyPath();
    void onDeactivated();
    bool previewVisible() const;

    QuickSearchModel* m_model = nullptr;
    QuickSearchPanel* m_panel = nullptr;
    QuickSearchView* m_view = nullptr;
    QPointer<SearchController> m_windowSearch;
    std::function<void()> m_showMainWindow;
    Workspace* m_workspace = nullptr;
    bool quickLookFromPanel = false;
    QMetaObject::Connection quickLookObserver;
};
