#include "core/hooks/CoreHooks.h"
#include "core/hooks/FeatureRegistry.h"
#include "core/search/NaturalQueryParser.h"
#include "core/search/SearchFilter.h"
#include "ui/feature/FeatureList.h"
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
        const std::shared_ptr<const CoreHooks> before = CoreHooks::current();
        QCOMPARE(before->sourcePatterns("slack"), QStringList{"slack"});
        QCOMPARE(before->sourceDisplayName("slack"), QStringLiteral("slack"));
        QVERIFY(before->sourceVocabulary->aliases.isEmpty());

        FeatureList::install();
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
        const std::shared_ptr<const CoreHooks> hooks = CoreHooks::current();
        QVERIFY(hooks != before);
        QVERIFY(!hooks->sourceVocabulary->aliases.isEmpty());
        QVERIFY(hooks->sourcePatterns("slack").size() > 1 || hooks->sourcePatterns("slack") != QStringList{"slack"});
        QCOMPARE(hooks->sourceDisplayName("slack"), QStringLiteral("Slack"));
        QCOMPARE(hooks->sourceDisplayName("no-such-source"), QStringLiteral("no-such-source"));
        // The rest of the hooks are the core's own.
        QVERIFY(hooks->printLine && hooks->terminate && hooks->thumbnailsInvalidator && hooks->storeRemovalNotifier);
        // Asking again installs nothing new.
        FeatureRegistry::shared();
        QCOMPARE(CoreHooks::current(), hooks);
    }
};

QTEST_MAIN(tst_FeatureRegistry)
#include "tst_featureregistry.moc"
