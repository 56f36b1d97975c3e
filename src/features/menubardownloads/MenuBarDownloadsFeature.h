#pragma once

#include "ui/feature/Feature.h"

#include <QObject>
#include <QPointer>

#include <functional>

class LibraryStore;
class MenuBarDownloadsView;
class MenuBarVisibility;
class QSystemTrayIcon;
class UserDefaults;

// The tray icon and what it offers: present while "menuBar.enabled" is on and
// the desktop has a tray. A click opens the popover of the newest downloads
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
    // The popover, made on its first showing (null before).
    MenuBarDownloadsView* popover() const;
    // Opens the popover near `anchor` (the tray icon or the pointer).
    void showPopover(const QPoint& anchor);

    // The feature's self-check: prints what the popover would list with the
    // "menuBar.enabled" setting, and whether the list has its expected length.
    static bool selfCheck(LibraryStore& store, UserDefaults& defaults);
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
    QSystemTrayIcon* m_tray = nullptr;
    QPointer<MenuBarDownloadsView> m_popover;
    bool m_started = false;
};
