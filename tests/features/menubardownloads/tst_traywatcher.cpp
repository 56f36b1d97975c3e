#include "features/menubardownloads/MenuBarDownloadsFeature.h"
#include "platform/sessionbus/FakeBus.h"
#include "platform/sessionbus/TrayHostWatch.h"
#include "platform/themes/FileIcon.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"
#include "ui/feature/FeatureContext.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QIcon>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

#include <memory>

// The tray follows its host, the StatusNotifier watcher on the session bus:
// on a private bus a fake watcher appears after the start (a panel that
// starts after Selvane), goes and comes back, and the tray icon follows
// without the window doing anything.
class tst_TrayWatcher : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateBus> m_bus;
    QString m_address;
    int m_round = 0;

    QString appName() const { return QStringLiteral("tray-app-%1").arg(m_round); }
    QString watcherName() const { return QStringLiteral("tray-watcher-%1").arg(m_round); }
    BusConnection appBus() const { return BusConnection(QDBusConnection(appName())); }
    QDBusConnection watcherBus() const { return QDBusConnection(watcherName()); }
    bool watcherAppears() { return watcherBus().registerService(QString::fromLatin1(TrayHostWatch::watcherService)); }
    bool watcherGoes() { return watcherBus().unregisterService(QString::fromLatin1(TrayHostWatch::watcherService)); }

private slots:
    void initTestCase()
    {
        m_bus = std::make_unique<PrivateBus>();
        m_address = m_bus->address();
        if (m_address.isEmpty())
            QSKIP("dbus-daemon is not installed");
    }
    void cleanupTestCase() { m_bus.reset(); }
    void init()
    {
        ++m_round;
        QVERIFY(QDBusConnection::connectToBus(m_address, appName()).isConnected());
        QVERIFY(QDBusConnection::connectToBus(m_address, watcherName()).isConnected());
    }
    void cleanup()
    {
        QDBusConnection::disconnectFromBus(watcherName());
        QDBusConnection::disconnectFromBus(appName());
    }

    void trayWatcherFollowsTheHost()
    {
        TrayHostWatch watch(appBus());
        QSignalSpy changes(&watch, &TrayHostWatch::availableChanged);
        QVERIFY(!watch.isAvailable());

        QVERIFY(watcherAppears());
        QTRY_VERIFY_WITH_TIMEOUT(watch.isAvailable(), TestSupport::kDeadlineMs);
        QVERIFY(watcherGoes());
        QTRY_VERIFY_WITH_TIMEOUT(!watch.isAvailable(), TestSupport::kDeadlineMs);
        QCOMPARE(changes.size(), 2);
        QCOMPARE(changes[0][0].toBool(), true);
        QCOMPARE(changes[1][0].toBool(), false);
    }

    void trayWatcherThereBeforeTheStartIsSeen()
    {
        QVERIFY(watcherAppears());
        TrayHostWatch watch(appBus());
        QTRY_VERIFY_WITH_TIMEOUT(watch.isAvailable(), TestSupport::kDeadlineMs);
    }

    void trayIconAppearsWhenTheHostStartsLater()
    {
        TestSupport::PrivateDefaults defaults;
        MenuBarDownloadsFeature feature;
        FeatureContext context;
        context.defaults = &defaults;
        context.bus = appBus();
        feature.start(context);
        QTest::qWait(200);
        QVERIFY(!feature.isTrayShown());

        QVERIFY(watcherAppears());
        QTRY_VERIFY_WITH_TIMEOUT(feature.isTrayShown(), TestSupport::kDeadlineMs);
        QVERIFY(feature.trayIcon());
        // The panel restarts: the icon goes with it and comes back with it.
        QVERIFY(watcherGoes());
        QTRY_VERIFY_WITH_TIMEOUT(!feature.isTrayShown(), TestSupport::kDeadlineMs);
        QVERIFY(watcherAppears());
        QTRY_VERIFY_WITH_TIMEOUT(feature.isTrayShown(), TestSupport::kDeadlineMs);
    }

    // The tray's icon is the symbolic one, drawn in the light grey that tray
    // hosts recolour (found from the build tree too), not a near-black glyph.
    void trayIconIsTheSymbolicOne()
    {
        // The icon themes are listed on the disk pool; until then a theme
        // icon draws nothing.
        QTRY_VERIFY_WITH_TIMEOUT(FileIcon::listLater(IconThemeFiles::current()) != nullptr, TestSupport::kDeadlineMs);
        const QImage image = MenuBarDownloadsFeature::symbolicIcon().pixmap(32, 32).toImage();
        QVERIFY(!image.isNull());
        bool symbolicGrey = false;
        bool dark = false;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() < 250)
                    continue;
                symbolicGrey |= c.red() == 0xbe && c.green() == 0xbe && c.blue() == 0xbe;
                dark |= c.lightness() < 100;
            }
        QVERIFY(symbolicGrey);
        QVERIFY(!dark);
    }
};

QTEST_MAIN(tst_TrayWatcher)
#include "tst_traywatcher.moc"
