#include "HotKeyCombo.h"

namespace {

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

HotKeyCombo HotKeyCombo::defaultCombo()
{
    return {11, control | command, QStringLiteral("B")};
}

QString HotKeyCombo::rawValue() const
{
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
