#pragma once

#include <QString>
#include <Qt>
#include <QtGlobal>

#include <optional>

// Where a stored key code is on a Linux keyboard. The stored code names a key
// by its position (the same on every layout); the table maps it to the X key
// code of that position (evdev code + 8, the numbering of every current X
// server) and to the Qt key it types on a US layout, and back. Modifiers map
// as they are shown: command is Ctrl, control is Super, option is Alt.
class HotKeyKeys {
public:
    HotKeyKeys() = delete;

    static std::optional<quint8> xKeycode(quint32 keyCode);
    static std::optional<quint32> fromXKeycode(quint32 xKeycode);
    // For key events without a native scan code (no X server underneath).
    static std::optional<quint32> fromQtKey(int qtKey);

    // The Qt key of a stored code on a US layout (Qt::Key_unknown when none),
    // and the Qt modifiers of stored modifier bits.
    static int qtKey(quint32 keyCode);
    static Qt::KeyboardModifiers qtModifiers(quint32 modifiers);

    // A combination in the desktop portal's trigger form: the modifiers as
    // CTRL, ALT, SHIFT and LOGO (in that order) and the key by its keysym name,
    // joined by "+" ("CTRL+LOGO+b" for the default). Empty for a key that has
    // no keysym name here (a modifier key by itself).
    static QString portalTrigger(quint32 keyCode, quint32 modifiers);

    // Stored modifier bits to X modifier bits and back (other bits are dropped).
    static quint16 xModifiers(quint32 modifiers);
    static quint32 fromXModifiers(quint16 xModifiers);
};
