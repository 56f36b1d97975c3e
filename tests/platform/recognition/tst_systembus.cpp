#include "platform/concurrency/BackgroundWork.h"
#include "platform/recognition/SystemPressure.h"
#include "platform/sessionbus/FakeBus.h"
#include "support/Deadline.h"

#include <QDBusConnection>
#include <QFuture>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent>
#include <QtTest>

#include <memory>

// power-profiles-daemon as the low-power check asks it: the ActiveProfile
// property of net.hadess.PowerProfiles.
class FakePowerProfiles : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.hadess.PowerProfiles")
    Q_PROPERTY(QString ActiveProfile READ activeProfile)
public:
    QString activeProfile() const { return profile; }
    QString profile = QStringLiteral("power-saver");
};

// The low-power check on the system bus: asked on the system-bus pool, each
// call with a deadline, so a bus that never answers costs a moment, not a
// stuck thread.
class tst_SystemBus : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;

    // Asks on the system bus's own pool, as the text index does.
    static QFuture<bool> askLowPower()
    {
        return QtConcurrent::run(&Background::pool(Background::Pool::systemBus),
                                 [] { return SystemPressure::lowPowerMode(); });
    }

private slots:
    void cleanup() { SystemPressure::forgetSystemBus(); }

    void systemBusProfileIsRead()
    {
        QProcess daemon;
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!daemon.waitForStarted(TestSupport::kDeadlineMs))
            QSKIP("dbus-daemon is not installed");
        QVERIFY(daemon.waitForReadyRead(TestSupport::kDeadlineMs));
        const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toUtf8());

        // The service answers on a thread of its own, as another process would.
        QThread serviceThread;
        serviceThread.start();
        auto* profiles = new FakePowerProfiles;
        profiles->moveToThread(&serviceThread);
        QDBusConnection service = QDBusConnection::connectToBus(address, QStringLiteral("power-profiles"));
        QVERIFY(service.registerObject(QStringLiteral("/net/hadess/PowerProfiles"), profiles,
                                       QDBusConnection::ExportAllProperties));
        QVERIFY(service.registerService(QStringLiteral("net.hadess.PowerProfiles")));

        QFuture<bool> first = askLowPower();
        QTRY_VERIFY_WITH_TIMEOUT(first.isFinished(), TestSupport::kDeadlineMs);
        QVERIFY(first.result());

        // The kept connection sees the profile change.
        QMetaObject::invokeMethod(
            profiles, [profiles] { profiles->profile = QStringLiteral("balanced"); }, Qt::BlockingQueuedConnection);
        QFuture<bool> second = askLowPower();
        QTRY_VERIFY_WITH_TIMEOUT(second.isFinished(), TestSupport::kDeadlineMs);
        QVERIFY(!second.result());

        service.unregisterService(QStringLiteral("net.hadess.PowerProfiles"));
        QDBusConnection::disconnectFromBus(QStringLiteral("power-profiles"));
        profiles->deleteLater();
        serviceThread.quit();
        serviceThread.wait();
        SystemPressure::forgetSystemBus();
        daemon.terminate();
        daemon.waitForFinished(3000);
    }

    void systemBusThatNeverAnswersIsLeftAlone_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("silent") << int(FakeBus::Mode::Silent);
        QTest::newRow("greets, then nothing") << int(FakeBus::Mode::StallsAfterHello);
    }
    void systemBusThatNeverAnswersIsLeftAlone()
    {
        QFETCH(int, mode);
        FakeBus bus(FakeBus::Mode(mode), m_tmp.filePath(QStringLiteral("system-bus-%1").arg(mode)));
        QVERIFY(bus.isListening());
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().toUtf8());

        // Comes back (a hang would be forever) with "not low power".
        QFuture<bool> asked = askLowPower();
        QTRY_VERIFY_WITH_TIMEOUT(asked.isFinished(), TestSupport::kDeadlineMs);
        QVERIFY(!asked.result());
        const int tried = bus.connections();
        QVERIFY(tried >= 1);

        // Left alone for a while: the next question does not knock again.
        QFuture<bool> again = askLowPower();
        QTRY_VERIFY_WITH_TIMEOUT(again.isFinished(), TestSupport::kDeadlineMs);
        QVERIFY(!again.result());
        QCOMPARE(bus.connections(), tried);
    }

    void missingSystemBusIsNotLowPower()
    {
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + QFile::encodeName(m_tmp.filePath(QStringLiteral("none"))));
        QFuture<bool> asked = askLowPower();
        QTRY_VERIFY_WITH_TIMEOUT(asked.isFinished(), TestSupport::kDeadlineMs);
        QVERIFY(!asked.result());
    }
};

QTEST_GUILESS_MAIN(tst_SystemBus)
#include "tst_systembus.moc"
