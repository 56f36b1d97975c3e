/*
 * Builds the status values that carry an extra payload and turns a status into a sentence for the
 * user. Each factory here sets the kind and the combination through the private constructor and
 * then fills the one field its kind needs, which message reads back.
 */
#include "HotKeyStatus.h"

HotKeyStatus HotKeyStatus::conflictsWithSystem(const HotKeyCombo& c, const QString& systemName)
{
    HotKeyStatus s(Kind::conflictsWithSystem, c);
    s.m_systemName = systemName;
    return s;
}

HotKeyStatus HotKeyStatus::registered(const HotKeyCombo& c, const QString& trigger)
{
    HotKeyStatus s(Kind::registered, c);
    s.m_trigger = trigger;
    return s;
}

HotKeyStatus HotKeyStatus::failed(const HotKeyCombo& c, qint32 code)
{
    HotKeyStatus s(Kind::failed, c);
    s.m_code = code;
    return s;
}

QString HotKeyStatus::message() const
{
    // Empty for notRegistered and disabled, whose texts do not use it.
    const QString d = m_combo ? m_combo->displayString() : QString();
    switch (m_kind) {
    case Kind::registered:
        // The portal's own description of the keys goes first, since it may differ from the
        // combination asked for.
        return (m_trigger.isEmpty() ? d : m_trigger) + QStringLiteral(" opens Quick Search from any app.");
    case Kind::conflictsWithSystem:
        return d + QStringLiteral(" is already used by the desktop for “") + m_systemName
            + QStringLiteral("”. Pick another shortcut or turn that one off in the desktop’s keyboard settings.");
    case Kind::inUse: return d + QStringLiteral(" is already taken by another app. Pick a different shortcut.");
    case Kind::invalid: return d + QStringLiteral(" needs Ctrl, Alt or Super (only F-keys can be used alone).");
    case Kind::failed:
        return QStringLiteral("Couldn’t register ") + d + QStringLiteral(" (error ") + QString::number(m_code)
            + QStringLiteral(").");
    case Kind::notRegistered: return QStringLiteral("No shortcut set.");
    case Kind::disabled: return QStringLiteral("Quick Search shortcut is turned off.");
    case Kind::unavailable:
        return d + QStringLiteral(" can’t be used: this desktop gives apps no global shortcuts (Wayland).");
    case Kind::pending: return QStringLiteral("Waiting for the desktop to confirm ") + d + QStringLiteral("…");
    }
    // The switch has no default, so compilers can warn about a new kind without a text; a value
    // outside the enumeration gives an empty string.
    return {};
}
