/*
 * Translates stored key codes and modifier bits to and from X11, Qt and the desktop portal's
 * trigger text. The key lookups scan one constant table from the front and take the first row that
 * matches; the modifier functions test one bit at a time and ignore bits they do not know.
 * portalTrigger builds on qtKey and a second table of keysym names. Nothing here changes state, so
 * the functions can be called in any order.
 */
#include "HotKeyKeys.h"

#include "features/quicksearch/HotKeyCombo.h"
#include "platform/hotkey/X11KeyGrabs.h"

#include <Qt>

#include <array>

namespace {

// One row per key. The table's size is written out and matches its rows; a larger number would add
// zeroed rows, and fromXKeycode(8) would then wrongly find stored code 0.
struct Position {
    quint32 keyCode; // stored (position) code
    quint16 evdev;   // Linux input code of the same position
    // Qt::Key_unknown marks a position for which no Qt key is given. Such a row still serves the
    // two X key code lookups.
    int qtKey;       // what it types on a US layout
};

// clang-format off
constexpr std::array<Position, 109> positions = {{
    {0, 30, Qt::Key_A}, {1, 31, Qt::Key_S}, {2, 32, Qt::Key_D}, {3, 33, Qt::Key_F}, {4, 35, Qt::Key_H},
    {5, 34, Qt::Key_G}, {6, 44, Qt::Key_Z}, {7, 45, Qt::Key_X}, {8, 46, Qt::Key_C}, {9, 47, Qt::Key_V},
    {10, 86, Qt::Key_Less}, {11, 48, Qt::Key_B}, {12, 16, Qt::Key_Q}, {13, 17, Qt::Key_W}, {14, 18, Qt::Key_E},
    {15, 19, Qt::Key_R}, {16, 21, Qt::Key_Y}, {17, 20, Qt::Key_T}, {18, 2, Qt::Key_1}, {19, 3, Qt::Key_2},
    {20, 4, Qt::Key_3}, {21, 5, Qt::Key_4}, {22, 7, Qt::Key_6}, {23, 6, Qt::Key_5}, {24, 13, Qt::Key_Equal},
    {25, 10, Qt::Key_9}, {26, 8, Qt::Key_7}, {27, 12, Qt::Key_Minus}, {28, 9, Qt::Key_8}, {29, 11, Qt::Key_0},
    {30, 27, Qt::Key_BracketRight}, {31, 24, Qt::Key_O}, {32, 22, Qt::Key_U}, {33, 26, Qt::Key_BracketLeft},
    {34, 23, Qt::Key_I}, {35, 25, Qt::Key_P}, {36, 28, Qt::Key_Return}, {37, 38, Qt::Key_L}, {38, 36, Qt::Key_J},
    {39, 40, Qt::Key_Apostrophe}, {40, 37, Qt::Key_K}, {41, 39, Qt::Key_Semicolon}, {42, 43, Qt::Key_Backslash},
    {43, 51, Qt::Key_Comma}, {44, 53, Qt::Key_Slash}, {45, 49, Qt::Key_N}, {46, 50, Qt::Key_M},
    {47, 52, Qt::Key_Period}, {48, 15, Qt::Key_Tab}, {49, 57, Qt::Key_Space}, {50, 41, Qt::Key_QuoteLeft},
    {51, 14, Qt::Key_Backspace}, {53, 1, Qt::Key_Escape},
    // modifier keys: command is Ctrl, option Alt, control Super
    {54, 97, Qt::Key_unknown}, {55, 29, Qt::Key_Control}, {56, 42, Qt::Key_Shift}, {57, 58, Qt::Key_CapsLock},
    {58, 56, Qt::Key_Alt}, {59, 125, Qt::Key_Meta}, {60, 54, Qt::Key_unknown}, {61, 100, Qt::Key_AltGr},
    {62, 126, Qt::Key_unknown},
    {64, 187, Qt::Key_F17}, {65, 83, Qt::Key_unknown}, {67, 55, Qt::Key_Asterisk}, {69, 78, Qt::Key_Plus},
    {71, 69, Qt::Key_NumLock}, {75, 98, Qt::Key_unknown}, {76, 96, Qt::Key_Enter}, {78, 74, Qt::Key_unknown},
    {79, 188, Qt::Key_F18}, {80, 189, Qt::Key_F19}, {81, 117, Qt::Key_unknown}, {82, 82, Qt::Key_unknown},
    {83, 79, Qt::Key_unknown}, {84, 80, Qt::Key_unknown}, {85, 81, Qt::Key_unknown}, {86, 75, Qt::Key_unknown},
    {87, 76, Qt::Key_unknown}, {88, 77, Qt::Key_unknown}, {89, 71, Qt::Key_unknown}, {90, 190, Qt::Key_F20},
    {91, 72, Qt::Key_unknown}, {92, 73, Qt::Key_unknown},
    {96, 63, Qt::Key_F5}, {97, 64, Qt::Key_F6}, {98, 65, Qt::Key_F7}, {99, 61, Qt::Key_F3}, {100, 66, Qt::Key_F8},
    {101, 67, Qt::Key_F9}, {103, 87, Qt::Key_F11}, {105, 183, Qt::Key_F13}, {106, 186, Qt::Key_F16},
    {107, 184, Qt::Key_F14}, {109, 68, Qt::Key_F10}, {111, 88, Qt::Key_F12}, {113, 185, Qt::Key_F15},
    {115, 102, Qt::Key_Home}, {116, 104, Qt::Key_PageUp}, {117, 111, Qt::Key_Delete}, {118, 62, Qt::Key_F4},
    {119, 107, Qt::Key_End}, {120, 60, Qt::Key_F2}, {121, 109, Qt::Key_PageDown}, {122, 59, Qt::Key_F1},
    {123, 105, Qt::Key_Left}, {124, 106, Qt::Key_Right}, {125, 108, Qt::Key_Down}, {126, 103, Qt::Key_Up},
}};
// clang-format on

constexpr quint16 evdevToX = 8;

// The keysym names of the keys whose name is not the character they type.
struct KeysymName {
    int qtKey;
    const char* name;
};
// The size is written out here too: more rows than 28 do not compile, and fewer leave zeroed rows
// with a null name.
constexpr std::array<KeysymName, 28> keysymNames = {{
    {Qt::Key_Return, "Return"},
    {Qt::Key_Enter, "KP_Enter"},
    {Qt::Key_Tab, "Tab"},
    {Qt::Key_Space, "space"},
    {Qt::Key_Backspace, "BackSpace"},
    {Qt::Key_Delete, "Delete"},
    {Qt::Key_Escape, "Escape"},
    {Qt::Key_Home, "Home"},
    {Qt::Key_End, "End"},
    {Qt::Key_PageUp, "Page_Up"},
    {Qt::Key_PageDown, "Page_Down"},
    {Qt::Key_Left, "Left"},
    {Qt::Key_Right, "Right"},
    {Qt::Key_Up, "Up"},
    {Qt::Key_Down, "Down"},
    {Qt::Key_Minus, "minus"},
    {Qt::Key_Equal, "equal"},
    {Qt::Key_BracketLeft, "bracketleft"},
    {Qt::Key_BracketRight, "bracketright"},
    {Qt::Key_Apostrophe, "apostrophe"},
    {Qt::Key_Semicolon, "semicolon"},
    {Qt::Key_Backslash, "backslash"},
    {Qt::Key_Comma, "comma"},
    {Qt::Key_Period, "period"},
    {Qt::Key_Slash, "slash"},
    {Qt::Key_QuoteLeft, "grave"},
    {Qt::Key_Less, "less"},
    {Qt::Key_Asterisk, "KP_Multiply"},
}};

} // namespace

