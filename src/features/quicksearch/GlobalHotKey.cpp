/*
 * Registers one shortcut through an X key grab or the desktop portal and runs the stored action
 * when it is pressed. registerCombo() drops the earlier registration, then picks the path: X gives
 * its final status in the return value, while the portal path returns a pending status and
 * portalFinished() later emits the outcome. The portal's combination and last status outlive
 * unregister(), so registering the same keys again can reuse the binding; m_portalActive alone
 * decides whether portal presses count. setSessionBus() has to come before the first registration
 * that needs the portal, or that registration is unavailable.
 */
#include "GlobalHotKey.h"

#include "features/quicksearch/HotKeyKeys.h"
#include "features/quicksearch/SystemHotKeys.h"
#include "platform/hotkey/X11KeyGrabs.h"

#include <QGuiApplication>

quint32 GlobalHotKey::s_nextID = 1;

GlobalHotKey::GlobalHotKey(std::function<void()> action, X11KeyGrabs* grabs, QObject* parent)
    : QObject(parent), m_id(s_nextID++), m_action(std::move(action)), m_grabs(grabs ? grabs : &X11KeyGrabs::shared())
{
    // The grabber may be shared, and its signal carries the id of whichever grab was pressed, so
    // each object filters for its own.
    connect(m_grabs, &X11KeyGrabs::pressed, this, [this](quint32 id) {
        if (id == m_id && m_action)
            m_action();
    });
}

GlobalHotKey::~GlobalHotKey() { unregister(); }

// Both values are handed to the portal object when it is first made. A later call does not change
// that object, though clearing the bus makes further portal registrations unavailable.
void GlobalHotKey::setSessionBus(std::optional<BusConnection> bus, PortalShortcuts::Deadlines deadlines)
{
    m_bus = std::move(bus);
    m_deadlines = deadlines;
}

QString GlobalHotKey::backendName(Backend b)
{
    switch (b) {
    case Backend::x11: return QStringLiteral("x11");
    case Backend::portal: return QStringLiteral("portal");
    case Backend::none: break;
    }
    return QStringLiteral("no backend");
}

bool GlobalHotKey::isRegistered() const
{
    // m_grabs is a QPointer and turns null if the grabber is destroyed first, hence the test here
    // and in unregister().
    if (m_grabs && m_grabs->isGrabbed(m_id))
        return true;
    // A pending portal request does not count as registered, nor does a binding whose presses are
    // being ignored.
    return m_portalActive && m_portalStatus && m_portalStatus->kind() == HotKeyStatus::Kind::registered;
}

void GlobalHotKey::unregister()
{
    if (m_grabs)
        m_grabs->ungrab(m_id);
    // The portal keeps the binding for the session; presses are ignored until
    // the next registration.
    m_portalActive = false;
}

