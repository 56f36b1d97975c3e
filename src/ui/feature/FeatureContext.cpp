/*
 * Makes a search session on the context's store, or null without one.
 */
#include "FeatureContext.h"

#include "core/library/LibraryStore.h"
#include "core/search/SearchSession.h"

SearchSession* FeatureContext::makeSearchSession(QObject* owner) const
{
    return store ? new SearchSession(*store, owner) : nullptr;
}
