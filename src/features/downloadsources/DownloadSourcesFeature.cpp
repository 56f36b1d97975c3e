#include "DownloadSourcesFeature.h"

#include "core/hooks/CoreHooks.h"
#include "features/downloadsources/SmartDownloadSources.h"
#include "features/downloadsources/SourceCatalog.h"

void DownloadSourcesFeature::lendVocabulary(CoreHooks& hooks)
{
    hooks.sourceVocabulary = std::make_shared<const SourceVocabulary>(SourceVocabulary{SourceCatalog::parserAliases()});
    hooks.sourcePatterns = [](const QString& key) { return SourceCatalog::searchPatterns(key); };
    hooks.sourceDisplayName = [](const QString& key) { return SourceCatalog::displayName(key); };
}

SmartDownloadSources& DownloadSourcesFeature::makeService() { return SmartDownloadSources::shared(); }
