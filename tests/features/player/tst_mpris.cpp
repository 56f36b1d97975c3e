// The MPRIS2 service of the player (NowPlayingBridge) on a private session
// bus: the desktop's calls drive the player and the properties and signals
// tell what plays.
#include "PlayerFakes.h"
#include "features/player/NowPlayingBridge.h"
#include "features/player/PlayerService.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/mpris/MprisService.h"
#include "support/Deadline.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
// Bus name and object path come from the service's own constants, so the calls here follow any
// change to them. The interface name is spelt out because the MPRIS standard fixes it.
const QString service = QString::fromLatin1(NowPlayingBridge::serviceName);
const QString path = QString::fromLatin1(MprisService::objectPath);
const QString playerIface = QStringLiteral("org.mpris.MediaPlayer2.Player");
} // namespace

// One private bus daemon serves the whole run, while each test gets a new player and bridge. Two
// connections are opened per test: the bridge answers on one, and the other plays the desktop.
// Calls and property reads go out through call, and signals come back into changes and seeks. All
// of this shares one thread, so a reply or signal arrives only while the event loop runs.
class MprisTest : public QObject {
    Q_OBJECT

    QProcess m_daemon;
    // The address the daemon prints at its start; both connections of every test use it.
    QString m_address;
    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    FakePlayerWorkspace m_workspace;
    // Handed to the player's constructor and never deleted here; valid only from init to cleanup.
    FakePlayerBackend* m_backend = nullptr;
    FakeMetadataProbe* m_probe = nullptr;
    std::unique_ptr<PlayerService> m_player;
    // Refers to the player, so it is declared after it and reset before it.
    std::unique_ptr<NowPlayingBridge> m_bridge;
    // Counts the tests and is part of both connection names, so that no test picks up a connection
    // left from an earlier one.
    int m_round = 0;

    // Looks up the connection that init opened under this round's name; it does not open one
    // itself.
    QDBusConnection client() { return QDBusConnection(QStringLiteral("mpris-client-%1").arg(m_round)); }

