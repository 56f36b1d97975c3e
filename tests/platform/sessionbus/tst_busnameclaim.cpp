#include "platform/sessionbus/BusNameClaim.h"
#include "platform/sessionbus/FakeBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <memory>

// An object the claim exports: one scriptable method that counts its calls.
class Pinged : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.mirovant.selvane.Test")
public:
    int pings = 0;
public slots:
    Q_SCRIPTABLE void Ping() { ++pings; }
};

namespace {
const QString kName = QStringLiteral("com.mirovant.selvane.Test");
const QString kPath = QStringLiteral("/com/mirovant/selvane/Test");
// Generous, so that a loaded machine still answers in time; a bus that does
// not answer is given its own short limit below.
constexpr int kSlowMachineMs = 30000;
} // namespace

// Claiming a bus name for an object: owning it, finding it owned and calling
// the owner, and holding nothing when there is no bus that answers.
class tst_BusNameClaim : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;
    std::unique_ptr<PrivateBus> m_bus;

    bool nameOwned()
    {
        QDBusConnection watcher = QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("watcher"));
        return watcher.interface()->isServiceRegistered(kName).value();
    }

private slots:
    void initTestCase() { m_bus = std::make_unique<PrivateBus>(); }

    void withoutABusThatAnswersNothingIsHeld_data()
    {
        QTest::addColumn<QString>("bus");
        QTest::addColumn<int>("found");
        QTest::newRow("no address") << QString() << -1;
        QTest::newRow("nothing there") << QStringLiteral("unreachable") << int(SessionBus::Probe::Unreachable);
        QTest::newRow("silent") << QStringLiteral("silent") << int(SessionBus::Probe::Silent);
        QTest::newRow("silent after authentication") << QStringLiteral("auth-only") << int(SessionBus::Probe::Silent);
    }
    void withoutABusThatAnswersNothingIsHeld()
    {
        QFETCH(QString, bus);
        QFETCH(int, found);
        std::unique_ptr<FakeBus> fake;
        QString address;
        if (bus == "unreachable")
            address = QStringLiteral("unix:path=/nonexistent/selvane-bus");
        else if (!bus.isEmpty()) {
            fake = std::make_unique<FakeBus>(bus == "silent" ? FakeBus::Mode::Silent : FakeBus::Mode::AnswersAuthOnly,
                                             m_tmp.path() + "/" + bus);
            QVERIFY(fake->isListening());
            address = fake->address();
        }
        Pinged object;
        BusNameClaim claim(kName, kPath, kName);
        auto probed = SessionBus::Probe(-1);
        QCOMPARE(claim.claim(address, &object, 300, &probed), BusNameClaim::Outcome::notClaimed);
        QCOMPARE(int(probed), found);
        // Nothing to call.
        QVERIFY(!claim.callOwner(QStringLiteral("Ping"), 300));
    }

    void theFirstOwnsAndASecondCallsIt()
    {
        if (m_bus->address().isEmpty())
            QSKIP("dbus-daemon is not available");
        Pinged first;
        auto owner = std::make_unique<BusNameClaim>(kName, kPath, kName);
        SessionBus::Probe probed{};
        QCOMPARE(owner->claim(m_bus->address(), &first, kSlowMachineMs, &probed), BusNameClaim::Outcome::owned);
        QCOMPARE(probed, SessionBus::Probe::Answers);
        QVERIFY(nameOwned());

        // The owner answers on this thread's event loop, so the caller runs on
        // another thread.
        QFuture<bool> second = QtConcurrent::run([address = m_bus->address()] {
            Pinged object;
            BusNameClaim claim(kName, kPath, kName);
            if (claim.claim(address, &object, kSlowMachineMs) != BusNameClaim::Outcome::ownedElsewhere)
                return false;
            const bool answered = claim.callOwner(QStringLiteral("Ping"), kSlowMachineMs);
            // Calling let the connection go: nothing is left to call.
            return answered && !claim.callOwner(QStringLiteral("Ping"), kSlowMachineMs) && object.pings == 0;
        });
        QTRY_VERIFY_WITH_TIMEOUT(second.isFinished(), 2 * kSlowMachineMs);
        QVERIFY(second.result());
        QCOMPARE(first.pings, 1);
        QVERIFY(nameOwned());

        // Released, the name is free for the next claim.
        owner->release();
        QTRY_VERIFY(!nameOwned());
        Pinged third;
        BusNameClaim next(kName, kPath, kName);
        QCOMPARE(next.claim(m_bus->address(), &third, kSlowMachineMs), BusNameClaim::Outcome::owned);
        owner.reset(); // a released claim leaves the next one be
        QVERIFY(nameOwned());
    }

    void anOwnerWithoutTheObjectDoesNotAnswer()
    {
        if (m_bus->address().isEmpty())
            QSKIP("dbus-daemon is not available");
        // A name of its own: the one above may still be going.
        const QString name = kName + QStringLiteral("Held");
        QDBusConnection holder = QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("holder"));
        QVERIFY(holder.registerService(name));
        Pinged object;
        BusNameClaim claim(name, kPath, kName);
        QCOMPARE(claim.claim(m_bus->address(), &object, kSlowMachineMs), BusNameClaim::Outcome::ownedElsewhere);
        QVERIFY(!claim.callOwner(QStringLiteral("Ping"), kSlowMachineMs));
        QDBusConnection::disconnectFromBus(QStringLiteral("holder"));
    }
};

QTEST_GUILESS_MAIN(tst_BusNameClaim)
#include "tst_busnameclaim.moc"
