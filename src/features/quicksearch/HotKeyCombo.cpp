/*
 * Converts shortcuts between key events, the stored text and the displayed text. A key press
 * becomes a key code, a modifier mask and a label in fromKeyEvent(), which draws on label() and
 * carbonModifiers(); rawValue() and fromRawValue() carry the three through storage. Parsing checks
 * only the form, so whether a combination may serve as a shortcut is a separate question for
 * isAcceptable().
 */
#include "HotKeyCombo.h"

#include "features/quicksearch/HotKeyKeys.h"

#include <QHash>
#include <QKeyEvent>

namespace {

// Accepts ASCII digits only, so signs, spaces and empty text give none. The range is tested after
// each digit, which keeps the 64-bit sum from overflowing however long the text is: 4294967295
// passes, 4294967296 does not.
std::optional<quint32> decimal32(QStringView piece)
{
    if (piece.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (QChar c : piece) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + quint64(c.unicode() - '0');
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }
    return quint32(value);
}

} // namespace

HotKeyCombo HotKeyCombo::defaultCombo() { return {11, control | command, QStringLiteral("B")}; }

QString HotKeyCombo::rawValue() const
{
    // The label goes last and unescaped; a "|" inside it survives because the parser splits at the
    // first two bars only.
    return QString::number(keyCode) + QLatin1Char('|') + QString::number(modifiers) + QLatin1Char('|') + keyLabel;
}

std::optional<HotKeyCombo> HotKeyCombo::fromRawValue(QStringView raw)
{
    const qsizetype first = raw.indexOf(QLatin1Char('|'));
    if (first < 0)
        return std::nullopt;
    const qsizetype second = raw.indexOf(QLatin1Char('|'), first + 1);
    if (second < 0)
        return std::nullopt;
    const auto key = decimal32(raw.left(first));
    // In "11|4352|B" the bars are at 2 and 7, so this takes 4 characters from index 3, "4352", and
    // the label starts at index 8.
    const auto mods = decimal32(raw.mid(first + 1, second - first - 1));
    if (!key || !mods)
        return std::nullopt;
    return HotKeyCombo{*key, *mods, raw.mid(second + 1).toString()};
}

QString HotKeyCombo::displayString() const
{
    // The stored modifiers are grabbed as their Linux counterparts (command as
    // Ctrl, control as Super, option as Alt), so they are shown by those names.
    QString s;
    if (modifiers & control)
        s += QStringLiteral("Super+");
    if (modifiers & option)
        s += QStringLiteral("Alt+");
    if (modifiers & shift)
        s += QStringLiteral("Shift+");
    if (modifiers & command)
        s += QStringLiteral("Ctrl+");
    return s + keyLabel;
}

bool HotKeyCombo::isAcceptable() const
{
    // Shift alone is not enough: Shift+B is ordinary typing and would be taken from every
    // application. Function keys type no text, so they may stand alone.
    return (modifiers & (command | option | control)) != 0 || functionKeyCodes().contains(keyCode);
}

const QList<quint32>& HotKeyCombo::functionKeyList()
{
    // The order matters, since label() derives the F number from the index: code 96 is at index 4
    // and so becomes "F5".
    static const QList<quint32> codes = {122, 120, 99,  118, 96,  97,  98, 100, 101, 109,
                                         103, 111, 105, 107, 113, 106, 64, 79,  80,  90};
    return codes;
}

const QSet<quint32>& HotKeyCombo::functionKeyCodes()
{
    // Built from the list, so the two cannot disagree.
    static const QSet<quint32> codes(functionKeyList().cbegin(), functionKeyList().cend());
    return codes;
}

const QSet<quint32>& HotKeyCombo::modifierKeyCodes()
{
    static const QSet<quint32> codes = {55, 54, 56, 60, 58, 61, 59, 62, 57, 63};
    return codes;
}

quint32 HotKeyCombo::carbonModifiers(Qt::KeyboardModifiers m)
{
    quint32 bits = 0;
    if (m & Qt::ControlModifier)
        bits |= command;
    if (m & Qt::ShiftModifier)
        bits |= shift;
    if (m & Qt::AltModifier)
        bits |= option;
    if (m & Qt::MetaModifier)
        bits |= control;
    return bits;
}

QString HotKeyCombo::label(quint32 keyCode, const QString& characters)
{
    static const QHash<quint32, QString> namedKeys = {
        {49, QStringLiteral("Space")}, {36, QStringLiteral("Return")},   {76, QStringLiteral("Enter")},
        {48, QStringLiteral("Tab")},   {51, QStringLiteral("Delete")},   {117, QStringLiteral("Fwd Delete")},
        {53, QStringLiteral("Esc")},   {123, QStringLiteral("←")},       {124, QStringLiteral("→")},
        {126, QStringLiteral("↑")},    {125, QStringLiteral("↓")},       {115, QStringLiteral("Home Key")},
        {119, QStringLiteral("End")},  {116, QStringLiteral("Page Up")}, {121, QStringLiteral("Page Down")},
    };
    // Names come first because some of these keys type only whitespace: Space would trim to
    // nothing and end up as "Key 49".
    if (const auto it = namedKeys.constFind(keyCode); it != namedKeys.cend())
        return *it;
    if (const qsizetype n = functionKeyList().indexOf(keyCode); n >= 0)
        return QStringLiteral("F%1").arg(n + 1);
    const QString trimmed = characters.trimmed().toUpper();
    if (!trimmed.isEmpty())
        return trimmed;
    return QStringLiteral("Key %1").arg(keyCode);
}

std::optional<HotKeyCombo> HotKeyCombo::fromKeyEvent(const QKeyEvent& event)
{
    if (event.type() != QEvent::KeyPress)
        return std::nullopt;
    // The key's position: the X key code where there is one, else the key.
    std::optional<quint32> code;
    if (event.nativeScanCode() != 0)
        code = HotKeyKeys::fromXKeycode(event.nativeScanCode());
    // Also reached when the scan code has no known key code, not only when the event carries none.
    if (!code)
        code = HotKeyKeys::fromQtKey(event.key());
    if (!code || modifierKeyCodes().contains(*code))
        return std::nullopt;
    // The characters the key types without modifiers: the key's own text for
    // letters and digits (Ctrl turns them into control characters).
    QString characters;
    const int key = event.key();
    // Qt's key values in this range equal the ASCII codes, so the value converts directly. For
    // Ctrl+B the event text is the control character 0x02, while key() is 0x42, which gives "B".
    if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde)
        characters = QString(QChar(key));
    else
        characters = event.text();
    return HotKeyCombo{*code, carbonModifiers(event.modifiers()), label(*code, characters)};
}
