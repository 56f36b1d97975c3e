#pragma once

#include "platform/sessionbus/BusConnection.h"

#include <QObject>

class QDBusServiceWatcher;

// Whether the desktop has a tray host for status icons: the StatusNotifier
// watcher (org.kde.StatusNotifierWatcher) on the session bus, with which
// panels and shell extensions take tray icons. It is followed for the
// object's life, so a panel that starts (or restarts) after the application
// is seen when it comes, and one that goes when it goes. Nothing waits: the
// first answer comes from one call with a deadline, later ones from the bus's
// name changes.
class TrayHostWatch : public QObject {
    Q_OBJECT
public:
    static constexpr const char* watcherService = "org.kde.StatusNotifierWatcher";

    explicit TrayHostWatch(const BusConnection& bus, QObject* parent = nullptr, int deadlineMs = 2000);
    ~TrayHostWatch() override;

    // Whether the watcher is on the bus (false until the bus has said so).
    bool isAvailable() const { return m_available; }

signals:
    void availableChanged(bool available);

private:
    void setAvailable(bool available);

    BusConnection m_bus;
    QDBusServiceWatcher* m_watcher = nullptr;
    bool m_available = false;
    // Set once a name change was seen: the first call's answer is then older.
    bool m_changeSeen = false;
};
