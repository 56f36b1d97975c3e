// The built program on a session bus that stalls: one that accepts the
// connection and never answers, one that answers the authentication only, one
// that greets every client (authentication, "Hello") and answers nothing
// after, and one that serves its first one, two or three clients as a bus
// does and then answers no new one. Whatever the run (the self-check, a
// command-line verb that would ask the running instance, the window on a
// display with Qt's accessibility bridge, `quick-search` with no instance
// running), it ends or shows its window within its deadline, and says once
// that it goes on without the bus when it met a client that got no answer.
#include "platform/sessionbus/FakeBus.h"
#include "platform/sessionbus/SessionBus.h"
#include "support/TestSupport.h"
#include "support/XvfbServer.h"

#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QtTest>

namespace {

enum class Run { selfCheck, verb, window, quickSearch };

// The deadline of each bus step in the programs the test starts.
constexpr int kBusStepMs = 1000;

} // namespace

Q_DECLARE_METATYPE(FakeBus::Mode)
Q_DECLARE_METATYPE(Run)

class tst_StallingBus : public QObject {
    Q_OBJECT

    // One X server for the rows that show a window: each row's program is
    // gone, with its windows, before the next starts.
    std::unique_ptr<TestSupport::XvfbServer> m_display;

private slots:
    void theProgramRunsWithoutAStallingBus_data()
    {
        QTest::addColumn<FakeBus::Mode>("mode");
        QTest::addColumn<int>("answered"); // clients served before the stall
        QTest::addColumn<Run>("run");
        QTest::addColumn<QByteArray>("stopAfter"); // the bus stops once a client has sent it
        struct Stall {
            FakeBus::Mode mode;
            int answered;
            const char* name;
        };
        const Stall stalls[] = {
            {FakeBus::Mode::Silent, 0, "silent bus"},
            {FakeBus::Mode::AnswersAuthOnly, 0, "bus answering the greeting only"},
            {FakeBus::Mode::StallsAfterHello, 0, "bus stalling after Hello"},
            {FakeBus::Mode::Silent, 1, "bus answering its first client only"},
            {FakeBus::Mode::Silent, 2, "bus answering its first 2 clients"},
            {FakeBus::Mode::Silent, 3, "bus answering its first 3 clients"},
        };
        for (const Stall& stall : stalls) {
            QTest::addRow("self-check, %s", stall.name)
                << stall.mode << stall.answered << Run::selfCheck << QByteArray();
            QTest::addRow("window under X, %s", stall.name)
                << stall.mode << stall.answered << Run::window << QByteArray();
            QTest::addRow("quick-search under X, %s", stall.name)
                << stall.mode << stall.answered << Run::quickSearch << QByteArray();
            if (stall.answered == 0)
                QTest::addRow("find, %s", stall.name) << stall.mode << stall.answered << Run::verb << QByteArray();
        }
        // The window's start goes on after the name is claimed (Qt's
        // accessibility bridge and menu bar ask the bus then): a bus that
        // stops there is found while they wait.
        QTest::newRow("window under X, bus stopping once the name is claimed")
            << FakeBus::Mode::Silent << 100 << Run::window << QByteArray("RequestName");
    }
    void theProgramRunsWithoutAStallingBus()
    {
        QFETCH(FakeBus::Mode, mode);
        QFETCH(int, answered);
        QFETCH(Run, run);
        QFETCH(QByteArray, stopAfter);
        const QString binary = qEnvironmentVariable("SELVANE_BINARY");
        if (binary.isEmpty())
            QSKIP("SELVANE_BINARY is not set (run through ctest)");

        TestSupport::PrivateHome home;
        QVERIFY(home.isValid());
        TestSupport::writeFile(home.filePath(QStringLiteral("Downloads/notes.txt")), "notes\n");
        std::unique_ptr<PrivateBus> working;
        if (answered > 0) {
            working = std::make_unique<PrivateBus>();
            if (working->address().isEmpty())
                QSKIP("dbus-daemon is not installed");
        }
        FakeBus bus = answered > 0
            ? FakeBus(answered, working->address(), mode, home.filePath(QStringLiteral("bus")), stopAfter)
            : FakeBus(mode, home.filePath(QStringLiteral("bus")));
        QVERIFY(bus.isListening());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        // The program's deadline for each bus step, shorter than its own 3 s:
        // each row waits it out once or twice. A bus that answers does so
        // well within it, at a load of 30 and under the sanitizers too.
        env.insert(QStringLiteral("SELVANE_TEST"), QStringLiteral("1"));
        env.insert(QStringLiteral("SELVANE_BUS_STEP_MS"), QString::number(kBusStepMs));
        // Qt's accessibility bridge asks the session bus for the
        // accessibility bus as the first widget is made.
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        const bool onDisplay = run == Run::window || run == Run::quickSearch;
        if (onDisplay) {
            if (!m_display)
                m_display = std::make_unique<TestSupport::XvfbServer>();
            SELVANE_REQUIRE_XVFB(*m_display);
            if (QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty())
                QSKIP("xwininfo is not installed");
            m_display->showOn(env);
        }

        QProcess process;
        process.setProcessEnvironment(env);
        const QStringList arguments = run == Run::selfCheck ? QStringList{QStringLiteral("--self-check")}
            : run == Run::verb        ? QStringList{QStringLiteral("find"), QStringLiteral("notes")}
            : run == Run::quickSearch ? QStringList{QStringLiteral("quick-search")}
                                      : QStringList{};
        process.start(binary, arguments);
        QVERIFY(process.waitForStarted());
        const auto stop = qScopeGuard([&] {
            if (process.state() != QProcess::NotRunning) {
                process.kill();
                process.waitForFinished();
            }
        });
        // Only a wait for the bus without end fails here: the tests' deadline.
        constexpr int kLimitMs = TestSupport::kDeadlineMs;
        if (onDisplay) {
            const QString window =
                run == Run::window ? QStringLiteral("Selvane") : QStringLiteral("Quick Search \u2014 Selvane");
            QTRY_VERIFY_WITH_TIMEOUT(m_display->showsWindow(window), kLimitMs);
            QCOMPARE(process.state(), QProcess::Running);
            process.terminate();
            QVERIFY(process.waitForFinished(kLimitMs));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, kLimitMs);
        }
        const QByteArray out = process.readAllStandardOutput();
        const QByteArray err = process.readAllStandardError();
        QVERIFY2(onDisplay || process.exitStatus() == QProcess::NormalExit, err.constData());
        if (run == Run::selfCheck)
            QVERIFY2(out.contains("[self-check] summary:"), out.constData());
        if (run == Run::verb) {
            QVERIFY2(process.exitCode() == 0, (out + err).constData());
            QVERIFY2(out.contains("notes.txt"), out.constData());
        }
        // Said once when a client of the program got no answer; never when
        // every client it made was served.
        QCOMPARE(err.count(SessionBus::gaveUpLine), bus.connections() > answered || !stopAfter.isEmpty() ? 1 : 0);
    }
};

QTEST_GUILESS_MAIN(tst_StallingBus)
#include "tst_stallingbus.moc"
