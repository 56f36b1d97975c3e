#include "platform/sessionbus/BusConnection.h"
#include "platform/sessionbus/BusExport.h"
#include "platform/sessionbus/DesktopNotifications.h"
#include "platform/sessionbus/FakeBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>
#include <vector>

// An exported object: one scriptable method that counts its calls.
class Counted : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.mirovant.selvane.Counted")
public:
    int calls = 0;
public slots:
    Q_SCRIPTABLE void Count() { ++calls; }
};

// A notification server that keeps what it is sent.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList received; // "app|summary|body|expiry" per notification
public slots:
    Q_SCRIPTABLE uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
                             const QString& body, const QStringList& actions, const QVariantMap& hints, int expiry)
    {
        Q_UNUSED(replaces);
        Q_UNUSED(icon);
        Q_UNUSED(actions);
        Q_UNUSED(hints);
        received.append(QStringList{app, summary, body, QString::number(expiry)}.join(u'|'));
        return uint(received.size());
    }
};

namespace {
const QString kPath = QStringLiteral("/com/mirovant/selvane/Counted");
const QString kInterface = QStringLiteral("com.mirovant.selvane.Counted");
// Generous, so that a loaded machine still answers in time.
constexpr int kSlowMachineMs = 30000;
} // namespace

// Offering objects on a bus connection, asking for names with a deadline, and
// posting notifications without waiting for them.
class tst_BusExport : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;
    std::unique_ptr<PrivateBus> m_bus;

    BusConnection connect(const QString& name)
    {
        return BusConnection(QDBusConnection::connectToBus(m_bus->address(), name));
    }
    // Calls Count at the path on the connection named `name`; whether it answered.
    bool count(const BusConnection& caller, const BusConnection& callee)
    {
        const QString unique = callee.qt().baseService();
        return caller.call(unique, kPath, kInterface, QStringLiteral("Count"), {}, kSlowMachineMs).answered;
    }

