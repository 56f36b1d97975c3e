#include "GlobalHotKey.h"

#include "features/quicksearch/HotKeyKeys.h"
#include "features/quicksearch/SystemHotKeys.h"
#include "platform/hotkey/X11KeyGrabs.h"

#include <QGuiApplication>

quint32 GlobalHotKey::s_nextID = 1;

GlobalHotKey::GlobalHotKey(std::function<void()> action, X11KeyGrabs* grabs, QObject* parent)
    : QObject(parent), m_id(s_nextID++), m_action(std::move(action)), m_grabs(grabs ? grabs : &X11KeyGrabs::shared())
{
    connect(m_grabs, &X11KeyGrabs::pressed, this, [this](quint32 id) {
        if (id == m_id && m_action)
            m_action();
    });
}

GlobalHotKey::~GlobalHotKey() { unregister(); }

bool GlobalHotKey::isRegistered() const { return m_grabs && m_grabs->isGrabbed(m_id); }

void GlobalHotKey::unregister()
{
    if (m_grabs)
        m_grabs->ungrab(m_id);
}

bool GlobalHotKey::sessionLacksGlobalShortcuts()
{
    // Keys grabbed through Xwayland arrive only while an X window has the
    // focus, which is not a global shortcut.
    if (QGuiApplication::platformName() == QLatin1String("wayland"))
        return true;
    return qgetenv("XDG_SESSION_TYPE") == "wayland" || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

HotKeyStatus GlobalHotKey::registerCombo(const HotKeyCombo& combo)
{
    unregister();
    if (!combo.isAcceptable())
        return HotKeyStatus::invalid(combo);
    if (!m_grabs)
        return HotKeyStatus::failed(combo, HotKeyStatus::noDisplayCode);
    // The process's own grabber follows the session; one handed in (a test's
    // X server) is used as it is.
    if (m_grabs == &X11KeyGrabs::shared() && sessionLacksGlobalShortcuts())
        return HotKeyStatus::unavailable(combo);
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
    if (const auto name = SystemHotKeys::conflict(combo))
        return HotKeyStatus::conflictsWithSystem(combo, *name);
    return HotKeyStatus::registered(combo);
}
