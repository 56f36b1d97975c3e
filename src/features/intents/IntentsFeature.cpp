#include "IntentsFeature.h"

#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"

namespace {
QPointer<LibraryStore> g_library;
QPointer<AppState> g_appState;
std::optional<QString> g_pendingSearch;
} // namespace

void IntentsFeature::register_(LibraryStore* library, AppState* appState)
{
    g_library = library;
    g_appState = appState;
    if (g_pendingSearch && g_appState) {
        const QString phrase = *g_pendingSearch;
        g_pendingSearch.reset();
        g_appState->runSearch(phrase);
    }
}

void IntentsFeature::setPendingSearch(const std::optional<QString>& phrase) { g_pendingSearch = phrase; }

std::optional<QString> IntentsFeature::pendingSearch() { return g_pendingSearch; }

LibraryStore* IntentsFeature::library() { return g_library.data(); }

AppState* IntentsFeature::appState() { return g_appState.data(); }