bool GlobalHotKey::sessionLacksGlobalShortcuts()
{
    // Keys grabbed through Xwayland arrive only while an X window has the
    // focus, which is not a global shortcut.
    if (QGuiApplication::platformName() == QLatin1String("wayland"))
        return true;
    // The platform name alone is not enough: a program running on Qt's xcb plugin inside a Wayland
    // session reports "xcb", and these variables still reveal the session.
    return qgetenv("XDG_SESSION_TYPE") == "wayland" || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

HotKeyStatus GlobalHotKey::registerCombo(const HotKeyCombo& combo)
{
    // Released before any check, so a rejected combination leaves no shortcut active rather than
    // the previous one.
    unregister();
    if (!combo.isAcceptable())
        return HotKeyStatus::invalid(combo);
    if (!m_grabs) {
        m_backend = Backend::x11;
        return HotKeyStatus::failed(combo, HotKeyStatus::noDisplayCode);
    }
    // The process's own grabber follows the session; one handed in (a test's
    // X server) is used as it is.
    if (m_grabs == &X11KeyGrabs::shared() && sessionLacksGlobalShortcuts())
        return registerOnPortal(combo);
    m_backend = Backend::x11;
    const auto keycode = HotKeyKeys::xKeycode(combo.keyCode);
    if (!keycode)
        return HotKeyStatus::failed(combo, HotKeyStatus::noKeyCode);
    const auto result = m_grabs->grab(m_id, *keycode, HotKeyKeys::xModifiers(combo.modifiers));
    switch (result.outcome) {
    case X11KeyGrabs::Outcome::inUse: return HotKeyStatus::inUse(combo);
    case X11KeyGrabs::Outcome::noDisplay: return HotKeyStatus::failed(combo, HotKeyStatus::noDisplayCode);
    case X11KeyGrabs::Outcome::failed: return HotKeyStatus::failed(combo, result.code);
    case X11KeyGrabs::Outcome::grabbed: break;
    }
    // Checked only after the grab succeeded, and the grab is kept: the caller gets a conflict
    // status while isRegistered() is true and presses still run the action.
    if (const auto name = SystemHotKeys::conflict(combo))
        return HotKeyStatus::conflictsWithSystem(combo, *name);
    return HotKeyStatus::registered(combo);
}

HotKeyStatus GlobalHotKey::registerOnPortal(const HotKeyCombo& combo)
{
    if (!m_bus) {
        m_backend = Backend::none;
        return HotKeyStatus::unavailable(combo);
    }
    m_backend = Backend::portal;
    const QString trigger = HotKeyKeys::portalTrigger(combo.keyCode, combo.modifiers);
    if (trigger.isEmpty())
        return HotKeyStatus::failed(combo, HotKeyStatus::noKeyCode);
    // Made once and kept, so the signals are connected a single time and later combinations go
    // through the same portal object.
    if (!m_portal) {
        m_portal = std::make_unique<PortalShortcuts>(*m_bus, m_deadlines);
        connect(m_portal.get(), &PortalShortcuts::finished, this, &GlobalHotKey::portalFinished);
        connect(m_portal.get(), &PortalShortcuts::activated, this, [this](const QString& id) {
            if (m_portalActive && id == portalShortcutId() && m_action)
                m_action();
        });
        // While a request is pending its own answer settles the status, so a change reported
        // meanwhile is ignored. Otherwise the change is treated like a fresh answer: an empty
        // trigger becomes "in use", any other "registered" with the new keys.
        connect(m_portal.get(), &PortalShortcuts::triggerChanged, this, [this](const QString& id, const QString& t) {
            // The user changed the keys in the desktop's settings.
            if (id != portalShortcutId() || !m_portalCombo || !m_portalStatus
                || m_portalStatus->kind() == HotKeyStatus::Kind::pending)
                return;
            portalFinished(
                {t.isEmpty() ? PortalShortcuts::Outcome::noTrigger : PortalShortcuts::Outcome::bound, t, {}});
        });
    }
    // Set before the early return below, so that registering the same combination after
    // unregister() makes presses count again.
    m_portalActive = true;
    // The same combination again: the session's binding holds (or is still
    // being asked), and the portal is known to be missing for good.
    if (m_portalStatus && m_portalCombo == combo) {
        // The other kinds, such as a cancelled request or one without an answer, fall through and
        // ask the portal again.
        const auto kind = m_portalStatus->kind();
        if (kind == HotKeyStatus::Kind::registered || kind == HotKeyStatus::Kind::pending
            || kind == HotKeyStatus::Kind::unavailable) {
            // The backend was set to portal above; with no portal present it has to go back to
            // none.
            if (kind == HotKeyStatus::Kind::unavailable)
                m_backend = Backend::none;
            return *m_portalStatus;
        }
    }
    // Combination and pending status are stored before bind(), because portalFinished() builds its
    // status from the stored combination.
    m_portalCombo = combo;
    m_portalStatus = HotKeyStatus::pending(combo);
    m_portal->bind(portalShortcutId(), QStringLiteral("Quick Search"), trigger);
    return *m_portalStatus;
}

HotKeyStatus GlobalHotKey::portalStatus(const PortalShortcuts::Result& result) const
{
    const HotKeyCombo combo = m_portalCombo.value_or(HotKeyCombo::defaultCombo());
    switch (result.outcome) {
    case PortalShortcuts::Outcome::bound: return HotKeyStatus::registered(combo, result.trigger);
    case PortalShortcuts::Outcome::noTrigger: return HotKeyStatus::inUse(combo);
    case PortalShortcuts::Outcome::cancelled: return HotKeyStatus::failed(combo, HotKeyStatus::portalCancelledCode);
    case PortalShortcuts::Outcome::refused: return HotKeyStatus::failed(combo, HotKeyStatus::portalRefusedCode);
    case PortalShortcuts::Outcome::noPortal: return HotKeyStatus::unavailable(combo);
    case PortalShortcuts::Outcome::noAnswer: break;
    }
    return HotKeyStatus::failed(combo, HotKeyStatus::portalNoAnswerCode);
}

void GlobalHotKey::portalFinished(const PortalShortcuts::Result& result)
{
    // Stored even when inactive. If the user's answer arrives after unregister(), nothing is
    // emitted, but registering the same combination again returns this result instead of asking
    // twice.
    m_portalStatus = portalStatus(result);
    if (!m_portalActive)
        return;
    if (result.outcome == PortalShortcuts::Outcome::noPortal)
        m_backend = Backend::none;
    emit statusChanged(*m_portalStatus);
}
