#include "ui/feature/FeatureList.h"

#include "core/hooks/CoreHooks.h"
#include "core/hooks/FeatureRegistry.h"
#include "features/cleanup/CleanUpFeature.h"
#include "features/cleanup/SmartCleanup.h"
#include "features/downloadsources/DownloadSourcesFeature.h"
#include "features/downloadsources/SmartDownloadSources.h"
#include "features/duplicates/DuplicateFinder.h"
#include "features/duplicates/DuplicatesFeature.h"
#include "features/intents/IntentsFeature.h"
#include "features/menubardownloads/MenuBarDownloadsFeature.h"
#include "features/player/PlayerFeature.h"
#include "features/player/PlayerService.h"
#include "features/quicksearch/QuickSearchFeature.h"
#include "features/quicksearch/QuickSearchService.h"
#include "features/search/SearchFeature.h"
#include "features/textindex/OCRTextIndex.h"
#include "features/textindex/TextIndexFeature.h"
#include "ui/feature/FeatureCatalog.h"

namespace {
FeatureRegistry* makeRegistry()
{
    // The order of creation is part of start-up: the text index first, then the
    // download sources (which lend their vocabulary to search: the core hooks
    // are installed here, once), the duplicate finder and the remaining
    // services. Nothing is started here: each feature starts with the
    // application's context (FeatureCatalog::startAll). The entry point makes
    // them right after the application object (FeatureRegistry::shared).
    TextIndexing* textIndex = &OCRTextIndex::shared();
    DownloadSourceProviding* downloadSources = &DownloadSourcesFeature::makeService();
    CoreHooks hooks;
    DownloadSourcesFeature::lendVocabulary(hooks);
    CoreHooks::install(std::move(hooks));
    DuplicateFinding* duplicates = &DuplicateFinder::shared();
    CleanupProviding* cleanup = &SmartCleanup::shared();
    QuickSearchControlling* quickSearch = &QuickSearchService::shared();
    MediaPlaying* player = &PlayerService::shared();
    return new FeatureRegistry(textIndex, downloadSources, duplicates, cleanup, quickSearch, player);
}
} // namespace

namespace FeatureList {

void install()
{
    static const bool installed = [] {
        FeatureRegistry::setMaker(&makeRegistry);
        // The features, one line each, in the order of the sidebar's tools
        // (Duplicates, Clean Up, Sources); the self-check records carry their
        // own order.
        FeatureCatalog::add(std::make_shared<TextIndexFeature>());
        FeatureCatalog::add(std::make_shared<DuplicatesFeature>());
        FeatureCatalog::add(std::make_shared<QuickSearchFeature>());
        FeatureCatalog::add(std::make_shared<IntentsFeature>());
        FeatureCatalog::add(std::make_shared<CleanUpFeature>());
        FeatureCatalog::add(std::make_shared<DownloadSourcesFeature>());
        FeatureCatalog::add(std::make_shared<MenuBarDownloadsFeature>());
        FeatureCatalog::add(std::make_shared<PlayerFeature>());
        FeatureCatalog::add(std::make_shared<SearchFeature>());
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace FeatureList
