#include "platform/hotkey/PortalShortcuts.h"
#include "platform/sessionbus/BusConnection.h"
#include "platform/sessionbus/BusGoneWatch.h"
#include "platform/sessionbus/FakeBus.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <memory>
#include <mutex>
#include <optional>

namespace {

// A peer on the bus that takes every call to its object and answers none
// until the test says so.
class SilentPeer : public QDBusVirtualObject {
    Q_OBJECT
public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        if (message.type() != QDBusMessage::MethodCallMessage)
            return false;
        {
            std::lock_guard lock(m_mutex);
            m_calls << message;
        }
        emit called();
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

    QList<QDBusMessage> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    void forget()
    {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
    }

signals:
    void called();

private:
    mutable std::mutex m_mutex;
    QList<QDBusMessage> m_calls;
};

} // namespace

// The session bus going away (as at every logout) while a call on it is under
// way: the call ends, the process is told, and what the answers that came
// before lead to is still done on the ended connection without harm.
class tst_BusGone : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateBus> m_bus;
    std::optional<BusConnection> m_app;
    SilentPeer m_peer;
    int m_round = 0;

    // A bus with the peer at `path` named `service`, and the application's
    // own connection to it.
    bool start(const QString& service, const QString& path)
    {
        m_bus = std::make_unique<PrivateBus>();
        if (m_bus->address().isEmpty())
            return false;
        ++m_round;
        m_peer.forget();
        QDBusConnection peer = QDBusConnection::connectToBus(m_bus->address(), peerName());
        if (!peer.registerService(service) || !peer.registerVirtualObject(path, &m_peer))
            return false;
        m_app = BusConnection::open(m_bus->address(), QStringLiteral("tst-busgone-app-%1").arg(m_round),
                                    TestSupport::kDeadlineMs);
        return m_app.has_value();
    }
    QString peerName() const { return QStringLiteral("tst-busgone-peer-%1").arg(m_round); }

    // Ends the bus, and waits (without running the event loop) until the
    // application's connection has seen it go.
    void endBus()
    {
        m_bus.reset();
        const QDeadlineTimer limit(TestSupport::kDeadlineMs);
        while (m_app->isConnected() && !limit.hasExpired())
            QThread::msleep(10);
    }

private slots:
    void cleanup()
    {
        if (m_app)
            m_app->close();
        m_app.reset();
        QDBusConnection::disconnectFromBus(peerName());
        m_bus.reset();
    }

    void aCallUnderWayEndsWithItsBus()
    {
        if (!start(QStringLiteral("org.example.Silent"), QStringLiteral("/silent")))
            QSKIP("no private bus (dbus-daemon is not installed)");
        BusGoneWatch watch(*m_app);
        QSignalSpy gone(&watch, &BusGoneWatch::gone);
        // The bus ends once the peer holds the call, while the application
        // waits for its answer with a deadline far past the test's.
        connect(
            &m_peer, &SilentPeer::called, this, [this] { m_bus.reset(); }, Qt::QueuedConnection);
        const BusConnection::Reply reply = m_app->call(QStringLiteral("org.example.Silent"), QStringLiteral("/silent"),
                                                       QStringLiteral("org.example.Silent"), QStringLiteral("Wait"), {},
                                                       10 * TestSupport::kDeadlineMs);
        disconnect(&m_peer, &SilentPeer::called, this, nullptr);
        QVERIFY(!reply.answered);
        QVERIFY(!reply.error.isEmpty());
        QTRY_COMPARE(gone.count(), 1);
        QVERIFY(!m_app->isConnected());
    }

    // The portal answers, and the bus is gone before the application's event
    // loop takes the answer up: the session it then asks for is asked on an
    // ended connection, listening for the portal's answer first.
    void aPortalAnswerThatOutlivesItsBus()
    {
        if (!start(QLatin1String(PortalShortcuts::service), QLatin1String(PortalShortcuts::path)))
            QSKIP("no private bus (dbus-daemon is not installed)");
        PortalShortcuts portal(*m_app);
        QSignalSpy finished(&portal, &PortalShortcuts::finished);
        portal.bind(QStringLiteral("quick-search"), QStringLiteral("Quick Search"), QStringLiteral("CTRL+LOGO+b"));
        QTRY_COMPARE(m_peer.calls().size(), 1); // the version read
        QDBusConnection peer(peerName());
        QVERIFY(peer.send(m_peer.calls().constFirst().createReply(QVariant::fromValue(QDBusVariant(1u)))));
        // A ping to the application's connection after the answer comes back
        // once that connection has taken in what came before it.
        const QDBusMessage ping =
            QDBusMessage::createMethodCall(m_app->qt().baseService(), QStringLiteral("/"),
                                           QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
        QCOMPARE(peer.call(ping, QDBus::Block, TestSupport::kDeadlineMs).type(), QDBusMessage::ReplyMessage);
        endBus();
        QVERIFY(!m_app->isConnected());

        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(portal.version(), 1u);
        const auto result = finished.constFirst().constFirst().value<PortalShortcuts::Result>();
        QCOMPARE(result.outcome, PortalShortcuts::Outcome::noAnswer);
    }
};

QTEST_GUILESS_MAIN(tst_BusGone)
#include "tst_busgone.moc"
