#pragma once

#include "ui/feature/Feature.h"

#include <QObject>
#include <QPointer>

#include <functional>

class LibraryStore;
class MenuBarDownloadsView;
class MenuBarVisibility;
class QIcon;
class QSystemTrayIcon;
class TrayHostWatch;
class UserDefaults;

// The tray icon and what it offers: present while "menuBar.enabled" is on and
// the desktop has a tray host (followed on the session bus as it comes and
// goes, whatever the window does). A click opens the popover of the newest downloads
// (MenuBarDownloadsView); its menu holds the features' tray entries, "Open
// Selvane" and "Quit Selvane". The General settings hold its switch.
class MenuBarDownloadsFeature : public QObject, public Feature {
    Q_OBJECT
public:
    MenuBarDownloadsFeature();
    ~MenuBarDownloadsFeature() override;

    QString id() const override { return QStringLiteral("menubar-downloads"); }
    void start(const FeatureContext& context) override;
    // The tray switch of the General settings (MenuBarSwitch).
    QList<GeneralSettingsRow> generalSettingsRows() const override;
    QList<SelfCheck::FeatureCheck> selfChecks() const override;

    QSystemTrayIcon* trayIcon() const { return m_tray; }
    // Whether the icon is in the tray now.
    bool isTrayShown() const;
    // The tray's icon: the symbolic one that tray hosts recolour for light and
    // dark panels, from the icon theme, else (not installed: the build tree)
    // from the source folder.
    static QIcon symbolicIcon();
    // The popover, made on its first showing (null before).
    MenuBarDownloadsView* popover() const;
    // Opens the popover near `anchor` (the tray icon or the pointer).
    void showPopover(const QPoint& anchor);

    // The feature's self-check: prints what the popover would list with the
    // "menuBar.enabled" setting, and whether the list has its expected length;
    // with no download, that there was nothing to list.
    static SelfCheck::Outcome selfCheck(LibraryStore& store, UserDefaults& defaults);
    // A file name cut to `width` characters (never inside one) and padded with
    // spaces to that width.
    static QString paddedName(const QString& name, int width);

private:
    void updateTray();

    // Made with the first start: the feature is listed before the
    // application's settings can be read.
    MenuBarVisibility* m_visibility = nullptr;
    std::function<void()> m_showMainWindow;
    QPointer<LibraryStore> m_store;
    // Whether a tray host is there: followed on the session bus where there is
    // one, else asked of Qt at each update.
    bool trayHostAvailable() const;
    TrayHostWatch* m_trayWatch = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    QPointer<MenuBarDownloadsView> m_popover;
    bool m_started = false;
};
