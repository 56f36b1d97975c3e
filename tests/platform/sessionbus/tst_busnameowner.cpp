#include "platform/sessionbus/BusNameOwner.h"
#include "platform/sessionbus/FakeBus.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString kService = QStringLiteral("org.example.Portal");
const QString kPath = QStringLiteral("/org/example/portal");
const QString kInterface = QStringLiteral("org.example.Portal");

// Keeps the last signal of the portal's interface it was sent.
class Listener : public QObject {
    Q_OBJECT
public:
    QDBusMessage last;
public slots:
    void take(const QDBusMessage& message) { last = message; }
};

} // namespace

// Following who owns a name, so that a signal is taken from that owner only.
class tst_BusNameOwner : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;
    std::unique_ptr<PrivateBus> m_bus;
    int m_round = 0;

    QString name(const char* role) const { return QStringLiteral("tst-busnameowner-%1-%2").arg(role).arg(m_round); }

    // The portal's connection, owning kService, sends a signal; the
    // application's connection at `address` listens for it from any sender.
    void sendSignal()
    {
        QDBusConnection portal(name("portal"));
        QVERIFY(portal.send(QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("Changed"))));
    }
    QDBusConnection application(const QString& address, Listener& listener)
    {
        QDBusConnection app = QDBusConnection::connectToBus(address, name("app"));
        app.connect(QString(), kPath, kInterface, QStringLiteral("Changed"), &listener, SLOT(take(QDBusMessage)));
        // The bus takes the connection's messages in order: once it answered
        // a question asked after the match rule, the rule is in force, and a
        // signal sent from now on reaches the listener.
        app.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                QStringLiteral("/org/freedesktop/DBus"),
                                                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")),
                 QDBus::Block, TestSupport::kDeadlineMs);
        return app;
    }

private slots:
    void init()
    {
        ++m_round;
        m_bus = std::make_unique<PrivateBus>();
        if (m_bus->address().isEmpty())
            QSKIP("dbus-daemon is not installed");
    }
    void cleanup()
    {
        QDBusConnection::disconnectFromBus(name("app"));
        QDBusConnection::disconnectFromBus(name("portal"));
        QDBusConnection::disconnectFromBus(name("other"));
        m_bus.reset();
    }

    // The bus never answers the first question (as on a busy machine, past
    // its deadline) and the owner never changes: the question is asked
    // again, said in the log, and the owner's signals are then taken.
    void anUnansweredQuestionIsAskedAgain()
    {
        QDBusConnection portal = QDBusConnection::connectToBus(m_bus->address(), name("portal"));
        QVERIFY(portal.registerService(kService));
        FakeBus slow(m_bus->address(), FakeBus::DropFirst{"GetNameOwner"}, m_tmp.filePath(name("slow")));
        QVERIFY(slow.isListening());
        Listener listener;
        const QDBusConnection app = application(slow.address(), listener);
        QVERIFY(app.isConnected());

        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("did not say within 100 ms who owns ")
                                                + QRegularExpression::escape(kService)));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("said who owns ") + QRegularExpression::escape(kService)
                                                + QStringLiteral(" at last")));
        const BusNameOwner owner(app, kService, 100);
        sendSignal();
        QTRY_VERIFY(listener.last.type() == QDBusMessage::SignalMessage);
        QVERIFY(slow.dropped());
        QTRY_VERIFY(owner.sent(listener.last));
    }

    // A name with no owner is an answer: nothing is asked again, and the
    // owner that comes later is followed.
    void aNameWithoutOwnerWaitsForOne()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("did not say within")));
        Listener listener;
        const QDBusConnection app = application(m_bus->address(), listener);
        QVERIFY(app.isConnected());
        const BusNameOwner owner(app, kService, 30000);
        QDBusConnection portal = QDBusConnection::connectToBus(m_bus->address(), name("portal"));
        QVERIFY(portal.registerService(kService));
        sendSignal();
        QTRY_VERIFY(listener.last.type() == QDBusMessage::SignalMessage);
        QTRY_VERIFY(owner.sent(listener.last));
    }

    // A signal of the same interface from another connection is not the
    // owner's.
    void anotherSenderIsNotTheOwner()
    {
        QDBusConnection portal = QDBusConnection::connectToBus(m_bus->address(), name("portal"));
        QVERIFY(portal.registerService(kService));
        Listener listener;
        const QDBusConnection app = application(m_bus->address(), listener);
        const BusNameOwner owner(app, kService, 30000);
        QDBusConnection other = QDBusConnection::connectToBus(m_bus->address(), name("other"));
        QVERIFY(other.send(QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("Changed"))));
        QTRY_VERIFY(listener.last.type() == QDBusMessage::SignalMessage);
        QCOMPARE(listener.last.service(), other.baseService());
        const QDBusMessage fromOther = listener.last;
        sendSignal();
        QTRY_VERIFY(listener.last.service() == portal.baseService());
        QTRY_VERIFY(owner.sent(listener.last));
        QVERIFY(!owner.sent(fromOther));
    }
};

QTEST_GUILESS_MAIN(tst_BusNameOwner)
#include "tst_busnameowner.moc"