// Adds the offset to the evdev code of the matching row: stored code 0 has evdev code 30 and gives
// X key code 38. The largest evdev code in the table is 190, which gives 198, so the cast to
// quint8 loses nothing. A row with an evdev code above 247 would wrap.
std::optional<quint8> HotKeyKeys::xKeycode(quint32 keyCode)
{
    for (const Position& p : positions) {
        if (p.keyCode == keyCode)
            return quint8(p.evdev + evdevToX);
    }
    // Reached for numbers the table leaves out, such as 52 or 63, and for those above 126.
    return std::nullopt;
}

// The reverse of xKeycode: 38 matches the row with evdev code 30 and gives 0. Zero is thus a real
// result, so callers must test the optional itself and not its value.
std::optional<quint32> HotKeyKeys::fromXKeycode(quint32 xKeycode)
{
    for (const Position& p : positions) {
        // Compared at full width, so an input above 255 finds no row instead of matching a
        // truncated sum.
        if (quint32(p.evdev + evdevToX) == xKeycode)
            return p.keyCode;
    }
    return std::nullopt;
}

// Finds the position that types the key on a US layout: Qt::Key_B gives 11. On another layout that
// may not be the key that was pressed. Shifted symbols without a row, such as Qt::Key_Exclam, give
// none.
std::optional<quint32> HotKeyKeys::fromQtKey(int qtKey)
{
    // Many rows hold Qt::Key_unknown. Without this test the first of them, stored code 54, would
    // be the answer for every unknown key.
    if (qtKey == Qt::Key_unknown)
        return std::nullopt;
    // Qt reports Shift+Tab as Key_Backtab, which has no row. It is the same physical key as Tab,
    // so it becomes code 48.
    if (qtKey == Qt::Key_Backtab)
        qtKey = Qt::Key_Tab;
    for (const Position& p : positions) {
        if (p.qtKey == qtKey)
            return p.keyCode;
    }
    return std::nullopt;
}

