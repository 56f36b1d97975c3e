/*
 * Tests whether a display server accepts a connection by opening a socket and closing it again.
 * The Wayland name is tried first, and the X display only when that is unset or does not answer.
 * Both paths turn their variable into a socket address and end in connectWithin, which does the
 * waiting. Failures of any kind, from a malformed value to a refused connection, come back as a
 * plain false.
 */
#include "DisplayServer.h"

#include <QtGlobal>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Connects `fd` to `address` without blocking past the deadline.
bool connectWithin(int fd, const sockaddr* address, socklen_t length, int timeoutMs)
{
    if (::connect(fd, address, length) == 0)
        return true;
    if (errno != EINPROGRESS && errno != EAGAIN)
        return false;
    pollfd p{fd, POLLOUT, 0};
    int ready = 0;
    do {
        ready = ::poll(&p, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return false;
    // The socket also turns writable when the connection attempt fails, so readiness alone proves
    // nothing; SO_ERROR holds the actual outcome, 0 for success.
    int error = 0;
    socklen_t size = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

// A Unix socket at `path`, or at the abstract name `path` when `abstract`.
bool unixSocketAnswers(const QByteArray& path, bool abstract, int timeoutMs)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A file path keeps one byte for its closing NUL; an abstract name also gives up the first
    // byte, which must be NUL. With the 108-byte sun_path of Linux that leaves 107 and 106 bytes.
    // Longer paths are refused, since a shortened one would name another socket.
    const size_t room = sizeof address.sun_path - (abstract ? 1 : 0) - 1;
    if (path.isEmpty() || size_t(path.size()) > room)
        return false;
    std::memcpy(address.sun_path + (abstract ? 1 : 0), path.constData(), size_t(path.size()));
    // The length must be exact for an abstract name, because trailing zero bytes would count as
    // part of it. "/tmp/.X11-unix/X0" has 17 bytes, so the abstract address is 2 + 1 + 17 = 20
    // bytes long.
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + (abstract ? 1 : 0) + size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    const bool ok = connectWithin(fd, reinterpret_cast<const sockaddr*>(&address), length, timeoutMs);
    ::close(fd);
    return ok;
}

bool tcpAnswers(const QByteArray& host, int port, int timeoutMs)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Numeric only: a name lookup could wait far longer than the deadline.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const QByteArray service = QByteArray::number(port);
    // AI_NUMERICHOST refuses names, so this common one is replaced by its address; other host
    // names make getaddrinfo fail.
    const QByteArray name = host == "localhost" ? QByteArray("127.0.0.1") : host;
    if (::getaddrinfo(name.constData(), service.constData(), &hints, &found) != 0)
        return false;
    bool ok = false;
    for (addrinfo* a = found; a && !ok; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
            continue;
        ok = connectWithin(fd, a->ai_addr, a->ai_addrlen, timeoutMs);
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return ok;
}

bool waylandAnswers(const QByteArray& name, int timeoutMs)
{
    // An absolute value is the socket's own path; otherwise it is a name inside the runtime
    // folder, so "wayland-0" with "/run/user/1000" gives "/run/user/1000/wayland-0".
    if (name.startsWith('/'))
        return unixSocketAnswers(name, false, timeoutMs);
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return false;
    return unixSocketAnswers(runtime + '/' + name, false, timeoutMs);
}

// DISPLAY as X clients read it: [host]:number[.screen], where an empty host
// or "unix" is the local socket (abstract name first, as libxcb tries it),
// and a path to a socket (launchd style "/path:0") is that socket.
bool x11Answers(const QByteArray& display, int timeoutMs)
{
    const int colon = display.lastIndexOf(':');
    if (colon < 0)
        return false;
    QByteArray host = display.left(colon);
    QByteArray number = display.mid(colon + 1);
    // The screen plays no part in reaching the server: "localhost:10.0" is cut to display 10,
    // which is TCP port 6010.
    if (const int dot = number.indexOf('.'); dot >= 0)
        number.truncate(dot);
    bool isNumber = false;
    const int n = number.toInt(&isNumber);
    if (!isNumber || n < 0)
        return false;
    if (host.startsWith('/'))
        return unixSocketAnswers(host, false, timeoutMs);
    if (host.isEmpty() || host == "unix") {
        const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(n);
        return unixSocketAnswers(path, true, timeoutMs) || unixSocketAnswers(path, false, timeoutMs);
    }
    return tcpAnswers(host, 6000 + n, timeoutMs);
}

} // namespace

namespace DisplayServer {

bool isReachable(int timeoutMs) { return isReachable(qgetenv("WAYLAND_DISPLAY"), qgetenv("DISPLAY"), timeoutMs); }

bool isReachable(const QByteArray& waylandDisplay, const QByteArray& display, int timeoutMs)
{
    return (!waylandDisplay.isEmpty() && waylandAnswers(waylandDisplay, timeoutMs))
        || (!display.isEmpty() && x11Answers(display, timeoutMs));
}

} // namespace DisplayServer
