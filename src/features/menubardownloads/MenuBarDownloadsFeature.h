#pragma once

#include "ui/feature/Feature.h"

#include <QObject>
#include <QPointer>

#include <functional>

class MenuBarVisibility;
class QSystemTrayIcon;

// The tray icon and what it offers: present while "menuBar.enabled" is on and
// the desktop has a tray, with the features' tray entries, "Open Selvane" and
// "Quit Selvane"; a click brings the main window forward.
class MenuBarDownloadsFeature : public QObject, public Feature {
    Q_OBJECT
public:
    MenuBarDownloadsFeature();
    ~MenuBarDownloadsFeature() override;

    QString id() const override { return QStringLiteral("menubar-downloads"); }
    void start(const FeatureContext& context) override;

    MenuBarVisibility& visibility() const { return *m_visibility; }
    QSystemTrayIcon* trayIcon() const { return m_tray; }

private:
    void updateTray();

    MenuBarVisibility* m_visibility;
    std::function<void()> m_showMainWindow;
    QSystemTrayIcon* m_tray = nullptr;
    bool m_started = false;
};
