#pragma once

#include <QMetaType>
#include <QString>
#include <QStringView>

#include <QSet>

#include <optional>

class QKeyEvent;

// The one system-wide shortcut that opens quick search: a key code, a modifier
// mask and a label for display. Stored as "keyCode|modifiers|label".
struct HotKeyCombo {
    // Modifier bits of the stored form.
    static constexpr quint32 command = 0x100;
    static constexpr quint32 shift = 0x200;
    static constexpr quint32 option = 0x800;
    static constexpr quint32 control = 0x1000;

    quint32 keyCode = 0;
    quint32 modifiers = 0;
    QString keyLabel;

    // Control-command-B: "11|4352|B".
    static HotKeyCombo defaultCombo();

    // The stored form: key code and modifier mask in decimal and the label, joined by "|".
    QString rawValue() const;
    // Parses the stored form: two decimal numbers that fit 32 bits, then the rest
    // of the text (which may hold "|" or be empty) as the label.
    static std::optional<HotKeyCombo> fromRawValue(QStringView raw);

    // The modifiers as set, in the order control, option, shift, command, each
    // by the name of the key it is grabbed as and followed by "+", then the label:
    // "Super+Ctrl+B", "Super+Space", "F5".
    QString displayString() const;

    // Modifiers include command, option or control, or the key is a function key.
    bool isAcceptable() const;

    // The codes of F1 to F20, in that order.
    static const QList<quint32>& functionKeyList();
    static const QSet<quint32>& functionKeyCodes();
    // Keys that are modifiers by themselves (shift, control, ..., caps lock).
    static const QSet<quint32>& modifierKeyCodes();

    // The stored modifier bits of the keyboard modifiers: Ctrl is command, Super
    // (Meta) control, Alt option, Shift shift; every other flag is dropped.
    static quint32 carbonModifiers(Qt::KeyboardModifiers modifiers);
    // A key's label: its name (named keys, F1 to F20), else the characters
    // trimmed and upper-cased, else "Key " and the code.
    static QString label(quint32 keyCode, const QString& characters);
    // The combination of a key press; none for other events, for a modifier key
    // alone and for a key without a known position.
    static std::optional<HotKeyCombo> fromKeyEvent(const QKeyEvent& event);

    bool operator==(const HotKeyCombo& o) const
    {
        return keyCode == o.keyCode && modifiers == o.modifiers && keyLabel == o.keyLabel;
    }
    bool operator!=(const HotKeyCombo& o) const { return !(*this == o); }
};

inline size_t qHash(const HotKeyCombo& c, size_t seed = 0) { return qHash(c.rawValue(), seed); }

Q_DECLARE_METATYPE(HotKeyCombo)
