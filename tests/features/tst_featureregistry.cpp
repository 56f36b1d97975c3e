#include "core/hooks/CoreHooks.h"
#include "features/textindex/OCRTextIndex.h"
#include "features/textindex/TextIndexFeature.h"
#include "support/FakePlayer.h"
#include "ui/feature/DownloadSourceProviding.h"
#include "ui/feature/FeatureList.h"
#include "ui/feature/FeatureRegistry.h"
#include "ui/feature/MediaPlaying.h"
#include "ui/feature/TextIndexing.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>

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

// The threads of this process by name (Linux names them in /proc).
QStringList threadNames()
{
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll()).trimmed();
    }
    return names;
}

QStringList ids(const QList<Feature*>& features)
{
    QStringList out;
    for (const Feature* f : features)
        out << f->id();
    return out;
}

} // namespace

// The one registry: what a feature offers the others is found through the
// feature list by interface; the list makes the services in a fixed order
// and ends them in the reverse one; listing the application's features makes
// no service and starts no thread.
class tst_FeatureRegistry : public QObject {
    Q_OBJECT
private slots:
    void servicesAreMadeInOrderAndEndInReverse_data()
    {
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QStringList>("serviceOrder");
        QTest::addColumn<QStringList>("made");
        QTest::newRow("the list's order without one of its own")
            << QStringList{"a", "b", "c"} << QStringList{} << QStringList{"a", "b", "c"};
        QTest::newRow("the given ones first, then the rest in the list's order")
            << QStringList{"a", "b", "c", "d"} << QStringList{"c", "a"} << QStringList{"c", "a", "b", "d"};
        QTest::newRow("a feature named twice is made once")
            << QStringList{"a", "b"} << QStringList{"b", "b"} << QStringList{"b", "a"};
        QTest::newRow("a feature not in the list is left alone")
            << QStringList{"a", "b"} << QStringList{"stranger", "b"} << QStringList{"b", "a"};
    }
    void servicesAreMadeInOrderAndEndInReverse()
    {
        QFETCH(QStringList, listed);
        QFETCH(QStringList, serviceOrder);
        QFETCH(QStringList, made);
        QStringList log;
        QList<std::shared_ptr<Feature>> features;
        for (const QString& id : listed)
            features << std::make_shared<LoggingFeature>(id, log);
        const auto stranger = std::make_shared<LoggingFeature>(QStringLiteral("stranger"), log);
        QList<Feature*> order;
        for (const QString& id : serviceOrder) {
            Feature* f = id == QLatin1String("stranger") ? stranger.get() : nullptr;
            for (const std::shared_ptr<Feature>& g : features)
                if (g->id() == id)
                    f = g.get();
            order << f;
        }
        {
            FeatureSet list(features, order);
            features.clear();
            // Listing makes nothing; making twice makes once.
            QVERIFY(log.isEmpty());
            list.makeServices();
            list.makeServices();
            QStringList expected;
            for (const QString& id : made)
                expected << QStringLiteral("make ") + id;
            QCOMPARE(log, expected);
            // The catalogue lists the features in the list's order.
            QStringList catalogued;
            for (const std::shared_ptr<Feature>& f : FeatureRegistry::all())
                catalogued << f->id();
            QCOMPARE(catalogued, listed);
            log.clear();
        }
        // Ended with the list, last made first.
        QStringList ended;
        for (auto it = made.crbegin(); it != made.crend(); ++it)
            ended << QStringLiteral("end ") + *it;
        QCOMPARE(log, ended);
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
    // the features and nothing more: no service, no text-index thread. The
    // services come with makeServices(), in their fixed order, and go with
    // the list.
    void theApplicationsFeatures()
    {
        const QString textIndexThread = QStringLiteral("text-index");
        CoreHooks::Override keepHooks([](CoreHooks&) {});
        const std::shared_ptr<const CoreHooks> before = CoreHooks::current();
        QVERIFY(before->sourceVocabulary->aliases.isEmpty());
        const QStringList threadsBefore = threadNames();
        QVERIFY(!threadsBefore.contains(textIndexThread));

        std::unique_ptr<FeatureSet> features = FeatureList::install();
        QCOMPARE(FeatureRegistry::runCommand({QStringLiteral("selvane"), QStringLiteral("--list-shortcuts")}),
                 std::optional<int>(0));
        QCOMPARE(threadNames().size(), threadsBefore.size());
        QCOMPARE(FeatureRegistry::provider<TextIndexing>(), nullptr);
        QCOMPARE(FeatureRegistry::provider<MediaPlaying>(), nullptr);
        QCOMPARE(FeatureRegistry::provider<DownloadSourceProviding>(), nullptr);
        for (const std::shared_ptr<Feature>& f : FeatureRegistry::all())
            QVERIFY2(!f->service(), qPrintable(f->id()));

        // The hooks search needs are in place with the list: the download
        // sources' vocabulary (unknown keys stay as typed) and a text search
        // that finds no index yet.
        const std::shared_ptr<const CoreHooks> hooks = CoreHooks::current();
        QVERIFY(hooks != before);
        QVERIFY(!hooks->sourceVocabulary->aliases.isEmpty());
        QCOMPARE(hooks->sourceDisplayName("slack"), QStringLiteral("Slack"));
        QCOMPARE(hooks->sourceDisplayName("no-such-source"), QStringLiteral("no-such-source"));
        QVERIFY(hooks->printLine && hooks->terminate && hooks->thumbnailsInvalidator && hooks->storeRemovalNotifier);
        QVERIFY(QCoro::waitFor(hooks->textSearch(QStringLiteral("anything"), 5)).isEmpty());

        // The services, in their fixed order.
        QCOMPARE(ids(features->serviceOrder()).mid(0, 6),
                 QStringList({"text-index", "download-sources", "duplicates", "cleanup", "quick-search", "player"}));
        features->makeServices();
        // (The thread names itself once it runs.)
        QTRY_VERIFY(threadNames().contains(textIndexThread));
        auto* textIndex = static_cast<TextIndexFeature*>(FeatureRegistry::find(QStringLiteral("text-index")));
        QVERIFY(textIndex && textIndex->index());
        QCOMPARE(FeatureRegistry::provider<TextIndexing>(), static_cast<TextIndexing*>(textIndex->index()));
        QCOMPARE(FeatureRegistry::provider<MediaPlaying>(),
                 qobject_cast<MediaPlaying*>(FeatureRegistry::find(QStringLiteral("player"))->service()));
        QCOMPARE(FeatureRegistry::provider<DownloadSourceProviding>(),
                 qobject_cast<DownloadSourceProviding*>(
                     FeatureRegistry::find(QStringLiteral("download-sources"))->service()));
        QVERIFY(FeatureRegistry::provider<MediaPlaying>());
        QVERIFY(FeatureRegistry::provider<DownloadSourceProviding>());

        // Ended with the list: the index's thread is gone, search finds no index.
        features.reset();
        // (The system drops a finished thread's entry a moment after it ends.)
        QTRY_VERIFY(!threadNames().contains(textIndexThread));
        QCOMPARE(FeatureRegistry::provider<TextIndexing>(), nullptr);
        QVERIFY(QCoro::waitFor(CoreHooks::current()->textSearch(QStringLiteral("anything"), 5)).isEmpty());
    }
};

QTEST_MAIN(tst_FeatureRegistry)
#include "tst_featureregistry.moc"
