#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// The appearance setting, stored under "appearance.theme".
enum class ThemeStyle { system, light, dark };

namespace ThemeStyles {
const QList<ThemeStyle>& allCases();
QString rawValue(ThemeStyle s);
// Exact, case-sensitive match of "system", "light" or "dark".
std::optional<ThemeStyle> fromRawValue(QStringView raw);
// How launch reads a stored text: "light", "dark", anything else is system.
ThemeStyle fromStored(const std::optional<QString>& stored);
inline const QString settingsKey = QStringLiteral("appearance.theme");
} // namespace ThemeStyles
