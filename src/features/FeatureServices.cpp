#include "ui/feature/FeatureList.h"

#include "core/hooks/CoreHooks.h"
#include "features/cleanup/CleanUpFeature.h"
#include "features/downloadsources/DownloadSourcesFeature.h"
#include "features/duplicates/DuplicatesFeature.h"
#include "features/intents/IntentsFeature.h"
#include "features/menubardownloads/MenuBarDownloadsFeature.h"
#include "features/player/PlayerFeature.h"
#include "features/quicksearch/QuickSearchFeature.h"
#include "features/search/SearchFeature.h"
#include "features/textindex/TextIndexFeature.h"
#include "ui/feature/FeatureRegistry.h"
#include "ui/feature/TextIndexing.h"

namespace {

// The text index's search, for the library's searches: whichever feature
// offers a text index at the time of the search, none without one.
QCoro::Task<QList<QUrl>> searchText(QString query, int limit)
{
    TextIndexing* index = FeatureRegistry::provider<TextIndexing>();
    if (!index)
        co_return QList<QUrl>{};
    co_return co_await index->search(std::move(query), limit);
}

} // namespace

namespace FeatureList {

std::unique_ptr<FeatureSet> install()
{
    const auto textIndex = std::make_shared<TextIndexFeature>();
    const auto duplicates = std::make_shared<DuplicatesFeature>();
    const auto quickSearch = std::make_shared<QuickSearchFeature>();
    const auto cleanUp = std::make_shared<CleanUpFeature>();
    const auto downloadSources = std::make_shared<DownloadSourcesFeature>();
    const auto player = std::make_shared<PlayerFeature>();
    // The features, one line each, in the order of the sidebar's tools
    // (Duplicates, Clean Up, Sources); the self-check records carry their own
    // order. The services are made in their own fixed order: the text index
    // first, the download sources, the duplicate finder, then the rest.
    auto features = std::make_unique<FeatureSet>(
        QList<std::shared_ptr<Feature>>{
            textIndex,
            duplicates,
            quickSearch,
            std::make_shared<IntentsFeature>(),
            cleanUp,
            downloadSources,
            std::make_shared<MenuBarDownloadsFeature>(),
            player,
            std::make_shared<SearchFeature>(),
        },
        QList<Feature*>{textIndex.get(), downloadSources.get(), duplicates.get(), cleanUp.get(), quickSearch.get(),
                        player.get()});

    // What the features lend search, installed once with the list: the
    // download sources' vocabulary, and the text index's search (which finds
    // the index once it is made).
    CoreHooks hooks;
    DownloadSourcesFeature::lendVocabulary(hooks);
    hooks.textSearch = &searchText;
    CoreHooks::install(std::move(hooks));
    return features;
}

} // namespace FeatureList
