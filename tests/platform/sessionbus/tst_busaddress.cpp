#include "platform/sessionbus/FakeBus.h"
#include "platform/sessionbus/SessionBus.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// What stands at $XDG_RUNTIME_DIR/bus.
enum class AtRuntime { socket, nothing, file, folder, noRuntimeFolder };

} // namespace

Q_DECLARE_METATYPE(AtRuntime)

// Which session bus the program uses when the environment names none: the
// user's own bus in the runtime folder, else none at all, never one that
// libdbus would start for the display by forking from the bus thread.
class tst_BusAddress : public QObject {
    Q_OBJECT

    // Makes what `at` says at `folder`/bus; false when it could not.
    static bool place(AtRuntime at, const QString& folder, std::unique_ptr<FakeBus>& socket)
    {
        const QString path = folder + QStringLiteral("/bus");
        switch (at) {
        case AtRuntime::socket:
            socket = std::make_unique<FakeBus>(FakeBus::Mode::Silent, path);
            return socket->isListening();
        case AtRuntime::file: TestSupport::writeFile(path, "not a bus\n"); return QFileInfo(path).isFile();
        case AtRuntime::folder: return QDir().mkpath(path);
        case AtRuntime::nothing:
        case AtRuntime::noRuntimeFolder: return true;
        }
        return false;
    }

private slots:
    void theRuntimeFoldersBusIsTheUsersSocketOnly_data()
    {
        QTest::addColumn<AtRuntime>("at");
        QTest::addColumn<bool>("ours");
        QTest::addColumn<bool>("used");
        QTest::newRow("the user's socket") << AtRuntime::socket << true << true;
        QTest::newRow("another user's socket") << AtRuntime::socket << false << false;
        QTest::newRow("nothing there") << AtRuntime::nothing << true << false;
        QTest::newRow("a regular file") << AtRuntime::file << true << false;
        QTest::newRow("a folder") << AtRuntime::folder << true << false;
        QTest::newRow("no runtime folder") << AtRuntime::noRuntimeFolder << true << false;
    }
    void theRuntimeFoldersBusIsTheUsersSocketOnly()
    {
        QFETCH(AtRuntime, at);
        QFETCH(bool, ours);
        QFETCH(bool, used);
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        std::unique_ptr<FakeBus> socket;
        QVERIFY(place(at, runtime.path(), socket));
        const QByteArray folder = at == AtRuntime::noRuntimeFolder ? QByteArray() : QFile::encodeName(runtime.path());
        // Another user's socket: the same socket, with the owner asked for
        // being someone else (a test cannot give a file away).
        const uid_t user = ours ? ::getuid() : ::getuid() + 1;
        QCOMPARE(SessionBus::runtimeBus(folder, user),
                 used ? "unix:path=" + QFile::encodeName(runtime.path()).toPercentEncoding("/-_.") + "/bus"
                      : QByteArray());
    }

    // What the start sets DBUS_SESSION_BUS_ADDRESS to, and what the program
    // then takes for the session bus.
    void theStartDecidesTheAddress_data()
    {
        QTest::addColumn<QByteArray>("given");
        QTest::addColumn<AtRuntime>("at");
        QTest::addColumn<QByteArray>("chosen"); // "@runtime" stands for the runtime folder's bus
        QTest::addColumn<bool>("bus");
        QTest::newRow("given, kept") << QByteArray("unix:path=/somewhere/bus") << AtRuntime::socket
                                     << QByteArray("unix:path=/somewhere/bus") << true;
        QTest::newRow("none given, the runtime folder's bus")
            << QByteArray() << AtRuntime::socket << QByteArray("@runtime") << true;
        QTest::newRow("none given, none in the runtime folder")
            << QByteArray() << AtRuntime::nothing << QByteArray(SessionBus::noBusAddress) << false;
        QTest::newRow("none given, a file in the bus's place")
            << QByteArray() << AtRuntime::file << QByteArray(SessionBus::noBusAddress) << false;
        QTest::newRow("none given, no runtime folder")
            << QByteArray() << AtRuntime::noRuntimeFolder << QByteArray(SessionBus::noBusAddress) << false;
    }
    void theStartDecidesTheAddress()
    {
        QFETCH(QByteArray, given);
        QFETCH(AtRuntime, at);
        QFETCH(QByteArray, chosen);
        QFETCH(bool, bus);
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        std::unique_ptr<FakeBus> socket;
        QVERIFY(place(at, runtime.path(), socket));
        const TestSupport::ScopedVariable runtimeFolder(
            "XDG_RUNTIME_DIR", at == AtRuntime::noRuntimeFolder ? QByteArray() : QFile::encodeName(runtime.path()));
        const TestSupport::ScopedVariable address("DBUS_SESSION_BUS_ADDRESS", given);
        if (chosen == "@runtime")
            chosen = "unix:path=" + QFile::encodeName(runtime.path()).toPercentEncoding("/-_.") + "/bus";

        SessionBus::chooseAddress();
        QCOMPARE(qgetenv("DBUS_SESSION_BUS_ADDRESS"), chosen);
        QCOMPARE(SessionBus::address(), bus ? QString::fromUtf8(chosen) : QString());
    }
};

QTEST_GUILESS_MAIN(tst_BusAddress)
#include "tst_busaddress.moc"
