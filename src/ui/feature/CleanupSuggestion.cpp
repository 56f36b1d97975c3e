#include "CleanupSuggestion.h"

size_t qHash(const CleanupSuggestion& s, size_t seed)
{
    // The fields in order; the files as count then each file.
    seed = qHashMulti(seed, s.id, s.title, s.detail, s.symbol, s.items.size());
    for (const FileItem& item : s.items)
        seed = qHashMulti(seed, item);
    return seed;
}
