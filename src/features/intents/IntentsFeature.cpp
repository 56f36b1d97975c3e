#include "IntentsFeature.h"

#include "core/hooks/FeatureContext.h"
#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/search/SearchController.h"

namespace {
QPointer<SearchController> g_search;
std::optional<QString> g_pendingSearch;
} // namespace

void IntentsFeature::register_(SearchController* search)
{
    g_search = search;
    if (g_pendingSearch && g_search) {
        const QString phrase = *g_pendingSearch;
        g_pendingSearch.reset();
        g_search->runSearch(phrase);
    }
}

void IntentsFeature::setPendingSearch(const std::optional<QString>& phrase) { g_pendingSearch = phrase; }

std::optional<QString> IntentsFeature::pendingSearch() { return g_pendingSearch; }

void IntentsFeature::runSearch(const QString& phrase)
{
    if (g_search)
        g_search->runSearch(phrase);
    else
        g_pendingSearch = phrase;
}

SearchController* IntentsFeature::search() { return g_search.data(); }

LibraryStore* IntentsFeature::library() { return g_search ? &g_search->store() : nullptr; }

AppState* IntentsFeature::appState() { return g_search ? &g_search->appState() : nullptr; }

void IntentsFeature::start(const FeatureContext& context) { register_(context.windowSearch); }
