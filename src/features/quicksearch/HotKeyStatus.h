#pragma once

#include "features/quicksearch/HotKeyCombo.h"

#include <QMetaType>
#include <QString>

#include <optional>

// The outcome of trying to make a combination the active global shortcut.
class HotKeyStatus {
public:
    enum class Kind {
        registered,
        conflictsWithSystem,
        inUse,
        invalid,
        failed,
        notRegistered,
        disabled,
        unavailable,
        pending
    };

    static HotKeyStatus registered(const HotKeyCombo& c) { return HotKeyStatus(Kind::registered, c); }
    // Registered through the desktop portal, which describes the keys it
    // finally assigned as `trigger` (it may differ from the combination asked for).
    static HotKeyStatus registered(const HotKeyCombo& c, const QString& trigger);
    // Registered, but the desktop itself uses the combination (`systemName` names its shortcut).
    static HotKeyStatus conflictsWithSystem(const HotKeyCombo& c, const QString& systemName);
    static HotKeyStatus inUse(const HotKeyCombo& c) { return HotKeyStatus(Kind::inUse, c); }
    static HotKeyStatus invalid(const HotKeyCombo& c) { return HotKeyStatus(Kind::invalid, c); }
    static HotKeyStatus failed(const HotKeyCombo& c, qint32 code);
    static HotKeyStatus notRegistered() { return HotKeyStatus(Kind::notRegistered, std::nullopt); }
    static HotKeyStatus disabled() { return HotKeyStatus(Kind::disabled, std::nullopt); }
    // The desktop gives applications no global shortcuts (a Wayland session).
    static HotKeyStatus unavailable(const HotKeyCombo& c) { return HotKeyStatus(Kind::unavailable, c); }
    // Asked of the desktop portal, which has not answered yet.
    static HotKeyStatus pending(const HotKeyCombo& c) { return HotKeyStatus(Kind::pending, c); }

    // Codes of `failed` that are not X error codes.
    static constexpr qint32 noDisplayCode = -1;       // no X server to grab the key on
    static constexpr qint32 noKeyCode = -2;           // the key has no place on a Linux keyboard
    static constexpr qint32 portalNoAnswerCode = -3;  // the desktop portal did not answer in time
    static constexpr qint32 portalCancelledCode = -4; // the user turned the desktop's request down
    static constexpr qint32 portalRefusedCode = -5;   // the desktop portal refused the shortcut

    Kind kind() const { return m_kind; }
    // The combination, for every case but `notRegistered` and `disabled`.
    const std::optional<HotKeyCombo>& combo() const { return m_combo; }
    const QString& systemName() const { return m_systemName; }
    // The keys the desktop portal assigned (`registered` through the portal only).
    const QString& trigger() const { return m_trigger; }
    qint32 code() const { return m_code; }

    // The status line the settings and the self-check show.
    QString message() const;

    // Same case and same payloads.
    bool operator==(const HotKeyStatus& o) const
    {
        return m_kind == o.m_kind && m_combo == o.m_combo && m_systemName == o.m_systemName && m_code == o.m_code
            && m_trigger == o.m_trigger;
    }
    bool operator!=(const HotKeyStatus& o) const { return !(*this == o); }

private:
    HotKeyStatus(Kind k, std::optional<HotKeyCombo> c) : m_kind(k), m_combo(std::move(c)) {}

    Kind m_kind;
    std::optional<HotKeyCombo> m_combo;
    QString m_systemName;
    QString m_trigger;
    qint32 m_code = 0;
};

Q_DECLARE_METATYPE(HotKeyStatus)
