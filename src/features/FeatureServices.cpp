#include "ui/feature/FeatureList.h"

#include "core/hooks/CoreHooks.h"
// Every feature folder's `<Name>Feature.h` (made by the build).
#include "features/AllFeatures.h"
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
