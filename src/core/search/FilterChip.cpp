/*
 * Builds the labelled chips that show which facets of a search filter are set, and converts a
 * chip's kind to and from its raw string through one shared table.
 */
#include "FilterChip.h"

#include "core/search/SearchFilter.h"

#include <QHash>

namespace {

// Indexed by the integer value of Kind, so the order must follow the enum's declaration; a new
// kind needs its string at the matching position.
const char* const kKindRaw[] = {"text", "kind", "date", "size", "source", "folder"};

} // namespace

QString FilterChip::rawValue(Kind k) { return QLatin1String(kKindRaw[int(k)]); }

std::optional<FilterChip::Kind> FilterChip::kindFromRawValue(QStringView raw)
{
    for (int i = 0; i < int(std::size(kKindRaw)); ++i)
        if (raw == QLatin1String(kKindRaw[i]))
            return Kind(i);
    return std::nullopt;
}

size_t qHash(const FilterChip& c, size_t seed) { return qHashMulti(seed, FilterChip::rawValue(c.kind), c.label); }

// One chip per set facet, kind first and text last; worked out afresh on each call.
QList<FilterChip> SearchFilter::chips() const
{
    QList<FilterChip> out;
    // A category takes precedence over the extension list: a filter with a category and the
    // extension pdf shows its kindLabel, or else the category's title.
    if (category)
        out.append({FilterChip::Kind::kind, kindLabel ? *kindLabel : category->title()});
    else if (!extensions.isEmpty())
        out.append({FilterChip::Kind::kind, kindLabel ? *kindLabel : extensions.join(QStringLiteral(", ")).toUpper()});
    if (date)
        out.append({FilterChip::Kind::date, date->label()});
    if (size)
        out.append({FilterChip::Kind::size, size->label()});
    if (source)
        out.append({FilterChip::Kind::source, QStringLiteral("From ") + SearchFilter::sourceDisplayName(*source)});
    if (folder)
        out.append({FilterChip::Kind::folder, QStringLiteral("In ") + folder->label()});
    if (!text.isEmpty())
        out.append({FilterChip::Kind::text, QStringLiteral("\u201C") + text + QStringLiteral("\u201D")});
    return out;
}