// Only these four masks can appear in the result, so the state of the lock keys is never part of
// it.
quint16 HotKeyKeys::xModifiers(quint32 modifiers)
{
    quint16 x = 0;
    if (modifiers & HotKeyCombo::command)
        x |= X11KeyGrabs::controlMask;
    if (modifiers & HotKeyCombo::control)
        x |= X11KeyGrabs::mod4Mask;
    if (modifiers & HotKeyCombo::option)
        x |= X11KeyGrabs::mod1Mask;
    if (modifiers & HotKeyCombo::shift)
        x |= X11KeyGrabs::shiftMask;
    return x;
}

// Must be changed together with xModifiers, or a combination would not survive the way to X and
// back.
quint32 HotKeyKeys::fromXModifiers(quint16 x)
{
    quint32 m = 0;
    if (x & X11KeyGrabs::controlMask)
        m |= HotKeyCombo::command;
    if (x & X11KeyGrabs::mod4Mask)
        m |= HotKeyCombo::control;
    if (x & X11KeyGrabs::mod1Mask)
        m |= HotKeyCombo::option;
    if (x & X11KeyGrabs::shiftMask)
        m |= HotKeyCombo::shift;
    return m;
}

// Gives Qt::Key_unknown both for a code without a row, such as 52, and for a row that stores it,
// such as 54; callers cannot tell the two apart.
int HotKeyKeys::qtKey(quint32 keyCode)
{
    for (const Position& p : positions) {
        if (p.keyCode == keyCode)
            return p.qtKey;
    }
    return Qt::Key_unknown;
}

// On Linux Qt reports the Super key as MetaModifier, so the stored control bit becomes Meta and
// the command bit becomes Control.
Qt::KeyboardModifiers HotKeyKeys::qtModifiers(quint32 modifiers)
{
    Qt::KeyboardModifiers m;
    if (modifiers & HotKeyCombo::command)
        m |= Qt::ControlModifier;
    if (modifiers & HotKeyCombo::control)
        m |= Qt::MetaModifier;
    if (modifiers & HotKeyCombo::option)
        m |= Qt::AltModifier;
    if (modifiers & HotKeyCombo::shift)
        m |= Qt::ShiftModifier;
    return m;
}

// Names the key first and then puts the modifiers in front: code 96 is Qt::Key_F5, so with option
// and shift the result is "ALT+SHIFT+F5".
QString HotKeyKeys::portalTrigger(quint32 keyCode, quint32 modifiers)
{
    const int key = qtKey(keyCode);
    QString name;
    // Qt numbers letters, digits and F-keys consecutively, so the distance from the first one
    // gives the name: Key_C is 2 past Key_A and becomes "c", Key_F5 is 4 past Key_F1 and becomes
    // "F5".
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        name = QChar(u'a' + (key - Qt::Key_A));
    else if (key >= Qt::Key_0 && key <= Qt::Key_9)
        name = QChar(u'0' + (key - Qt::Key_0));
    else if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        name = QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1);
    else if (key == Qt::Key_Plus)
        name = QStringLiteral("KP_Add");
    // No key in this table is covered by the branches above and none is listed twice, so the scan
    // never replaces a name already found.
    for (const KeysymName& k : keysymNames) {
        if (k.qtKey == key)
            name = QString::fromLatin1(k.name);
    }
    // Modifier keys, Num Lock and unknown keys have no name. Returning here keeps out a trigger
    // that ends in a plus sign.
    if (name.isEmpty())
        return {};
    QString trigger;
    if (modifiers & HotKeyCombo::command)
        trigger += QStringLiteral("CTRL+");
    if (modifiers & HotKeyCombo::option)
        trigger += QStringLiteral("ALT+");
    if (modifiers & HotKeyCombo::shift)
        trigger += QStringLiteral("SHIFT+");
    if (modifiers & HotKeyCombo::control)
        trigger += QStringLiteral("LOGO+");
    return trigger + name;
}
