#pragma once

#include "features/quicksearch/HotKeyCombo.h"
#include "features/quicksearch/HotKeyStatus.h"
#include "platform/hotkey/PortalShortcuts.h"
#include "platform/sessionbus/BusConnection.h"
#include "ui/feature/QuickSearchControlling.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AppState;
class GlobalHotKey;
class QuickSearchPanelController;
class SearchSession;
class X11KeyGrabs;
class LibraryStore;
class SearchController;
class UserDefaults;

// Owns quick search from anywhere: the global shortcut and its settings, the
// shortcut's status, and the floating quick search panel.
class QuickSearchService : public QObject, public QuickSearchControlling {
    Q_OBJECT
    Q_INTERFACES(QuickSearchControlling)
    Q_PROPERTY(HotKeyStatus status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool isSuspended READ isSuspended WRITE setSuspended NOTIFY isSuspendedChanged)

public:
    inline static const QString enabledKey = QStringLiteral("quickSearch.enabled");
    inline static const QString hotkeyComboKey = QStringLiteral("quickSearch.hotkeyCombo");
    inline static const QString hotkeyKey = QStringLiteral("quickSearch.hotkey");
    inline static const QString noticeShownKey = QStringLiteral("quickSearch.defaultUnavailableNoticeShown");

    // A service over the given settings, with the status `notRegistered`, not
    // suspended, no library, no search controller and no panel.
    explicit QuickSearchService(UserDefaults& defaults, QObject* parent = nullptr);
    ~QuickSearchService() override;

    // The application's quick search: its quick-search feature's, made on
    // first use (over the standard settings).
    static QuickSearchService& shared();

    const HotKeyStatus& status() const { return m_status; }
    bool isSuspended() const { return m_isSuspended; }
    void setSuspended(bool v);

    // The shortcut the settings ask for: the default when "quickSearch.hotkeyCombo"
    // is absent or does not parse, none when it holds the empty text.
    std::optional<HotKeyCombo> storedCombo() const;
    // "quickSearch.enabled", true unless it holds false.
    bool isEnabled() const override;

    // Holds the library the panel searches (with a search session of its
    // own) and the window's state weakly (replacing earlier ones), applies
    // the stored shortcut and shows the one-time notice when the default one
    // is taken.
    void start(LibraryStore* library, AppState* appState) override;
    // What its feature's start gives besides: the main window's search (where
    // "show all" goes), held weakly, and bringing the main window forward.
    void setWindow(SearchController* search, std::function<void()> showMainWindow);
    SearchController* search() const;
    // Makes the global shortcut match the settings and returns (and keeps) the
    // resulting status. Always rewrites "quickSearch.hotkey" with the display text
    // of the stored shortcut (empty when none); while suspended changes nothing else.
    HotKeyStatus applyStoredHotKey();
    // Unregisters the shortcut and holds back applying until isSuspended is
    // cleared (a new shortcut is being recorded).
    void suspend();
    // Without a library: brings the main window forward and shows its search page.
    // With one: opens the panel when closed, closes it when open.
    void toggle() override;
    // Stops for good (the application quits): the panel closes, its search
    // stops, and the shortcut no longer opens anything; later starts do
    // nothing.
    void stop();

    // Where the shortcut is grabbed (tests hand in a grabber on their own X
    // server); before the first registration only.
    void setKeyGrabs(X11KeyGrabs* grabs) { m_grabs = grabs; }
    // The session bus on which a Wayland session's desktop portal is asked
    // (its feature's start gives the application's). A shortcut that could
    // not be had for want of a bus (`unavailable`) is applied again over the
    // new one.
    void setSessionBus(std::optional<BusConnection> bus, PortalShortcuts::Deadlines deadlines = {});
    GlobalHotKey* hotKey() const { return m_hotKey.get(); }
    QuickSearchPanelController* panelController() const { return m_panelController.get(); }
    // Brings the main window forward, as the feature context does (nothing before start).
    void showMainWindow();

signals:
    void statusChanged();
    void isSuspendedChanged();

private:
    void setStatus(const HotKeyStatus& s);
    // Applies the stored shortcut and shows the notice when it is due.
    void applyAndNotice();
    void noticeIfDefaultUnavailable(const HotKeyStatus& status);
    // The held controller's application state, if any.
    AppState* appState() const;

    UserDefaults& m_defaults;
    HotKeyStatus m_status = HotKeyStatus::notRegistered();
    bool m_isSuspended = false;
    bool m_stopped = false;
    GlobalHotKey& ensureHotKey();

    QPointer<LibraryStore> m_library;
    QPointer<SearchController> m_search;
    QPointer<AppState> m_appState;
    std::function<void()> m_showMainWindow;
    bool m_started = false;
    X11KeyGrabs* m_grabs = nullptr;
    std::optional<BusConnection> m_bus;
    PortalShortcuts::Deadlines m_portalDeadlines;
    std::unique_ptr<GlobalHotKey> m_hotKey;
    std::unique_ptr<QuickSearchPanelController> m_panelController;
};