private slots:
    void initTestCase()
    {
        m_bus = std::make_unique<PrivateBus>();
        if (m_bus->address().isEmpty())
            QSKIP("dbus-daemon is not installed");
    }

    void cleanup()
    {
        for (const QString& name :
             {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("client"), QStringLiteral("server")})
            QDBusConnection::disconnectFromBus(name);
    }

    void anObjectIsOfferedOnOneConnectionAtATime()
    {
        const BusConnection one = connect(QStringLiteral("one"));
        const BusConnection two = connect(QStringLiteral("two"));
        const BusConnection client = connect(QStringLiteral("client"));
        Counted object;
        {
            BusExport exported(kPath);
            QVERIFY(exported.offer(&object, one));
            QVERIFY(exported.offer(&object, one)); // again: nothing to do
            QVERIFY(count(client, one));
            QCOMPARE(object.calls, 1);

            QVERIFY(exported.offer(&object, two));
            QVERIFY(exported.connection() == two);
            QVERIFY(!count(client, one));
            QVERIFY(count(client, two));
            QCOMPARE(object.calls, 2);
        }
        // The export ends with its helper.
        QVERIFY(!count(client, two));
        QCOMPARE(object.calls, 2);
    }

    void aTakenPathOrNoConnectionIsRefused()
    {
        const BusConnection one = connect(QStringLiteral("one"));
        Counted first;
        Counted second;
        BusExport firstExport(kPath);
        BusExport secondExport(kPath);
        QVERIFY(firstExport.offer(&first, one));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is taken")));
        QVERIFY(!secondExport.offer(&second, one));
        QVERIFY(!secondExport.connection());

        one.close();
        BusExport thirdExport(QStringLiteral("/elsewhere"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not connected")));
        QVERIFY(!thirdExport.offer(&second, one));
    }

    void aNameIsOwnedOnceAndFoundOwnedElsewhere()
    {
        const BusConnection one = connect(QStringLiteral("one"));
        const BusConnection two = connect(QStringLiteral("two"));
        const QString name = QStringLiteral("com.mirovant.selvane.ExportTest");
        QCOMPARE(BusExport::requestName(one, name, kSlowMachineMs), BusExport::Name::owned);
        QCOMPARE(BusExport::requestName(one, name, kSlowMachineMs), BusExport::Name::owned);
        QCOMPARE(BusExport::requestName(two, name, kSlowMachineMs), BusExport::Name::ownedElsewhere);
        QVERIFY(two.hasOwner(name, kSlowMachineMs) == true);
        QVERIFY(two.hasOwner(QStringLiteral("com.mirovant.selvane.Nobody"), kSlowMachineMs) == false);
    }

    void aBusThatStopsAnsweringGetsNoWaitWithoutEnd()
    {
        // The bus greets the client, then answers no call: every call made
        // through the helpers ends at its deadline, and a notification does
        // not wait at all.
        FakeBus fake(FakeBus::Mode::StallsAfterHello, m_tmp.path() + QStringLiteral("/stalls"));
        const BusConnection stalled(QDBusConnection::connectToBus(fake.address(), QStringLiteral("stalled")));
        QVERIFY(stalled.isConnected());
        QElapsedTimer took;
        took.start();
        QCOMPARE(BusExport::requestName(stalled, QStringLiteral("com.mirovant.selvane.Stalled"), 300),
                 BusExport::Name::noAnswer);
        QVERIFY(!stalled.hasOwner(QStringLiteral("com.mirovant.selvane.Stalled"), 300));
        QVERIFY(!stalled
                     .call(QStringLiteral("com.mirovant.selvane.Stalled"), kPath, kInterface, QStringLiteral("Count"),
                           {}, 300)
                     .answered);
        DesktopNotifications::notify(stalled, QStringLiteral("Selvane"), QStringLiteral("title"),
                                     QStringLiteral("body"), 300);
        // A hang would be forever (or Qt's 25 s for a call that forgot its
        // deadline); twenty seconds is far more than the short deadlines.
        QVERIFY2(took.elapsed() < 20000, qPrintable(QString::number(took.elapsed())));
        stalled.close();
    }

    // The short step a test asks for is taken only in a program a test
    // started; a user's environment that happens to hold the names keeps the
    // full deadline.
    void theShortStepIsATestsOnly_data()
    {
        QTest::addColumn<QByteArray>("test");  // SELVANE_TEST; "unset" for none
        QTest::addColumn<QByteArray>("asked"); // SELVANE_BUS_STEP_MS; "unset" for none
        QTest::addColumn<int>("expected");
        const int full = BusExport::kTimeoutMs;
        QTest::newRow("a test asks") << QByteArray("1") << QByteArray("250") << 250;
        QTest::newRow("a test asks more than the full step") << QByteArray("1") << QByteArray("90000") << full;
        QTest::newRow("a test asks nothing") << QByteArray("1") << QByteArray("unset") << full;
        QTest::newRow("a test asks zero") << QByteArray("1") << QByteArray("0") << full;
        QTest::newRow("a test asks a word") << QByteArray("1") << QByteArray("soon") << full;
        QTest::newRow("no test") << QByteArray("unset") << QByteArray("250") << full;
        QTest::newRow("test is 0") << QByteArray("0") << QByteArray("250") << full;
        QTest::newRow("test is empty") << QByteArray("") << QByteArray("250") << full;
        QTest::newRow("test is a word") << QByteArray("no") << QByteArray("250") << full;
    }
    void theShortStepIsATestsOnly()
    {
        QFETCH(QByteArray, test);
        QFETCH(QByteArray, asked);
        QFETCH(int, expected);
        // What the test process had is put back, whatever the row set.
        std::vector<std::pair<const char*, std::optional<QByteArray>>> kept;
        for (const char* name : {"SELVANE_TEST", "SELVANE_BUS_STEP_MS"})
            kept.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        const auto restore = qScopeGuard([&kept] {
            for (const auto& [name, value] : kept)
                value ? qputenv(name, *value) : qunsetenv(name);
        });
        const auto set = [](const char* name, const QByteArray& value) {
            if (value == "unset")
                qunsetenv(name);
            else
                qputenv(name, value);
        };
        set("SELVANE_TEST", test);
        set("SELVANE_BUS_STEP_MS", asked);
        QCOMPARE(BusExport::stepTimeoutMs(), expected);
    }

    void aNotificationReachesTheServer()
    {
        const BusConnection server = connect(QStringLiteral("server"));
        const BusConnection client = connect(QStringLiteral("client"));
        NotificationServer notifications;
        BusExport exported(QStringLiteral("/org/freedesktop/Notifications"));
        QVERIFY(exported.offer(&notifications, server));
        QCOMPARE(exported.requestName(QStringLiteral("org.freedesktop.Notifications"), kSlowMachineMs),
                 BusExport::Name::owned);

        DesktopNotifications::notify(client, QStringLiteral("Selvane"), QStringLiteral("Cleaned up"),
                                     QStringLiteral("3 files moved to the Trash"));
        QTRY_COMPARE_WITH_TIMEOUT(notifications.received,
                                  QStringList{QStringLiteral("Selvane|Cleaned up|3 files moved to the Trash|-1")},
                                  kSlowMachineMs);
    }
};

QTEST_MAIN(tst_BusExport)
#include "tst_busexport.moc"
