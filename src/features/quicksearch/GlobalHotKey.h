#pragma once

#include "features/quicksearch/HotKeyCombo.h"
#include "features/quicksearch/HotKeyStatus.h"
#include "platform/hotkey/PortalShortcuts.h"
#include "platform/sessionbus/BusConnection.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class X11KeyGrabs;

// One system-wide shortcut: registers a combination, reports the outcome as a
// status, and runs its action on the main thread each time the shortcut is
// pressed, whichever application is in front. Two ways to get one:
//  - on an X server, a key grab (X11KeyGrabs); the outcome is known at once;
//  - in a Wayland session, the desktop portal's GlobalShortcuts, when the
//    session bus is known and the portal offers it: one portal session for
//    this object's life, the combination handed over as the preferred trigger.
//    The desktop answers later (perhaps after asking the user), so the status
//    is first `pending` and `statusChanged` tells the final one.
// Presses find their owner by id (X) or by the portal session, and the
// destructor releases the grab and the session, so no press ever reaches a
// released object.
class GlobalHotKey : public QObject {
    Q_OBJECT
public:
    enum class Backend { none, x11, portal };

    // `grabs` defaults to the process's grabber on $DISPLAY.
    explicit GlobalHotKey(std::function<void()> action, X11KeyGrabs* grabs = nullptr, QObject* parent = nullptr);
    ~GlobalHotKey() override;

    // The session bus on which the desktop portal is asked (Wayland sessions
    // only); used from the first registration that needs the portal on.
    // `deadlines` are the portal's.
    void setSessionBus(std::optional<BusConnection> bus, PortalShortcuts::Deadlines deadlines = {});

    quint32 id() const { return m_id; }
    bool isRegistered() const;
    // What the last registration went through: "x11", "portal", or "no backend"
    // when nothing could take it.
    Backend backend() const { return m_backend; }
    static QString backendName(Backend b);
    // The id of the shortcut at the portal.
    static QString portalShortcutId() { return QStringLiteral("quick-search"); }

    // Makes `combo` this object's shortcut, replacing any earlier one (which is
    // released first, also when the new one turns out unusable).
    HotKeyStatus registerCombo(const HotKeyCombo& combo);
    void unregister();

    // Whether this session gives applications no global shortcuts (Wayland).
    static bool sessionLacksGlobalShortcuts();

signals:
    // The portal answered a registration that is still the current one.
    void statusChanged(const HotKeyStatus& status);

private:
    HotKeyStatus registerOnPortal(const HotKeyCombo& combo);
    void portalFinished(const PortalShortcuts::Result& result);
    HotKeyStatus portalStatus(const PortalShortcuts::Result& result) const;

    static quint32 s_nextID;
    quint32 m_id;
    std::function<void()> m_action;
    QPointer<X11KeyGrabs> m_grabs;
    Backend m_backend = Backend::none;

    std::optional<BusConnection> m_bus;
    PortalShortcuts::Deadlines m_deadlines;
    std::unique_ptr<PortalShortcuts> m_portal;
    // The combination asked of the portal, and whether presses count (false
    // once unregistered: the portal keeps the binding).
    std::optional<HotKeyCombo> m_portalCombo;
    bool m_portalActive = false;
    // The last answer for m_portalTrigger; pending while it is asked.
    std::optional<HotKeyStatus> m_portalStatus;
};
