#include "FeatureServices.h"

#include "core/hooks/CoreHooks.h"
#include "core/hooks/FeatureRegistry.h"
#include "features/cleanup/AutoCleanup.h"
#include "features/cleanup/SmartCleanup.h"
#include "features/downloadsources/DownloadSourcesFeature.h"
#include "features/downloadsources/SmartDownloadSources.h"
#include "features/duplicates/DuplicateFinder.h"
#include "features/player/PlayerService.h"
#include "features/quicksearch/QuickSearchService.h"
#include "features/textindex/OCRTextIndex.h"

namespace FeatureServices {

namespace {
FeatureRegistry* makeRegistry()
{
    // The order of creation is part of start-up: the text index first, then the
    // download sources (which lend their vocabulary to search: the core hooks
    // are installed here, once), the duplicate finder, the automatic clean-up
    // loop, and the remaining services.
    TextIndexing* textIndex = &OCRTextIndex::shared();
    DownloadSourceProviding* downloadSources = &DownloadSourcesFeature::makeService();
    CoreHooks hooks;
    DownloadSourcesFeature::lendVocabulary(hooks);
    CoreHooks::install(std::move(hooks));
    DuplicateFinding* duplicates = &DuplicateFinder::shared();
    AutoCleanup::shared().start();
    CleanupProviding* cleanup = &SmartCleanup::shared();
    QuickSearchControlling* quickSearch = &QuickSearchService::shared();
    MediaPlaying* player = &PlayerService::shared();
    return new FeatureRegistry(textIndex, downloadSources, duplicates, cleanup, quickSearch, player);
}
} // namespace

void install() { FeatureRegistry::setMaker(&makeRegistry); }

} // namespace FeatureServices
