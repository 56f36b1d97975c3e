/*
 * Runs DisplayServer::isReachable over a table of socket states and display strings and compares
 * its answer with the expected one. Each row gets a fresh runtime folder with a live socket, a
 * dead socket file or nothing at wayland-9, and the placeholders in its strings are then filled
 * with that real location. XDG_RUNTIME_DIR belongs to the whole process, so it points at the
 * folder before the call and is written back before the answer is checked.
 */
#include "platform/display/DisplayServer.h"
#include "support/Deadline.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// The look at the display server before Qt is started: a socket that accepts
// counts, anything else (no socket, a socket file left by a server that is
// gone, a malformed DISPLAY) does not, and never takes long.
namespace {

enum class Socket { listening, stale, none };

// A Unix socket at `path`: listening, or bound and closed again (the file a
// crashed server leaves), or nothing.
class UnixSocket {
public:
    UnixSocket(const QString& path, Socket kind)
    {
        if (kind == Socket::none)
            return;
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zeroed because the copy below brings no terminator: the zeros after the name end it, and
        // bind gets the size of the whole structure.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        if (kind == Socket::listening) {
            ::listen(m_fd, 4);
        } else {
            ::close(m_fd);
            // Closing leaves the file on disk, where a connect is now refused. The -1 keeps the
            // destructor from closing a descriptor number that may since belong to something else.
            m_fd = -1;
        }
    }
    ~UnixSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

private:
    int m_fd = -1;
};

} // namespace

Q_DECLARE_METATYPE(Socket)

class tst_DisplayServer : public QObject {
    Q_OBJECT

private slots:
    void reachable_data()
    {
        QTest::addColumn<Socket>("socket");
        // "<socket>" stands for the socket's path, "<name>" for its name in
        // XDG_RUNTIME_DIR.
        QTest::addColumn<QByteArray>("waylandDisplay");
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<bool>("reachable");

        QTest::newRow("wayland socket by name") << Socket::listening << QByteArray("<name>") << QByteArray() << true;
        QTest::newRow("wayland socket by path") << Socket::listening << QByteArray("<socket>") << QByteArray() << true;
        QTest::newRow("wayland socket left behind") << Socket::stale << QByteArray("<name>") << QByteArray() << false;
        QTest::newRow("wayland name with no socket") << Socket::none << QByteArray("<name>") << QByteArray() << false;
        QTest::newRow("X server socket by path")
            << Socket::listening << QByteArray() << QByteArray("<socket>:0") << true;
        QTest::newRow("X socket left behind") << Socket::stale << QByteArray() << QByteArray("<socket>:0.0") << false;
        // Holds no placeholder, so it stays a name that the runtime folder lacks. The live socket
        // is found through the X string alone, which shows that a dead first choice does not end
        // the search.
        QTest::newRow("dead wayland, live X")
            << Socket::listening << QByteArray("no-such-wayland") << QByteArray("<socket>:0") << true;
        QTest::newRow("X display with no server") << Socket::none << QByteArray() << QByteArray(":4711") << false;
        QTest::newRow("X display on TCP with no server")
            << Socket::none << QByteArray() << QByteArray("127.0.0.1:4711") << false;
        // The .invalid domain is reserved and never resolves.
        QTest::newRow("X display by host name")
            << Socket::none << QByteArray() << QByteArray("example.invalid:0") << false;
        QTest::newRow("no colon") << Socket::none << QByteArray() << QByteArray("garbage") << false;
        QTest::newRow("no number") << Socket::none << QByteArray() << QByteArray(":x") << false;
        QTest::newRow("nothing") << Socket::none << QByteArray() << QByteArray() << false;
    }
    void reachable()
    {
        QFETCH(Socket, socket);
        QFETCH(QByteArray, waylandDisplay);
        QFETCH(QByteArray, display);
        QFETCH(bool, reachable);

        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        const QString path = runtime.filePath(QStringLiteral("wayland-9"));
        // Declared after the folder, so the descriptor is closed before the folder and the socket
        // file in it are removed.
        const UnixSocket server(path, socket);
        waylandDisplay.replace("<name>", "wayland-9").replace("<socket>", QFile::encodeName(path));
        display.replace("<socket>", QFile::encodeName(path));

        QElapsedTimer timer;
        timer.start();
        const bool answer = DisplayServer::isReachable(waylandDisplay, display, 1000);
        // Comes before QCOMPARE, which returns on failure and would leave later rows with a folder
        // that is gone.
        qputenv("XDG_RUNTIME_DIR", saved);
        QCOMPARE(answer, reachable);
        // Only a hang is a fault here.
        QVERIFY(timer.elapsed() < TestSupport::kDeadlineMs);
    }
};

QTEST_GUILESS_MAIN(tst_DisplayServer)
#include "tst_displayserver.moc"
