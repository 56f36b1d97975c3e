#include "core/hooks/CoreHooks.h"
#include "core/search/NaturalQueryParser.h"
#include "features/cleanup/AutoCleanup.h"
#include "features/cleanup/CleanUpFeature.h"
#include "features/cleanup/SmartCleanup.h"
#include "features/downloadsources/DownloadSourcesFeature.h"
#include "features/downloadsources/SmartDownloadSources.h"
#include "features/duplicates/DuplicateFinder.h"
#include "features/duplicates/DuplicatesFeature.h"
#include "features/player/PlayerFeature.h"
#include "features/player/PlayerService.h"
#include "features/quicksearch/QuickSearchFeature.h"
#include "features/quicksearch/QuickSearchService.h"
#include "features/textindex/OCRTextIndex.h"
#include "features/textindex/TextIndexFeature.h"
#include "support/FakePlayer.h"
#include "support/KeptSourceWords.h"
#include "ui/feature/CleanupProviding.h"
#include "ui/feature/DownloadSourceProviding.h"
#include "ui/feature/DuplicateFinding.h"
#include "ui/feature/FeatureList.h"
#include "ui/feature/FeatureRegistry.h"
#include "ui/feature/MediaPlaying.h"
#include "ui/feature/QuickSearchControlling.h"
#include "ui/feature/TextIndexing.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QtTest>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <type_traits>

namespace {

// A feature whose service is a player or a plain object; it writes into a
// shared log when its service is made ("make <id>") and when it ends
// ("end <id>").
class LoggingFeature : public Feature {
public:
    enum class Offers { nothing, plainObject, player };

    LoggingFeature(QString id, QStringList& log, Offers offers = Offers::nothing)
        : m_id(std::move(id)), m_log(log), m_offers(offers)
    {}
    ~LoggingFeature() override { m_log << QStringLiteral("end ") + m_id; }

    QString id() const override { return m_id; }
    void makeServices() override
    {
        m_log << QStringLiteral("make ") + m_id;
        if (m_offers == Offers::player)
            m_service = std::make_unique<FakePlayer>();
        else if (m_offers == Offers::plainObject)
            m_service = std::make_unique<QObject>();
    }
    QObject* service() const override { return m_service.get(); }

private:
    QString m_id;
    QStringList& m_log;
    Offers m_offers;
    std::unique_ptr<QObject> m_service;
};

// The threads of this process, by name under their ids (Linux names them in
// /proc).
QHash<QString, QString> threads()
{
    QHash<QString, QString> names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly))
            names.insert(task, QString::fromUtf8(comm.readAll()).trimmed());
    }
    return names;
}

QStringList threadNames() { return threads().values(); }

// The names of the threads in `now` that were not in `before`.
QStringList startedSince(const QHash<QString, QString>& before, const QHash<QString, QString>& now)
{
    QStringList started;
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (!before.contains(it.key()))
            started << it.value();
    return started;
}

QStringList ids(const QList<std::shared_ptr<Feature>>& features)
{
    QStringList out;
    for (const std::shared_ptr<Feature>& f : features)
        out << f->id();
    return out;
}

} // namespace

// The features' registry: what a feature offers the others is found through
// the feature list by interface; the list makes the services in a fixed order
// and ends them in the reverse one; listing the application's features makes
// no service and starts no thread; the one registry holds the six services.
class tst_FeatureRegistry : public QObject {
    Q_OBJECT
private slots:
    void servicesAreMadeInOrderAndEndInReverse()
    {
        const QStringList listed{"a", "b", "c"};
        QStringList log;
        QList<std::shared_ptr<Feature>> features;
        for (const QString& id : listed)
            features << std::make_shared<LoggingFeature>(id, log);
        {
            FeatureSet list(features);
            features.clear();
            // Listing makes nothing; making twice makes once, in the list's order.
            QVERIFY(log.isEmpty());
            list.makeServices();
            list.makeServices();
            QCOMPARE(log, QStringList({"make a", "make b", "make c"}));
            // The registry lists the features in the list's order.
            QStringList registered;
            for (const std::shared_ptr<Feature>& f : FeatureRegistry::all())
                registered << f->id();
            QCOMPARE(registered, listed);
            log.clear();
        }
        // Ended with the list, last made first.
        QCOMPARE(log, QStringList({"end c", "end b", "end a"}));
        QVERIFY(FeatureRegistry::all().isEmpty());
    }

