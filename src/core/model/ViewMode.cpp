/*
 * Lists the layouts and converts them to and from their text, with parsing built on the same words
 * that rawValue() writes.
 */
#include "ViewMode.h"

const QList<ViewMode>& ViewMode::allCases()
{
    static const QList<ViewMode> all{grid, list};
    return all;
}

std::optional<ViewMode> ViewMode::fromRawValue(QStringView raw)
{
    for (ViewMode m : allCases())
        if (raw == m.rawValue())
            return m;
    return std::nullopt;
}

QString ViewMode::rawValue() const { return m_value == list ? QStringLiteral("list") : QStringLiteral("grid"); }
