/*
 * Maps the appearance choices to their stored words and back. The strict reader reports an unknown
 * word as nothing, while the launch reader falls back to the system style.
 */
#include "ThemeStyle.h"

namespace ThemeStyles {

const QList<ThemeStyle>& allCases()
{
    static const QList<ThemeStyle> all{ThemeStyle::system, ThemeStyle::light, ThemeStyle::dark};
    return all;
}

QString rawValue(ThemeStyle s)
{
    switch (s) {
    case ThemeStyle::system: return QStringLiteral("system");
    case ThemeStyle::light: return QStringLiteral("light");
    case ThemeStyle::dark: return QStringLiteral("dark");
    }
    return QStringLiteral("system");
}

std::optional<ThemeStyle> fromRawValue(QStringView raw)
{
    // Matches against rawValue(), so a style must be in allCases() to be readable here.
    for (ThemeStyle s : allCases())
        if (raw == rawValue(s))
            return s;
    return std::nullopt;
}

ThemeStyle fromStored(const std::optional<QString>& stored)
{
    // An absent value equals neither word and so ends up as system.
    if (stored == QStringLiteral("light"))
        return ThemeStyle::light;
    if (stored == QStringLiteral("dark"))
        return ThemeStyle::dark;
    return ThemeStyle::system;
}

} // namespace ThemeStyles
