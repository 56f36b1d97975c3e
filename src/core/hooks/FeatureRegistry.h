#pragma once

#include "core/hooks/CleanupProviding.h"
#include "core/hooks/DownloadSourceProviding.h"
#include "core/hooks/DuplicateFinding.h"
#include "core/hooks/MediaPlaying.h"
#include "core/hooks/QuickSearchControlling.h"
#include "core/hooks/TextIndexing.h"

// The one registry of the feature services, each held under its protocol.
//
// The services live in the features layer, above the core. The features layer
// installs the maker of the registry (`FeatureList::install()`) before
// anything asks for it; the first call of `shared()` then creates every
// service, in a fixed order, and installs the core hooks (CoreHooks) with the
// download-source vocabulary. Without an installed maker (a core-only program) every field is null.
class FeatureRegistry {
public:
    using Maker = FeatureRegistry* (*)();

    static FeatureRegistry& shared();
    static void setMaker(Maker maker);
    static bool exists();

    TextIndexing* const textIndex;
    DownloadSourceProviding* const downloadSources;
    DuplicateFinding* const duplicates;
    CleanupProviding* const cleanup;
    QuickSearchControlling* const quickSearch;
    MediaPlaying* const player;

    FeatureRegistry(TextIndexing* textIndex, DownloadSourceProviding* downloadSources, DuplicateFinding* duplicates,
                    CleanupProviding* cleanup, QuickSearchControlling* quickSearch, MediaPlaying* player)
        : textIndex(textIndex), downloadSources(downloadSources), duplicates(duplicates), cleanup(cleanup),
          quickSearch(quickSearch), player(player)
    {
    }
    FeatureRegistry(const FeatureRegistry&) = delete;
    FeatureRegistry& operator=(const FeatureRegistry&) = delete;
};
