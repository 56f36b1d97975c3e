#include "app/SingleInstance.h"
#include "platform/sessionbus/FakeBus.h"
#include "platform/sessionbus/SessionBus.h"
#include "support/Deadline.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <memory>
#include <utility>

// The single-instance claim on the session bus: first owner runs, a later
// launch hands over, and a bus that never answers cannot hold start-up.
Q_DECLARE_METATYPE(FakeBus::Mode)

class tst_SingleInstance : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;
    std::unique_ptr<PrivateBus> m_bus;
    int m_activations = 0;

    std::function<void()> counter()
    {
        return [this] { ++m_activations; };
    }
    bool nameOwned()
    {
        QDBusConnection watcher = QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("watcher"));
        return watcher.interface()->isServiceRegistered(QLatin1String(SingleInstance::serviceName)).value();
    }

private slots:
    void initTestCase() { m_bus = std::make_unique<PrivateBus>(); }
    void init() { m_activations = 0; }

    void withoutABusEveryLaunchRuns()
    {
        SingleInstance instance;
        QVERIFY(instance.claim(counter(), QString()));
        QVERIFY(instance.claim(counter(), QStringLiteral("unix:path=/nonexistent/selvane-bus")));
    }

    // A bus that takes connections and never answers (or answers only the
    // authentication) is left by the deadline the claim is given, and the
    // launch runs on its own. Each bus is met twice, with a short deadline
    // and with one 8 s longer, beside each other: the longer claim ends about
    // 8 s after the shorter one. A claim that waits out a time-out of its own
    // instead (Qt's 25 s for a call) ends at the same moment with either.
    void aSilentBusIsLeftByTheClaimsDeadline_data()
    {
        QTest::addColumn<FakeBus::Mode>("mode");
        QTest::newRow("silent") << FakeBus::Mode::Silent;
        QTest::newRow("silent after the authentication") << FakeBus::Mode::AnswersAuthOnly;
    }
    void aSilentBusIsLeftByTheClaimsDeadline()
    {
        QFETCH(FakeBus::Mode, mode);
        constexpr int kShortMs = 500;
        constexpr int kLongMs = kShortMs + 8000;
        FakeBus shortBus(mode, m_tmp.path() + QStringLiteral("/short"));
        FakeBus longBus(mode, m_tmp.path() + QStringLiteral("/long"));
        QVERIFY(shortBus.isListening() && longBus.isListening());
        // Each claim on a thread of its own, timed there.
        const auto claimOn = [](const QString& address, int deadlineMs) {
            return QtConcurrent::run([address, deadlineMs] {
                QElapsedTimer clock;
                clock.start();
                SingleInstance instance;
                const bool runs = instance.claim([] {}, address, deadlineMs);
                return std::pair{runs, clock.elapsed()};
            });
        };
        QFuture<std::pair<bool, qint64>> longer = claimOn(longBus.address(), kLongMs);
        QFuture<std::pair<bool, qint64>> shorter = claimOn(shortBus.address(), kShortMs);
        QTRY_VERIFY(longer.isFinished() && shorter.isFinished());
        const auto [shortRuns, shortMs] = shorter.result();
        const auto [longRuns, longMs] = longer.result();
        qInfo().noquote() << "claims given" << kShortMs << "ms and" << kLongMs << "ms took" << shortMs << "ms and"
                          << longMs << "ms";
        QVERIFY(shortRuns && longRuns);
        QVERIFY(shortBus.connections() >= 1 && longBus.connections() >= 1);
        // Half the difference of the deadlines: the rest is left to the load.
        QVERIFY2(longMs - shortMs >= (kLongMs - kShortMs) / 2,
                 qPrintable(QStringLiteral("a claim given %1 ms took %2 ms, one given %3 ms took %4 ms: the claim "
                                           "does not end by its deadline")
                                .arg(kShortMs)
                                .arg(shortMs)
                                .arg(kLongMs)
                                .arg(longMs)));
    }

    void theFirstRunsAndASecondHandsOver()
    {
        if (m_bus->address().isEmpty())
            QSKIP("dbus-daemon is not available");
        auto first = std::make_unique<SingleInstance>();
        QVERIFY(first->claim(counter(), m_bus->address()));
        QVERIFY(nameOwned());

        // The second launch waits for the first to answer, which it does on
        // this thread's event loop; each step gets time enough for a loaded
        // machine.
        constexpr int slowMachineMs = 30000;
        QFuture<bool> second = QtConcurrent::run([address = m_bus->address()] {
            SingleInstance instance;
            return instance.claim([] {}, address, slowMachineMs);
        });
        QTRY_VERIFY_WITH_TIMEOUT(second.isFinished(), 3 * slowMachineMs);
        QCOMPARE(second.result(), false);
        QCOMPARE(m_activations, 1);
        QVERIFY(nameOwned());

        // When the first goes, the name is free for the next launch.
        first.reset();
        QTRY_VERIFY(!nameOwned());
        SingleInstance third;
        QVERIFY(third.claim(counter(), m_bus->address()));
        QVERIFY(nameOwned());
    }

    void anOwnerThatCannotComeForwardLetsTheLaunchRun()
    {
        if (m_bus->address().isEmpty())
            QSKIP("dbus-daemon is not available");
        QDBusConnection holder = QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("holder"));
        QVERIFY(holder.registerService(QLatin1String(SingleInstance::serviceName)));
        SingleInstance instance;
        QVERIFY(instance.claim(counter(), m_bus->address()));
        QCOMPARE(m_activations, 0);
        QDBusConnection::disconnectFromBus(QStringLiteral("holder"));
    }

    // A start in the background (the session bus starting Selvane for a
    // launcher) exports its services before it asks for the name, and leaves
    // a Selvane that already runs alone: no window comes forward.
    void aBackgroundStartLeavesTheRunningOneAlone()
    {
        if (m_bus->address().isEmpty())
            QSKIP("dbus-daemon is not available");
        SingleInstance first;
        QVERIFY(first.claim(counter(), m_bus->address()));
        const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus->address().toUtf8());
        int exports = 0;
        SingleInstance background;
        const bool runs = background.claimInBackground(
            counter(), [&exports](const BusConnection& bus) { exports += bus.isConnected() ? 1 : 0; });
        qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
        QVERIFY(!runs);
        QCOMPARE(exports, 1);
        QCOMPARE(m_activations, 0);
        QVERIFY(nameOwned());
    }

    // The self-check never claims the name, but it must not wait for a silent
    // bus either (the appearance and tray code ask the session bus): it gives
    // the bus up by the program's deadline, made 1 s here, not by Qt's 25 s
    // call timeout. A self-check without a bus runs beside it, so that both
    // meet the same load: at a load of 44 on 8 processors they took 16.0 s and
    // 13.9 s, and the silent bus's may take 10 s more.
    void aSelfCheckRunsOnASilentBus()
    {
        const QString binary = qEnvironmentVariable("SELVANE_BINARY");
        if (binary.isEmpty())
            QSKIP("SELVANE_BINARY is not set (run through ctest)");
        FakeBus fake(FakeBus::Mode::Silent, m_tmp.path() + "/selfcheck");
        QVERIFY(fake.isListening());
        struct Run {
            QString name;
            QString bus;
            QProcess process;
            QElapsedTimer clock;
            qint64 endedMs = -1;
        };
        Run silent;
        silent.name = QStringLiteral("silent");
        silent.bus = fake.address();
        Run control;
        control.name = QStringLiteral("control");
        control.bus = QLatin1String(SessionBus::noBusAddress);
        for (Run* run : {&silent, &control}) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), run->bus);
            env.insert(QStringLiteral("SELVANE_TEST"), QStringLiteral("1"));
            env.insert(QStringLiteral("SELVANE_BUS_STEP_MS"), QStringLiteral("1000"));
            // A home with one download: the self-check waits a while for the
            // recent files of an empty library.
            const QString home = m_tmp.path() + QStringLiteral("/selfcheck-") + run->name;
            QVERIFY(QDir().mkpath(home + QStringLiteral("/Downloads")));
            QFile download(home + QStringLiteral("/Downloads/notes.txt"));
            QVERIFY(download.open(QIODevice::WriteOnly) && download.write("notes\n") > 0);
            download.close();
            env.insert(QStringLiteral("HOME"), home);
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
            env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
            env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
            run->process.setProcessEnvironment(env);
        }
        for (Run* run : {&silent, &control}) {
            run->clock.start();
            run->process.start(binary, {QStringLiteral("--self-check")});
            QVERIFY(run->process.waitForStarted(TestSupport::kDeadlineMs));
        }
        const auto stop = qScopeGuard([&] {
            for (Run* run : {&silent, &control})
                if (run->process.state() != QProcess::NotRunning) {
                    run->process.kill();
                    run->process.waitForFinished();
                }
        });
        SELVANE_TRY_WAIT(([&] {
                             for (Run* run : {&silent, &control})
                                 if (run->endedMs < 0 && run->process.state() == QProcess::NotRunning)
                                     run->endedMs = run->clock.elapsed();
                             return silent.endedMs >= 0 && control.endedMs >= 0;
                         }()),
                         TestSupport::kDeadlineMs);
        QVERIFY(silent.endedMs >= 0 && control.endedMs >= 0);
        qInfo().noquote() << "self-check on a silent bus" << silent.endedMs << "ms, without a bus" << control.endedMs
                          << "ms";
        QCOMPARE(silent.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(control.process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(silent.process.readAllStandardError().contains(SessionBus::gaveUpLine),
                 "the silent bus was not given up");
        // The program's deadline is 1 s a step; Qt's call timeout, 25 s.
        QVERIFY2(silent.endedMs <= control.endedMs + 10000,
                 qPrintable(QStringLiteral("the self-check on a silent bus took %1 ms, the one without a bus %2 ms")
                                .arg(silent.endedMs)
                                .arg(control.endedMs)));
    }

    // Last: it gives up the session bus of this process. Start-up on a session
    // bus that never answers goes on within the time limit, and later users
    // of the session bus find none instead of waiting for it.
    void theSessionClaimGivesUpASilentBus()
    {
        FakeBus fake(FakeBus::Mode::Silent, m_tmp.path() + "/session");
        QVERIFY(fake.isListening());
        qputenv("DBUS_SESSION_BUS_ADDRESS", fake.address().toUtf8());
        SingleInstance instance;
        QVERIFY(instance.claim(counter()));
        QCOMPARE(qgetenv("DBUS_SESSION_BUS_ADDRESS"), QByteArray(SessionBus::unavailableAddress));

        QFuture<bool> later = QtConcurrent::run([] { return QDBusConnection::sessionBus().isConnected(); });
        QTRY_VERIFY_WITH_TIMEOUT(later.isFinished(), TestSupport::kDeadlineMs);
        QVERIFY(!later.result());
    }
};

QTEST_GUILESS_MAIN(tst_SingleInstance)
#include "tst_singleinstance.moc"
