#include "DownloadSourcesFeature.h"

#include "core/search/NaturalQueryParser.h"
#include "core/search/SearchFilter.h"
#include "features/downloadsources/SmartDownloadSources.h"
#include "features/downloadsources/SourceCatalog.h"

SmartDownloadSources& DownloadSourcesFeature::makeService()
{
    NaturalQueryParser::registeredSources = SourceCatalog::parserAliases();
    SearchFilter::sourcePatterns = [](const QString& key) { return SourceCatalog::searchPatterns(key); };
    SearchFilter::sourceDisplayName = [](const QString& key) { return SourceCatalog::displayName(key); };
    return SmartDownloadSources::shared();
}