    void aServiceIsFoundByItsInterface()
    {
        QStringList log;
        const auto plain =
            std::make_shared<LoggingFeature>(QStringLiteral("plain"), log, LoggingFeature::Offers::plainObject);
        const auto first =
            std::make_shared<LoggingFeature>(QStringLiteral("first"), log, LoggingFeature::Offers::player);
        const auto second =
            std::make_shared<LoggingFeature>(QStringLiteral("second"), log, LoggingFeature::Offers::player);
        QCOMPARE(FeatureRegistry::provider<MediaPlaying>(), nullptr);
        {
            FeatureSet list({plain, first, second});
            // Nothing is offered before the services are made.
            QCOMPARE(FeatureRegistry::provider<MediaPlaying>(), nullptr);
            list.makeServices();
            // The first feature whose service has the interface; an object
            // without it is passed over, and an interface nobody offers is null.
            QCOMPARE(FeatureRegistry::provider<MediaPlaying>(), qobject_cast<MediaPlaying*>(first->service()));
            QVERIFY(FeatureRegistry::provider<MediaPlaying>());
            QCOMPARE(FeatureRegistry::provider<TextIndexing>(), nullptr);

            // A test's list stands in for a scope; the outer one comes back.
            {
                FeatureRegistry::Override inner({second});
                QCOMPARE(FeatureRegistry::provider<MediaPlaying>(), qobject_cast<MediaPlaying*>(second->service()));
            }
            QCOMPARE(FeatureRegistry::provider<MediaPlaying>(), qobject_cast<MediaPlaying*>(first->service()));
        }
        QCOMPARE(FeatureRegistry::provider<MediaPlaying>(), nullptr);
    }

