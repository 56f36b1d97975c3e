#include "core/hooks/FeatureRegistry.h"
#include "core/search/NaturalQueryParser.h"
#include "core/search/SearchFilter.h"
#include "features/FeatureServices.h"
#include "features/cleanup/SmartCleanup.h"
#include "features/downloadsources/SmartDownloadSources.h"
#include "features/duplicates/DuplicateFinder.h"
#include "features/player/PlayerService.h"
#include "features/quicksearch/QuickSearchService.h"
#include "features/textindex/OCRTextIndex.h"

#include <QtTest>

class tst_FeatureRegistry : public QObject {
    Q_OBJECT
private slots:
    void creationInstallsServicesAndVocabulary()
    {
        // Before the registry exists, search uses neutral vocabulary.
        QVERIFY(!FeatureRegistry::exists());
        QCOMPARE(SearchFilter::sourcePatterns("slack"), QStringList{"slack"});
        QCOMPARE(SearchFilter::sourceDisplayName("slack"), QStringLiteral("slack"));
        QVERIFY(NaturalQueryParser::registeredSources.isEmpty());

        FeatureServices::install();
        FeatureRegistry& r = FeatureRegistry::shared();
        QVERIFY(FeatureRegistry::exists());
        QCOMPARE(&FeatureRegistry::shared(), &r);

        QCOMPARE(r.textIndex, static_cast<TextIndexing*>(&OCRTextIndex::shared()));
        QCOMPARE(r.downloadSources, static_cast<DownloadSourceProviding*>(&SmartDownloadSources::shared()));
        QCOMPARE(r.duplicates, static_cast<DuplicateFinding*>(&DuplicateFinder::shared()));
        QCOMPARE(r.cleanup, static_cast<CleanupProviding*>(&SmartCleanup::shared()));
        QCOMPARE(r.quickSearch, static_cast<QuickSearchControlling*>(&QuickSearchService::shared()));
        QCOMPARE(r.player, static_cast<MediaPlaying*>(&PlayerService::shared()));

        // The catalogue now answers for known sources; unknown keys stay as typed.
        QVERIFY(!NaturalQueryParser::registeredSources.isEmpty());
        QVERIFY(SearchFilter::sourcePatterns("slack").size() > 1 || SearchFilter::sourcePatterns("slack") != QStringList{"slack"});
        QCOMPARE(SearchFilter::sourceDisplayName("slack"), QStringLiteral("Slack"));
        QCOMPARE(SearchFilter::sourceDisplayName("no-such-source"), QStringLiteral("no-such-source"));
    }
};

QTEST_MAIN(tst_FeatureRegistry)
#include "tst_featureregistry.moc"
