#include "DuplicateGroup.h"

QString DuplicateGroup::rawValue(Kind k)
{
    return k == Kind::similar ? QStringLiteral("similar") : QStringLiteral("exact");
}

std::optional<DuplicateGroup::Kind> DuplicateGroup::kindFromRawValue(QStringView raw)
{
    if (raw == QLatin1String("exact"))
        return Kind::exact;
    if (raw == QLatin1String("similar"))
        return Kind::similar;
    return std::nullopt;
}

size_t qHash(const DuplicateGroup& g, size_t seed)
{
    // The fields in order; the kind by its raw value, the files as count then each file.
    seed = qHashMulti(seed, g.id, DuplicateGroup::rawValue(g.kind), g.items.size());
    for (const FileItem& item : g.items)
        seed = qHashMulti(seed, item);
    return seed;
}