    // A launch that only hands over, or answers a command-line verb, lists
    // the features and nothing more: no service, no text-index thread, no
    // source words for search. The services come with makeServices(), in
    // their fixed order, and go with the list.
    void theApplicationsFeatures()
    {
        const QString textIndexThread = QStringLiteral("text-index");
        CoreHooks::Override keepHooks([](CoreHooks&) {});
        const KeptSourceWords keepWords;
        // An index an earlier function ended has waited for its thread, whose
        // entry the system drops a moment later.
        QTRY_VERIFY(!threadNames().contains(textIndexThread));
        const QHash<QString, QString> threadsBefore = threads();

        std::unique_ptr<FeatureSet> features = FeatureList::install();
        QCOMPARE(FeatureRegistry::runCommand({QStringLiteral("selvane"), QStringLiteral("--list-shortcuts")}),
                 std::optional<int>(0));
        // No thread started (one an earlier function's pool let go may end).
        QCOMPARE(startedSince(threadsBefore, threads()), QStringList());
        QCOMPARE(FeatureRegistry::provider<TextIndexing>(), nullptr);
        QCOMPARE(FeatureRegistry::provider<MediaPlaying>(), nullptr);
        QCOMPARE(FeatureRegistry::provider<DownloadSourceProviding>(), nullptr);
        for (const std::shared_ptr<Feature>& f : FeatureRegistry::all())
            QVERIFY2(!f->service(), qPrintable(f->id()));
        // Search knows no source words yet: those come with the registry.
        const std::shared_ptr<const CoreHooks> hooks = CoreHooks::current();
        QVERIFY(NaturalQueryParser::registeredSources.current()->aliases.isEmpty());
        QCOMPARE(SearchFilter::sourceDisplayName("slack"), QStringLiteral("slack"));
        QVERIFY(hooks->printLine && hooks->terminate && hooks->thumbnailsInvalidator && hooks->storeRemovalNotifier);

        // The services, in their fixed order: the list's.
        QCOMPARE(ids(features->features()).mid(0, 6),
                 QStringList({"text-index", "download-sources", "duplicates", "cleanup", "quick-search", "player"}));
        features->makeServices();
        // (The thread names itself once it runs.)
        QTRY_VERIFY(threadNames().contains(textIndexThread));
        // Each interface is found through the registry, and it is the very
        // service its feature holds.
        auto* textIndex = static_cast<TextIndexFeature*>(FeatureRegistry::find(QStringLiteral("text-index")));
        auto* sources = static_cast<DownloadSourcesFeature*>(FeatureRegistry::find(QStringLiteral("download-sources")));
        auto* duplicates = static_cast<DuplicatesFeature*>(FeatureRegistry::find(QStringLiteral("duplicates")));
        auto* cleanUp = static_cast<CleanUpFeature*>(FeatureRegistry::find(QStringLiteral("cleanup")));
        auto* quickSearch = static_cast<QuickSearchFeature*>(FeatureRegistry::find(QStringLiteral("quick-search")));
        auto* player = static_cast<PlayerFeature*>(FeatureRegistry::find(QStringLiteral("player")));
        QVERIFY(textIndex && sources && duplicates && cleanUp && quickSearch && player);
        QVERIFY(textIndex->index() && sources->sources() && duplicates->finder() && cleanUp->engine()
                && quickSearch->quickSearch() && player->player());
        QCOMPARE(FeatureRegistry::provider<TextIndexing>(), static_cast<TextIndexing*>(textIndex->index()));
        QCOMPARE(FeatureRegistry::provider<DownloadSourceProviding>(),
                 static_cast<DownloadSourceProviding*>(sources->sources()));
        QCOMPARE(FeatureRegistry::provider<SmartDownloadSources>(), sources->sources());
        QCOMPARE(FeatureRegistry::provider<DuplicateFinding>(), static_cast<DuplicateFinding*>(duplicates->finder()));
        QCOMPARE(FeatureRegistry::provider<CleanupProviding>(), static_cast<CleanupProviding*>(cleanUp->engine()));
        QCOMPARE(FeatureRegistry::provider<QuickSearchControlling>(),
                 static_cast<QuickSearchControlling*>(quickSearch->quickSearch()));
        QCOMPARE(FeatureRegistry::provider<MediaPlaying>(), static_cast<MediaPlaying*>(player->player()));

        // The sidebar's tools keep their own order, not the list's.
        QStringList tools;
        for (const SidebarEntry& entry : FeatureRegistry::sidebarEntries())
            tools << entry.title;
        QCOMPARE(tools, QStringList({"Duplicates", "Clean Up", "Sources"}));

        // Ended with the list: the index's thread is gone, search finds no index.
        features.reset();
        // (The system drops a finished thread's entry a moment after it ends.)
        QTRY_VERIFY(!threadNames().contains(textIndexThread));
        QCOMPARE(FeatureRegistry::provider<TextIndexing>(), nullptr);
        QVERIFY(!FeatureRegistry::canMake());
        QVERIFY(QCoro::waitFor(CoreHooks::current()->textSearch(QStringLiteral("anything"), 5)).isEmpty());
    }

