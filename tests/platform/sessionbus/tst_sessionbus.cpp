#include "platform/sessionbus/FakeBus.h"
#include "platform/sessionbus/SessionBus.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/socket.h>
#include <sys/un.h>

// The session bus probe: it talks to a bus with a deadline before Qt's
// connection (which would wait without end) is ever asked to.
class tst_SessionBus : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;
    std::unique_ptr<PrivateBus> m_bus;
    // A deadline that a bus which answers meets on a busy machine, where the
    // check waits it out to the end (the bus is silent after that answer).
    static constexpr int kAnswerMs = 5000;

private slots:
    void initTestCase() { m_bus = std::make_unique<PrivateBus>(); }

    void aRealBusAnswers()
    {
        if (m_bus->address().isEmpty())
            QSKIP("dbus-daemon is not available");
        // A bus that answers is found at its answer: the deadline only has
        // to be one a busy machine's bus meets.
        QCOMPARE(SessionBus::probe(m_bus->address(), TestSupport::kDeadlineMs), SessionBus::Probe::Answers);
        // Entries that do not connect are passed over, as libdbus does.
        QCOMPARE(SessionBus::probe(QStringLiteral("unix:path=/nonexistent/selvane-bus;") + m_bus->address(),
                                   TestSupport::kDeadlineMs),
                 SessionBus::Probe::Answers);
        const std::optional<QDBusConnection> bus =
            SessionBus::connect(m_bus->address(), QStringLiteral("probe-test"), TestSupport::kDeadlineMs);
        QVERIFY(bus);
        QVERIFY(bus->isConnected());
        QDBusConnection::disconnectFromBus(QStringLiteral("probe-test"));
    }

    void aSilentBusIsGivenUpAtTheDeadline()
    {
        FakeBus fake(FakeBus::Mode::Silent, m_tmp.path() + "/silent");
        QVERIFY(fake.isListening());
        QCOMPARE(SessionBus::probe(fake.address(), 300), SessionBus::Probe::Silent);
        // The fake never answers, so the probe's deadline decides alone; the
        // fake's thread may take it in only after that deadline on a busy
        // machine (what the probe sent waits for it in the socket).
        QTRY_COMPARE(fake.connections(), 1);
        QTRY_VERIFY(fake.received().startsWith(QByteArray("\0AUTH EXTERNAL ", 15)));
        // No connection is made for it.
        SessionBus::Probe found{};
        QVERIFY(!SessionBus::connect(fake.address(), QStringLiteral("never"), 200, &found));
        QCOMPARE(found, SessionBus::Probe::Silent);
    }

    void aBusSilentAfterAuthenticationIsGivenUp()
    {
        FakeBus fake(FakeBus::Mode::AnswersAuthOnly, m_tmp.path() + "/auth-only");
        QVERIFY(fake.isListening());
        // Long enough for the answer to the authentication to arrive on a
        // busy machine (the probe sends Hello only after it).
        QCOMPARE(SessionBus::probe(fake.address(), kAnswerMs), SessionBus::Probe::Silent);
        // The Hello call followed the authentication.
        QTRY_VERIFY(fake.received().contains("BEGIN\r\n"));
        QVERIFY(fake.received().contains("Hello"));
    }

    // A bus that greets every client (authentication, Hello) and then answers
    // no call: Qt's connection would be made, and every call on it (the
    // single-instance claim, the accessibility bridge) would wait.
    void aBusThatStallsAfterTheGreetingIsGivenUp()
    {
        FakeBus fake(FakeBus::Mode::StallsAfterHello, m_tmp.path() + "/stalls");
        QVERIFY(fake.isListening());
        QCOMPARE(SessionBus::probe(fake.address(), 500), SessionBus::Probe::Silent);
        SessionBus::Probe found{};
        QVERIFY(!SessionBus::connect(fake.address(), QStringLiteral("never-stalled"), 300, &found));
        QCOMPARE(found, SessionBus::Probe::Silent);
    }

    // A bus that answers the probe and not Qt's connection right after it
    // (it serves its first client only): the connection is cut at the
    // deadline, and Qt's bus thread, which waited for it, serves the next
    // connection to a working bus.
    void aConnectionTheBusStopsAnsweringIsCut()
    {
        if (m_bus->address().isEmpty())
            QSKIP("dbus-daemon is not available");
        // The deadline covers the probe, passed through to the working bus,
        // and then Qt's connection, which it waits out. On a machine too
        // busy for the bus to answer the probe within it, the fake meets no
        // second connection: the run is made again with a longer one.
        const int deadlines[] = {kAnswerMs, 4 * kAnswerMs, TestSupport::kDeadlineMs};
        for (const int deadlineMs : deadlines) {
            const QString name = QStringLiteral("cut-%1").arg(deadlineMs);
            FakeBus fake(1, m_bus->address(), FakeBus::Mode::Silent,
                         m_tmp.path() + QStringLiteral("/first-only-%1").arg(deadlineMs));
            QVERIFY(fake.isListening());
            SessionBus::Probe found{};
            QVERIFY(!SessionBus::connect(fake.address(), name, deadlineMs, &found));
            QCOMPARE(found, SessionBus::Probe::Silent);
            QVERIFY(!QDBusConnection(name).isConnected());
            // Whether Qt's connection came (the fake's thread records it, on
            // a busy machine after the cut).
            if (deadlineMs != deadlines[std::size(deadlines) - 1]) {
                if (!QTest::qWaitFor([&fake] { return fake.connections() == 2; }, 1000))
                    continue;
            } else {
                QTRY_COMPARE(fake.connections(), 2);
            }
            break;
        }

        const std::optional<QDBusConnection> next =
            SessionBus::connect(m_bus->address(), QStringLiteral("after-cut"), TestSupport::kDeadlineMs);
        QVERIFY(next && next->isConnected());
        QDBusConnection::disconnectFromBus(QStringLiteral("after-cut"));
    }

    // The session bus stops answering new clients once the process has a
    // connection to it: it is given up, and the connection made before is
    // shut with it.
    void aSessionBusThatStallsIsGivenUpWithItsConnections()
    {
        if (m_bus->address().isEmpty())
            QSKIP("dbus-daemon is not available");
        FakeBus fake(2, m_bus->address(), FakeBus::Mode::Silent, m_tmp.path() + "/first-two");
        QVERIFY(fake.isListening());
        const TestSupport::ScopedVariable address("DBUS_SESSION_BUS_ADDRESS", fake.address().toUtf8());
        const std::optional<QDBusConnection> first =
            SessionBus::connect(SessionBus::address(), QStringLiteral("served"), TestSupport::kDeadlineMs);
        QVERIFY(first && first->isConnected());

        SessionBus::Probe found{};
        QVERIFY(!SessionBus::connect(SessionBus::address(), QStringLiteral("unserved"), 500, &found));
        QCOMPARE(found, SessionBus::Probe::Silent);
        QCOMPARE(qgetenv("DBUS_SESSION_BUS_ADDRESS"), QByteArray(SessionBus::unavailableAddress));
        QTRY_VERIFY(!QDBusConnection(QStringLiteral("served")).isConnected());
        QDBusConnection::disconnectFromBus(QStringLiteral("served"));
    }

    // The start ends while the watch's look at a silent bus is under way:
    // the end waits for that look and gives the bus up, so that the event
    // loop's first calls do not meet it.
    void theStartsLastLookAtTheBusIsWaitedFor()
    {
        FakeBus fake(FakeBus::Mode::Silent, m_tmp.path() + "/silent-at-the-end");
        QVERIFY(fake.isListening());
        const TestSupport::ScopedVariable address("DBUS_SESSION_BUS_ADDRESS", fake.address().toUtf8());
        SessionBus::StartWatch watch(2000);
        // Once the bus has a connection, the look is under way (or, on a
        // machine slow enough, already over: the outcome is the same).
        QTRY_VERIFY_WITH_TIMEOUT(fake.connections() > 0, 60000);
        watch.startEnded();
        QCOMPARE(qgetenv("DBUS_SESSION_BUS_ADDRESS"), QByteArray(SessionBus::unavailableAddress));
    }

    // The fakes never answer, so a probe's deadline alone decides it; what
    // it sent them is read on their threads, on a busy machine after that
    // deadline.
    void escapedAndAbstractAddresses()
    {
        FakeBus spaced(FakeBus::Mode::Silent, m_tmp.path() + "/with space");
        QVERIFY(spaced.address().contains("%20"));
        QCOMPARE(SessionBus::probe(spaced.address(), 100), SessionBus::Probe::Silent);
        QTRY_COMPARE(spaced.connections(), 1);

        FakeBus abstract(FakeBus::Mode::Silent, QStringLiteral("selvane-test-%1").arg(::getpid()), true);
        QVERIFY(abstract.isListening());
        QCOMPARE(SessionBus::probe(abstract.address() + ",guid=0123456789abcdef0123456789abcdef", 100),
                 SessionBus::Probe::Silent);
        QTRY_COMPARE(abstract.connections(), 1);
    }

    void nothingToReach()
    {
        QCOMPARE(SessionBus::probe(QStringLiteral("unix:path=/nonexistent/selvane-bus"), 3000),
                 SessionBus::Probe::Unreachable);
        QCOMPARE(SessionBus::probe(QString(), 100), SessionBus::Probe::Unreachable);
        QCOMPARE(SessionBus::probe(QStringLiteral("garbage"), 100), SessionBus::Probe::Unreachable);
        // The refusal of a port comes a moment after the connection is begun
        // (on a busy machine, late): the deadline only catches a hang.
        QCOMPARE(SessionBus::probe(QStringLiteral("tcp:host=127.0.0.1,port=1"), TestSupport::kDeadlineMs),
                 SessionBus::Probe::Unreachable);
    }

    void otherTransportsAreNotProbed()
    {
        QCOMPARE(SessionBus::probe(QStringLiteral("launchd:env=DBUS_LAUNCHD_SESSION_BUS_SOCKET"), 100),
                 SessionBus::Probe::NotProbed);
        QCOMPARE(SessionBus::probe(QStringLiteral("unixexec:path=/bin/true"), 100), SessionBus::Probe::NotProbed);
    }

    void addressFromTheEnvironment()
    {
        std::optional<TestSupport::ScopedVariable> address(std::in_place, "DBUS_SESSION_BUS_ADDRESS",
                                                           "unix:path=/somewhere/bus");
        QCOMPARE(SessionBus::address(), QStringLiteral("unix:path=/somewhere/bus"));

        address.reset();
        address.emplace("DBUS_SESSION_BUS_ADDRESS", QByteArray());
        QTemporaryDir runtime;
        const TestSupport::ScopedVariable runtimeFolder("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        QCOMPARE(SessionBus::address(), QString()); // no socket there
        FakeBus atRuntime(FakeBus::Mode::Silent, runtime.path() + "/bus");
        QVERIFY(atRuntime.isListening());
        QCOMPARE(SessionBus::address(), atRuntime.address());
    }
};

QTEST_GUILESS_MAIN(tst_SessionBus)
#include "tst_sessionbus.moc"
