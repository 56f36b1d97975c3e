/*
 * Trims metadata text, turning null, empty or whitespace-only input into nullopt.
 */
#include "TrackMetadata.h"

std::optional<QString> TrackMetadata::trimmed(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    return t;
}
