#pragma once

#include "core/model/BrowserState.h"
#include "core/model/FileItem.h"
#include "core/model/SidebarItem.h"
#include "core/model/SortKey.h"
#include "core/model/ViewMode.h"
#include "core/search/SearchFilter.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

class QTimer;

class UserDefaults;

// The main window's UI state: sidebar destination, selected files, inspector,
// search filter, toast, files awaiting the move-to-Trash confirmation, and the
// browser's layout. One instance lives for the whole process. The search
// field's text is the window's SearchController's, which parses it into the
// filter here.
//
// Every setter stores the value and tells observers only when it differs from the
// current one. The four browser fields are kept in the settings ("browser.*") and
// are written on every assignment, equal or not (the sort not while a page
// shows its own: setPageSort).
class AppState : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<SidebarItem> selection READ selection WRITE setSelection NOTIFY selectionChanged)
    Q_PROPERTY(
        QSet<QString> selectedFileIDs READ selectedFileIDs WRITE setSelectedFileIDs NOTIFY selectedFileIDsChanged)
    Q_PROPERTY(bool showInspector READ showInspector WRITE setShowInspector NOTIFY showInspectorChanged)
    Q_PROPERTY(SearchFilter searchFilter READ searchFilter WRITE setSearchFilter NOTIFY searchFilterChanged)
    Q_PROPERTY(std::optional<AppState::Toast> toast READ toast WRITE setToast NOTIFY toastChanged)
    Q_PROPERTY(
        QList<FileItem> trashCandidates READ trashCandidates WRITE setTrashCandidates NOTIFY trashCandidatesChanged)
    Q_PROPERTY(ViewMode viewMode READ viewMode WRITE setViewMode NOTIFY viewModeChanged)
    Q_PROPERTY(SortKey sortKey READ sortKey WRITE setSortKey NOTIFY sortKeyChanged)
    Q_PROPERTY(bool sortAscending READ sortAscending WRITE setSortAscending NOTIFY sortAscendingChanged)
    Q_PROPERTY(double gridSize READ gridSize WRITE setGridSize NOTIFY gridSizeChanged)

public:
    // A message shown over the main window; every toast made gets a fresh id.
    struct Toast {
        QUuid id;
        QString message;
        QString symbol;

        bool operator==(const Toast& o) const { return id == o.id && message == o.message && symbol == o.symbol; }
        bool operator!=(const Toast& o) const { return !(*this == o); }
    };

    inline static const QString viewModeKey = QStringLiteral("browser.viewMode");
    inline static const QString sortKeyKey = QStringLiteral("browser.sortKey");
    inline static const QString sortAscendingKey = QStringLiteral("browser.sortAscending");
    inline static const QString gridSizeKey = QStringLiteral("browser.gridSize");
    static constexpr double defaultGridSize = BrowserState::defaultGridSize;

    // Reads the four browser settings once from `defaults` (the standard settings
    // unless given); writes nothing.
    explicit AppState(QObject* parent = nullptr);
    explicit AppState(UserDefaults& defaults, QObject* parent = nullptr);

    const std::optional<SidebarItem>& selection() const { return m_selection; }
    void setSelection(const std::optional<SidebarItem>& v);
    const QSet<QString>& selectedFileIDs() const { return m_browser->selectedFileIDs(); }
    void setSelectedFileIDs(const QSet<QString>& v);
    bool showInspector() const { return m_showInspector; }
    void setShowInspector(bool v);
    const SearchFilter& searchFilter() const { return m_searchFilter; }
    void setSearchFilter(const SearchFilter& v);
    const std::optional<Toast>& toast() const { return m_toast; }
    void setToast(const std::optional<Toast>& v);
    const QList<FileItem>& trashCandidates() const { return m_trashCandidates; }
    void setTrashCandidates(const QList<FileItem>& v);
    ViewMode viewMode() const { return m_browser->viewMode(); }
    void setViewMode(ViewMode v);
    SortKey sortKey() const { return m_browser->sortKey(); }
    void setSortKey(SortKey v);
    bool sortAscending() const { return m_browser->sortAscending(); }
    void setSortAscending(bool v);
    double gridSize() const { return m_browser->gridSize(); }
    void setGridSize(double v);

    // The sort of the page shown when it has its own (a page of the largest
    // files sorts by size): the browser shows it, and a change of the sort
    // goes to it alone, not to the window's sort or its settings, until the
    // page is left. None gives the window's sort back.
    void setPageSort(const std::optional<SortOrder>& sort);
    bool hasPageSort() const { return m_windowSort.has_value(); }

    // The window's browser state, which the selection and the four layout
    // fields above read and write; its requests (trash, toast, details) land
    // here as trash candidates, a toast and the inspector.
    BrowserState& browser() const { return *m_browser; }

    // Shows a new toast at once; it disappears after `duration` seconds, or
    // the time it takes to read when that is longer, unless a newer toast has
    // replaced it by then. It never goes while it is held.
    void showToast(const QString& message, const QString& symbol, double duration);
    // The least time a toast of `message` stays: a few seconds plus its length.
    static double readingSeconds(const QString& message);
    // How long the toast shown now stays, in milliseconds (its timer's
    // interval; 0 without a toast).
    int toastDuration() const;
    // The pointer is over the toast (or left it): a held toast stays; one
    // whose time ran out while held stays `lingerSeconds` after it is let go.
    void holdToast(bool held);
    static constexpr double lingerSeconds = 1.5;
    // The shown toast's time is up (its timer; tests call it directly).
    void toastTimeUp();

signals:
    void selectionChanged();
    void selectedFileIDsChanged();
    void showInspectorChanged();
    void searchFilterChanged();
    void toastChanged();
    void trashCandidatesChanged();
    void viewModeChanged();
    void sortKeyChanged();
    void sortAscendingChanged();
    void gridSizeChanged();

private:
    UserDefaults& m_defaults;

    std::optional<SidebarItem> m_selection = SidebarItem::home();
    bool m_showInspector = false;
    SearchFilter m_searchFilter;
    std::optional<Toast> m_toast;
    QTimer* m_toastTimer;
    bool m_toastHeld = false;
    bool m_toastDue = false; // its time ran out while it was held
    QList<FileItem> m_trashCandidates;
    // The window's browser state: selection and layout.
    BrowserState* m_browser;
    // The window's sort, kept while a page shows its own.
    std::optional<SortOrder> m_windowSort;
};

Q_DECLARE_METATYPE(AppState::Toast)