    // The one registry: made on the first access, in its fixed steps, each
    // field the very service its class's shared() gives, in their order and
    // of their interfaces; the making lends search the source words and
    // starts the automatic clean-up's loop.
    void theRegistryHoldsTheServices()
    {
        static_assert(std::is_same_v<decltype(FeatureRegistry::textIndex), TextIndexing* const>);
        static_assert(std::is_same_v<decltype(FeatureRegistry::downloadSources), DownloadSourceProviding* const>);
        static_assert(std::is_same_v<decltype(FeatureRegistry::duplicates), DuplicateFinding* const>);
        static_assert(std::is_same_v<decltype(FeatureRegistry::cleanup), CleanupProviding* const>);
        static_assert(std::is_same_v<decltype(FeatureRegistry::quickSearch), QuickSearchControlling* const>);
        static_assert(std::is_same_v<decltype(FeatureRegistry::player), MediaPlaying* const>);
        // Made only by shared(): no other registry can be made or copied.
        static_assert(!std::is_default_constructible_v<FeatureRegistry>);
        static_assert(!std::is_copy_constructible_v<FeatureRegistry>);

        CoreHooks::Override keepHooks([](CoreHooks&) {});
        const KeptSourceWords keepWords;
        const std::unique_ptr<FeatureSet> features = FeatureList::install();
        QVERIFY(FeatureRegistry::canMake());
        // Before the registry a source key stands for itself.
        QCOMPARE(SearchFilter::sourcePatterns(QStringLiteral("gmail")), QStringList{"gmail"});
        QVERIFY(NaturalQueryParser::parse(QStringLiteral("files from google mail")).source
                != std::optional<QString>("gmail"));

        FeatureRegistry* registry = nullptr;
        {
            FeatureRegistry::MakingSteps making;
            registry = &FeatureRegistry::shared();
            QCOMPARE(making.steps(),
                     QStringList({"textIndex", "parserAliases", "sourcePatterns", "sourceDisplayName",
                                  "downloadSources", "duplicates", "autoCleanup", "cleanup", "quickSearch", "player"}));
        }
        {
            FeatureRegistry::MakingSteps making;
            QCOMPARE(&FeatureRegistry::shared(), registry);
            QVERIFY(making.steps().isEmpty());
        }

        const FeatureRegistry& r = *registry;
        QCOMPARE(r.textIndex, static_cast<TextIndexing*>(&OCRTextIndex::shared()));
        QCOMPARE(r.downloadSources, static_cast<DownloadSourceProviding*>(&SmartDownloadSources::shared()));
        QCOMPARE(r.duplicates, static_cast<DuplicateFinding*>(&DuplicateFinder::shared()));
        QCOMPARE(r.cleanup, static_cast<CleanupProviding*>(&SmartCleanup::shared()));
        QCOMPARE(r.quickSearch, static_cast<QuickSearchControlling*>(&QuickSearchService::shared()));
        QCOMPARE(r.player, static_cast<MediaPlaying*>(&PlayerService::shared()));
        // ... which are the services the listed features made.
        QCOMPARE(&OCRTextIndex::shared(),
                 static_cast<TextIndexFeature*>(FeatureRegistry::find(QStringLiteral("text-index")))->index());
        QCOMPARE(&PlayerService::shared(),
                 static_cast<PlayerFeature*>(FeatureRegistry::find(QStringLiteral("player")))->player());
        // The fields in their order.
        const std::array<const void*, 6> fields{&r.textIndex, &r.downloadSources, &r.duplicates,
                                                &r.cleanup,   &r.quickSearch,     &r.player};
        QVERIFY(std::is_sorted(fields.begin(), fields.end(), std::less<const void*>()));

        // A catalogue source's key now also stands for its hosts and names.
        QCOMPARE(SearchFilter::sourcePatterns(QStringLiteral("gmail")).size(), 4);
        QCOMPARE(NaturalQueryParser::parse(QStringLiteral("files from google mail")).source,
                 std::optional<QString>("gmail"));
        QCOMPARE(SearchFilter::sourceDisplayName(QStringLiteral("gmail")), QStringLiteral("Gmail"));
        QCOMPARE(SearchFilter::sourceDisplayName(QStringLiteral("No Such Source")), QStringLiteral("No Such Source"));
        // The automatic clean-up's loop runs (this process is no self-check).
        QVERIFY(AutoCleanup::shared().hasLoop());
    }

    // A list without the six services' features (a test's own) has no
    // registry, and the library's search of text finds nothing there.
    void aListWithoutTheServicesMakesNone()
    {
        CoreHooks::Override keepHooks([](CoreHooks&) {});
        const std::unique_ptr<FeatureSet> application = FeatureList::install();
        QStringList log;
        FeatureRegistry::Override list(
            {std::make_shared<LoggingFeature>(QStringLiteral("a"), log, LoggingFeature::Offers::player)});
        list.makeServices();
        QVERIFY(!FeatureRegistry::canMake());
        QVERIFY(QCoro::waitFor(CoreHooks::current()->textSearch(QStringLiteral("anything"), 5)).isEmpty());
    }
};

QTEST_MAIN(tst_FeatureRegistry)
#include "tst_featureregistry.moc"
