/*
 * Runs the quick-search command in-process and checks its three outcomes. Status 0 means that a
 * running instance was toggled over the bus, 2 that the arguments were wrong, and no status that
 * the process should go on starting, with the panel set to open. One private bus serves all the
 * tests, so a test that claims the application's name has to give it up again.
 */
#include "features/quicksearch/QuickSearchCommand.h"
#include "features/quicksearch/QuickSearchFeature.h"
#include "platform/sessionbus/BusConnection.h"
#include "platform/sessionbus/FakeBus.h"
#include "platform/sessionbus/SessionBus.h"

#include <QDBusConnection>
#include <QTextStream>
#include <QtTest>

// `selvane quick-search` against a bus of the test's own: with an instance on
// the application's name it toggles that instance's panel over the bus; with
// none, the process goes on starting and opens the panel itself.
class tst_QuickSearchCommand : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateBus> m_bus;

    // What one run left behind: the status, how often the open-at-start callback ran, and the
    // error text.
    struct Outcome {
        std::optional<int> status;
        int opensAtStart = 0;
        QString err;
    };
    Outcome runCommand(const QStringList& arguments, const QString& address)
    {
        Outcome o;
        QTextStream err(&o.err);
        o.status = QuickSearchBus::run(
            QStringList{QStringLiteral("selvane")} + arguments, address, [&o] { ++o.opensAtStart; }, err);
        // Flushed before the return, so that o.err is complete when the caller gets it.
        err.flush();
        return o;
    }

private slots:
    void initTestCase()
    {
        m_bus = std::make_unique<PrivateBus>();
        // A skip in initTestCase() skips every test of the class.
        if (m_bus->address().isEmpty())
            QSKIP("dbus-daemon is not installed");
    }

    void theVerbStartsInTheBackground()
    {
        const QList<CommandLineVerb> verbs = QuickSearchFeature().commandLineVerbs();
        QCOMPARE(verbs.size(), 1);
        QCOMPARE(verbs[0].name, QStringLiteral("quick-search"));
        QVERIFY(verbs[0].needsWindow);
        QVERIFY(!verbs[0].showsMainWindow);
        QVERIFY(!verbs[0].summary.isEmpty());
    }

    void aRunningInstanceTogglesItsPanel()
    {
        std::optional<QDBusConnection> instance =
            SessionBus::connect(m_bus->address(), QStringLiteral("instance"), 5000);
        QVERIFY(instance);
        int toggles = 0;
        QuickSearchBus service([&toggles] { ++toggles; });
        // Exported before the name is claimed, so a caller that finds the name also finds the
        // object behind it.
        QVERIFY(service.exportOn(BusConnection(*instance)));
        QVERIFY(instance->registerService(QLatin1String(QuickSearchBus::serviceName)));

        // The count is read with no wait, so the toggle must have arrived by the time run()
        // returns.
        for (int expected : {1, 2}) {
            const Outcome o = runCommand({QStringLiteral("quick-search")}, m_bus->address());
            QCOMPARE(o.status, std::optional<int>(0));
            QCOMPARE(toggles, expected);
            QCOMPARE(o.opensAtStart, 0);
        }
        // Released explicitly, because the connection stays open while `instance` still refers to
        // it, and the next tests need the name free.
        instance->unregisterService(QLatin1String(QuickSearchBus::serviceName));
        QDBusConnection::disconnectFromBus(QStringLiteral("instance"));
    }

    void withoutAnInstanceTheProcessGoesOn_data()
    {
        QTest::addColumn<bool>("withBus");
        QTest::newRow("a bus, no instance") << true;
        QTest::newRow("no bus") << false;
    }
    void withoutAnInstanceTheProcessGoesOn()
    {
        QFETCH(bool, withBus);
        const Outcome o = runCommand({QStringLiteral("quick-search")}, withBus ? m_bus->address() : QString());
        // A missing bus is no error: both rows give no status, one open and no message.
        QCOMPARE(o.status, std::nullopt);
        QCOMPARE(o.opensAtStart, 1);
        QCOMPARE(o.err, QString());
    }

    void moreArgumentsAreAMistake()
    {
        const Outcome o = runCommand({QStringLiteral("quick-search"), QStringLiteral("now")}, m_bus->address());
        QCOMPARE(o.status, std::optional<int>(2));
        // Without the extra word this same bus would give one open, so the arguments are refused
        // before that step.
        QCOMPARE(o.opensAtStart, 0);
        QCOMPARE(o.err, QStringLiteral("selvane: quick-search takes no arguments\nusage: selvane quick-search\n"));
    }
};

QTEST_GUILESS_MAIN(tst_QuickSearchCommand)
#include "tst_quicksearchcommand.moc"