    // The service answers on this thread, so calls wait while events run.
    QDBusMessage call(const QString& iface, const QString& method, const QVariantList& args = {})
    {
        QDBusMessage msg = QDBusMessage::createMethodCall(service, path, iface, method);
        msg.setArguments(args);
        QDBusPendingCall pending = client().asyncCall(msg, TestSupport::kDeadlineMs);
        QElapsedTimer t;
        t.start();
        // Events run in slices of up to 20 ms until the reply is in or the deadline passes.
        // Blocking here would keep the bridge from ever answering.
        while (!pending.isFinished() && t.elapsed() < TestSupport::kDeadlineMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // If the call has not finished, this is a message of type InvalidMessage, which matches
        // neither a reply nor an error in the checks.
        return pending.reply();
    }
    // Reads a property of the player interface only. Get wraps its value in a D-Bus variant, which
    // is taken off here; a failed call gives an invalid QVariant, which reads as an empty string,
    // false or 0.
    QVariant property(const QString& name)
    {
        const QDBusMessage reply =
            call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {playerIface, name});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().first().value<QDBusVariant>().variant();
    }
    QVariantMap metadata()
    {
        const QVariant v = property(QStringLiteral("Metadata"));
        QVariantMap map;
        // Qt delivers a map nested in a variant still packed as a QDBusArgument, so it has to be
        // streamed out.
        v.value<QDBusArgument>() >> map;
        return map;
    }

public:
    QList<QVariantMap> changes;
    QList<qlonglong> seeks;

public slots:
    // Qt Test runs private slots as tests, so the signal receivers are public. Changes of other
    // interfaces on the same object are left out of the list.
    void propertiesChanged(const QString& iface, const QVariantMap& changed, const QStringList&)
    {
        if (iface == playerIface)
            changes.append(changed);
    }
    void seeked(qlonglong position) { seeks.append(position); }

private slots:
    void initTestCase()
    {
        // With nofork the daemon stays a child of this process, so terminate can end it. It prints
        // its address on standard output, where initTestCase reads it.
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        // A skip in initTestCase skips all the tests of the class.
        if (!m_daemon.waitForStarted(TestSupport::kDeadlineMs))
            QSKIP("dbus-daemon is not installed");
        QVERIFY(m_daemon.waitForReadyRead(TestSupport::kDeadlineMs));
        // The line ends with a newline, which is trimmed off before the address is used to
        // connect.
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());
    }
    void cleanupTestCase()
    {
        m_daemon.terminate();
        // Waits for the exit so that the QProcess is not destroyed while the daemon still runs.
        m_daemon.waitForFinished(3000);
    }

    void init()
    {
        // Raised first, because the connection names below and client use it.
        ++m_round;
        QFile::remove(m_dir.filePath(QStringLiteral("defaults.json")));
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("defaults.json")));
        m_backend = new FakePlayerBackend;
        m_probe = new FakeMetadataProbe;
        m_player = std::make_unique<PlayerService>(m_backend, m_probe, *m_defaults, m_workspace);
        const QDBusConnection bus =
            QDBusConnection::connectToBus(m_address, QStringLiteral("mpris-service-%1").arg(m_round));
        QVERIFY(bus.isConnected());
        m_bridge = std::make_unique<NowPlayingBridge>(*m_player, BusConnection(bus));
        QVERIFY(m_bridge->isRegistered());
        // The client has a connection of its own, so calls and signals really travel over the bus.
        QVERIFY(QDBusConnection::connectToBus(m_address, QStringLiteral("mpris-client-%1").arg(m_round)).isConnected());
        changes.clear();
        seeks.clear();
        // Both subscriptions are made after the lists are cleared, so a test sees only its own
        // signals. The SLOT text must match the slot's signature, or connect returns false.
        QVERIFY(client().connect(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                 QStringLiteral("PropertiesChanged"), this,
                                 SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
        QVERIFY(client().connect(service, path, playerIface, QStringLiteral("Seeked"), this, SLOT(seeked(qlonglong))));
    }
    void cleanup()
    {
        // The bridge uses both the player and the service connection, so it goes before either.
        // Closing that connection gives up the bus name, which the next init registers again. The
        // settings go last, after the player that refers to them.
        m_bridge.reset();
        m_player.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("mpris-service-%1").arg(m_round));
        QDBusConnection::disconnectFromBus(QStringLiteral("mpris-client-%1").arg(m_round));
        m_defaults.reset();
    }

    void identityAndNoOpenUri()
    {
        // Identity belongs to the root interface, which the property helper does not ask, so the
        // call is written out.
        const QDBusMessage reply = call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                        {QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Identity")});
        QCOMPARE(reply.arguments().value(0).value<QDBusVariant>().variant().toString(), QStringLiteral("Selvane"));
        QCOMPARE(property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
        const QDBusMessage open = call(playerIface, QStringLiteral("OpenUri"), {QStringLiteral("file:///etc/passwd")});
        // OpenUri must be answered with an error.
        QCOMPARE(open.type(), QDBusMessage::ErrorMessage);
    }

    void callsDriveThePlayer()
    {
        const QList<FileItem> list{playerTestItem(QStringLiteral("a.mp3")), playerTestItem(QStringLiteral("b.mp3")),
                                   playerTestItem(QStringLiteral("c.mp3"))};
        // No start item is given, so the queue starts at a.mp3, as Next and Previous show below.
        m_player->play(list, std::nullopt);
        m_probe->answerPlayable(20);
        QCOMPARE(property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));

        call(playerIface, QStringLiteral("Pause"));
        QVERIFY(!m_player->isPlaying());
        QCOMPARE(property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Paused"));
        call(playerIface, QStringLiteral("Play"));
        QVERIFY(m_player->isPlaying());
        call(playerIface, QStringLiteral("PlayPause"));
        QVERIFY(!m_player->isPlaying());

        call(playerIface, QStringLiteral("Next"));
        QVERIFY(m_player->isCurrent(list[1]));
        call(playerIface, QStringLiteral("Previous"));
        QVERIFY(m_player->isCurrent(list[0]));
        // Going back loaded the first track again, so its length of 20 seconds is supplied once
        // more; the clamping below depends on it.
        m_probe->answerPlayable(20);

        // Seek moves by an offset in microseconds; the player clamps to the length.
        call(playerIface, QStringLiteral("Seek"), {qlonglong(5'000'000)});
        QCOMPARE(m_player->currentTime(), 5.0);
        // 5 + 60 would be 65 seconds, so the position stops at the length of 20.
        call(playerIface, QStringLiteral("Seek"), {qlonglong(60'000'000)});
        QCOMPARE(m_player->currentTime(), 20.0);
        // Signals can arrive after the replies to the calls, so the check waits for both. The last
        // one carries the clamped 20 seconds, not the 65 asked for.
        QTRY_VERIFY(seeks.size() >= 2);
        QCOMPARE(seeks.last(), qlonglong(20'000'000));
        QCOMPARE(property(QStringLiteral("Position")).toLongLong(), qlonglong(20'000'000));

        // SetPosition for another track is ignored.
        const QDBusObjectPath track = metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>();
        call(playerIface, QStringLiteral("SetPosition"),
             {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/selvane/track/99"))), qlonglong(1'000'000)});
        QCOMPARE(m_player->currentTime(), 20.0);
        // With the id that Metadata reports the call takes effect. Its position is absolute,
        // unlike the offset of Seek: 3,000,000 microseconds is 3 seconds.
        call(playerIface, QStringLiteral("SetPosition"), {QVariant::fromValue(track), qlonglong(3'000'000)});
        QCOMPARE(m_player->currentTime(), 3.0);

        call(playerIface, QStringLiteral("Stop"));
        QVERIFY(!m_player->current());
        QCOMPARE(property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
    }

    void propertiesTellWhatPlays()
    {
        const QList<FileItem> list{playerTestItem(QStringLiteral("One.mp3")),
                                   playerTestItem(QStringLiteral("Two.mp3"))};
        m_player->play(list, std::nullopt);
        TrackMetadata md;
        md.isPlayable = true;
        md.title = QStringLiteral("First");
        md.artist = QStringLiteral("Band");
        md.duration = 125.5;
        m_probe->answer(m_probe->last, md);

        const QVariantMap meta = metadata();
        QCOMPARE(meta.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("First"));
        // MPRIS defines the artist as a list of strings, so even a single name arrives as a list.
        QCOMPARE(meta.value(QStringLiteral("xesam:artist")).toStringList(), QStringList{QStringLiteral("Band")});
        // Seconds become microseconds with the fraction kept: 125.5 gives 125,500,000.
        QCOMPARE(meta.value(QStringLiteral("mpris:length")).toLongLong(), qlonglong(125'500'000));
        QVERIFY(property(QStringLiteral("CanGoNext")).toBool());
        QCOMPARE(property(QStringLiteral("LoopStatus")).toString(), QStringLiteral("None"));

        // Moves to the second and last track. With repeat off nothing follows it, while repeat
        // all, called Playlist in MPRIS, lets it wrap to the first.
        m_player->next();
        QVERIFY(!property(QStringLiteral("CanGoNext")).toBool());
        m_player->setRepeatMode(PlayerService::RepeatMode::all);
        QVERIFY(property(QStringLiteral("CanGoNext")).toBool());
        QCOMPARE(property(QStringLiteral("LoopStatus")).toString(), QStringLiteral("Playlist"));

        // Each change is announced once, with only what changed.
        m_player->pause();
        // Signals from the earlier steps may still be coming in, so this waits until the newest
        // one tells of the pause. Shuffle was not touched and must not appear in it.
        QTRY_VERIFY(!changes.isEmpty()
                    && changes.last().value(QStringLiteral("PlaybackStatus")).toString() == QStringLiteral("Paused"));
        QVERIFY(!changes.last().contains(QStringLiteral("Shuffle")));
        m_player->stop();
        // The wait above has already found an entry, so the list is not empty when last is called.
        QTRY_VERIFY(changes.last().value(QStringLiteral("PlaybackStatus")).toString() == QStringLiteral("Stopped"));
    }
};

QTEST_MAIN(MprisTest)
#include "tst_mpris.moc"
