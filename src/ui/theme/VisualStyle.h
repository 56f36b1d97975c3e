#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <optional>

class UserDefaults;

// The two visual styles, stored under "appearance.visualStyle".
enum class VisualStyle { playful, minimal };
Q_DECLARE_METATYPE(VisualStyle)

namespace VisualStyles {
inline const QString settingsKey = QStringLiteral("appearance.visualStyle");

// In order: playful, minimal.
const QList<VisualStyle>& allCases();
// The case name: "playful" or "minimal".
QString rawValue(VisualStyle s);
// Exact, case-sensitive match of "playful" or "minimal"; anything else is no style.
std::optional<VisualStyle> fromRawValue(QStringView raw);
// The segment label ("Playful") and the caption under the picker's title.
QString label(VisualStyle s);
QString caption(VisualStyle s);

// How a stored value reads: exactly the text "minimal" is minimal; absent,
// another type or any other text is playful.
VisualStyle fromStored(const QVariant& stored);
// The style stored now in the given settings (read again at each call).
VisualStyle stored(const UserDefaults& defaults);
// The same, from the application's standard settings.
VisualStyle stored();
} // namespace VisualStyles
