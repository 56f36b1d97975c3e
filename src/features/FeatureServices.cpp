#include "ui/feature/FeatureList.h"

#include "core/hooks/CoreHooks.h"
// Every feature folder's `<Name>Feature.h` (made by the build).
#include "features/AllFeatures.h"
#include "features/cleanup/AutoCleanup.h"
#include "features/cleanup/SmartCleanup.h"
#include "features/downloadsources/SmartDownloadSources.h"
#include "features/duplicates/DuplicateFinder.h"
#include "features/player/PlayerService.h"
#include "features/quicksearch/QuickSearchService.h"
#include "features/textindex/OCRTextIndex.h"
#include "ui/feature/FeatureRegistry.h"
#include "ui/feature/TextIndexing.h"

#include <QtGlobal>

namespace {

// The text index's search, for the library's searches: the registry's (made
// by the first search that asks, if nothing made it before), none where the
// installed list holds no such services (a test's own list).
QCoro::Task<QList<QUrl>> searchText(QString query, int limit)
{
    if (!FeatureRegistry::canMake())
        co_return QList<QUrl>{};
    co_return co_await FeatureRegistry::shared().textIndex->search(std::move(query), limit);
}

// A step of the registry's making, told to a listening test.
template <class T>
T* noted(const char* step, T* made)
{
    FeatureRegistry::MakingSteps::note(QString::fromLatin1(step));
    return made;
}

// The automatic clean-up's loop starts (AutoCleanup::start: not under
// "--self-check"), then the engine is taken.
CleanupProviding* startAutoCleanupThenEngine()
{
    AutoCleanup::shared().start();
    FeatureRegistry::MakingSteps::note(QStringLiteral("autoCleanup"));
    return noted("cleanup", &SmartCleanup::shared());
}

// The service a listed feature made, for its class's shared(); the list
// must hold the feature (the application's does).
template <class F, class S>
S& madeBy(S* (F::*service)() const, const char* what)
{
    F* feature = FeatureRegistry::listed<F>();
    S* made = feature ? (feature->*service)() : nullptr;
    if (!made)
        qFatal("%s: the installed feature list holds no feature that makes it", what);
    return *made;
}

} // namespace

OCRTextIndex& OCRTextIndex::shared() { return madeBy(&TextIndexFeature::index, "OCRTextIndex::shared"); }
SmartDownloadSources& SmartDownloadSources::shared()
{
    return madeBy(&DownloadSourcesFeature::sources, "SmartDownloadSources::shared");
}
DuplicateFinder& DuplicateFinder::shared() { return madeBy(&DuplicatesFeature::finder, "DuplicateFinder::shared"); }
SmartCleanup& SmartCleanup::shared() { return madeBy(&CleanUpFeature::engine, "SmartCleanup::shared"); }
AutoCleanup& AutoCleanup::shared() { return madeBy(&CleanUpFeature::autoCleanup, "AutoCleanup::shared"); }
QuickSearchService& QuickSearchService::shared()
{
    return madeBy(&QuickSearchFeature::quickSearch, "QuickSearchService::shared");
}
PlayerService& PlayerService::shared() { return madeBy(&PlayerFeature::player, "PlayerService::shared"); }

FeatureRegistry::FeatureRegistry()
    : textIndex(noted("textIndex", &OCRTextIndex::shared())),
      downloadSources(noted("downloadSources", &DownloadSourcesFeature::makeService())),
      duplicates(noted("duplicates", &DuplicateFinder::shared())), cleanup(startAutoCleanupThenEngine()),
      quickSearch(noted("quickSearch", &QuickSearchService::shared())),
      player(noted("player", &PlayerService::shared()))
{}

FeatureRegistry& FeatureRegistry::shared()
{
    FeatureSet* list = FeatureSet::installed();
    if (!list || !canMake())
        qFatal("FeatureRegistry::shared: the installed feature list does not hold the services");
    return list->registry([] { return new FeatureRegistry(); });
}

bool FeatureRegistry::canMake()
{
    return featureOf<TextIndexFeature>() && featureOf<DownloadSourcesFeature>() && featureOf<DuplicatesFeature>()
        && featureOf<CleanUpFeature>() && featureOf<QuickSearchFeature>() && featureOf<PlayerFeature>();
}

namespace FeatureList {

std::unique_ptr<FeatureSet> install()
{
    // The features, one line each, in the order their services are made and
    // they are started: the text index first, the download sources, the
    // duplicate finder, the clean-up, the quick search, the player, then the
    // rest. The sidebar's tools, the settings panes, the inspector's sections
    // and the self-check records carry their own order; the menu commands and
    // the command-line verbs follow the list's.
    auto features = std::make_unique<FeatureSet>(QList<std::shared_ptr<Feature>>{
        std::make_shared<TextIndexFeature>(),
        std::make_shared<DownloadSourcesFeature>(),
        std::make_shared<DuplicatesFeature>(),
        std::make_shared<CleanUpFeature>(),
        std::make_shared<QuickSearchFeature>(),
        std::make_shared<PlayerFeature>(),
        std::make_shared<IntentsFeature>(),
        std::make_shared<MenuBarDownloadsFeature>(),
        std::make_shared<SearchFeature>(),
    });

    // The text index's search, for the library's searches, installed with
    // the list; search knows the download sources' words from the registry's
    // making on (until then a source key stands for itself).
    CoreHooks hooks;
    hooks.textSearch = &searchText;
    CoreHooks::install(std::move(hooks));
    return features;
}

} // namespace FeatureList
