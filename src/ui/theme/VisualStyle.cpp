/*
 * Maps the visual styles to their stored names and their texts, and reads a stored setting back as
 * a style. There are two ways back: fromRawValue() reports text it doesn't know, while
 * fromStored() always ends in a style.
 */
#include "VisualStyle.h"

#include "platform/defaults/UserDefaults.h"

namespace VisualStyles {

const QList<VisualStyle>& allCases()
{
    static const QList<VisualStyle> cases{VisualStyle::playful, VisualStyle::minimal};
    return cases;
}

QString rawValue(VisualStyle s)
{
    return s == VisualStyle::minimal ? QStringLiteral("minimal") : QStringLiteral("playful");
}

std::optional<VisualStyle> fromRawValue(QStringView raw)
{
    // Compares with what rawValue() writes, so each name it gives reads back as the same style.
    for (VisualStyle s : allCases())
        if (raw == rawValue(s))
            return s;
    return std::nullopt;
}

QString label(VisualStyle s)
{
    return s == VisualStyle::minimal ? QStringLiteral("Minimal") : QStringLiteral("Playful");
}

QString caption(VisualStyle s)
{
    return s == VisualStyle::minimal ? QStringLiteral("Monochrome, flat and compact.")
                                     : QStringLiteral("Colorful, rounded and roomy.");
}

VisualStyle fromStored(const QVariant& stored)
{
    // Checked before toString(), which would also convert other types: a byte array holding
    // "minimal" reads as playful.
    if (stored.typeId() != QMetaType::QString)
        return VisualStyle::playful;
    return stored.toString() == QLatin1String("minimal") ? VisualStyle::minimal : VisualStyle::playful;
}

VisualStyle stored(const UserDefaults& defaults) { return fromStored(defaults.value(settingsKey)); }

VisualStyle stored() { return stored(UserDefaults::standard()); }

} // namespace VisualStyles
