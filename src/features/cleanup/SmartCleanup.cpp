#include "SmartCleanup.h"

SmartCleanup& SmartCleanup::shared()
{
    // Made once and never released: it lives as long as the process.
    static SmartCleanup* instance = new SmartCleanup;
    return *instance;
}

SmartCleanup::SmartCleanup() = default;

QCoro::Task<QList<CleanupSuggestion>> SmartCleanup::suggestions(LibraryStore* store)
{
    Q_UNUSED(store);
    co_return QList<CleanupSuggestion>{};
}
