#include "app/SingleInstance.h"
#include "platform/sessionbus/FakeBus.h"
#include "platform/sessionbus/SessionBus.h"
#include "support/Deadline.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <memory>

// The single-instance claim on the session bus: first owner runs, a later
// launch hands over, and a bus that never answers cannot hold start-up.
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

    void aSilentBusIsLeftAfterTheTimeLimit()
    {
        FakeBus fake(FakeBus::Mode::Silent, m_tmp.path() + "/silent");
        QVERIFY(fake.isListening());
        SingleInstance instance;
        QVERIFY(instance.claim(counter(), fake.address(), 500));
        QVERIFY(fake.connections() >= 1);
    }

    void aBusSilentAfterAuthenticationIsLeftToo()
    {
        FakeBus fake(FakeBus::Mode::AnswersAuthOnly, m_tmp.path() + "/auth-only");
        QVERIFY(fake.isListening());
        SingleInstance instance;
        QVERIFY(instance.claim(counter(), fake.address(), 500));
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
    // bus either (the appearance and tray code ask the session bus).
    void aSelfCheckRunsOnASilentBus()
    {
        const QString binary = qEnvironmentVariable("SELVANE_BINARY");
        if (binary.isEmpty())
            QSKIP("SELVANE_BINARY is not set (run through ctest)");
        FakeBus fake(FakeBus::Mode::Silent, m_tmp.path() + "/selfcheck");
        QVERIFY(fake.isListening());
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), fake.address());
        // A home with one download: the self-check waits a while for the
        // recent files of an empty library.
        const QString home = m_tmp.path() + QStringLiteral("/selfcheck-home");
        QVERIFY(QDir().mkpath(home + QStringLiteral("/Downloads")));
        QFile download(home + QStringLiteral("/Downloads/notes.txt"));
        QVERIFY(download.open(QIODevice::WriteOnly) && download.write("notes\n") > 0);
        download.close();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        run.setProcessEnvironment(env);
        run.start(binary, {QStringLiteral("--self-check")});
        QVERIFY(run.waitForStarted(TestSupport::kDeadlineMs));
        QTRY_VERIFY_WITH_TIMEOUT(run.state() == QProcess::NotRunning, 60000);
        if (run.state() != QProcess::NotRunning)
            run.kill();
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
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
