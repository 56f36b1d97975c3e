#include "SessionBus.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDebug>
#include <QList>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Probe = SessionBus::Probe;

struct AddressEntry {
    QByteArray transport;
    QList<std::pair<QByteArray, QByteArray>> params;
    QByteArray value(const char* key) const
    {
        for (const auto& [k, v] : params)
            if (k == key)
                return v;
        return {};
    }
    bool has(const char* key) const
    {
        for (const auto& [k, v] : params)
            if (k == key)
                return true;
        return false;
    }
};

// D-Bus address syntax: entries separated by ';', "transport:key=value,…",
// values with %XX escapes.
QList<AddressEntry> parseAddress(const QByteArray& address)
{
    QList<AddressEntry> entries;
    for (const QByteArray& text : address.split(';')) {
        const qsizetype colon = text.indexOf(':');
        if (colon <= 0)
            continue;
        AddressEntry entry;
        entry.transport = text.left(colon);
        for (const QByteArray& pair : text.mid(colon + 1).split(',')) {
            const qsizetype eq = pair.indexOf('=');
            if (eq <= 0)
                continue;
            entry.params.append({pair.left(eq), QByteArray::fromPercentEncoding(pair.mid(eq + 1))});
        }
        entries.append(entry);
    }
    return entries;
}

// Closes a descriptor when it goes out of scope.
struct Socket {
    int fd = -1;
    Socket() = default;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() { reset(); }
    void reset(int f = -1)
    {
        if (fd >= 0)
            ::close(fd);
        fd = f;
    }
};

int remainingMs(const QDeadlineTimer& deadline) { return int(std::max<qint64>(0, deadline.remainingTime())); }

// Waits for `events` on the socket; false at the deadline.
bool waitFor(int fd, short events, const QDeadlineTimer& deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, remainingMs(deadline));
        if (n < 0 && errno == EINTR)
            continue;
        return n > 0;
    }
}

// A non-blocking connect with the deadline.
Probe connectTo(Socket& socket, int family, const sockaddr* address, socklen_t length, const QDeadlineTimer& deadline)
{
    socket.reset(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.fd < 0)
        return Probe::Unreachable;
    if (::connect(socket.fd, address, length) == 0)
        return Probe::Answers;
    if (errno == EAGAIN) // a full queue of a unix socket nobody accepts from
        return Probe::Silent;
    if (errno != EINPROGRESS)
        return Probe::Unreachable;
    if (!waitFor(socket.fd, POLLOUT, deadline))
        return Probe::Silent;
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
        return Probe::Unreachable;
    return Probe::Answers;
}

// Connects to one address entry; Answers here means "connected".
Probe connectEntry(Socket& socket, const AddressEntry& entry, const QDeadlineTimer& deadline)
{
    if (entry.transport == "unix") {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        QByteArray path;
        if (entry.has("path")) {
            path = entry.value("path");
            if (path.isEmpty() || path.size() >= qsizetype(sizeof address.sun_path))
                return Probe::Unreachable;
            std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
            return connectTo(socket, AF_UNIX, reinterpret_cast<sockaddr*>(&address), socklen_t(sizeof address),
                             deadline);
        }
        if (entry.has("abstract")) {
            path = entry.value("abstract");
            if (path.size() + 1 > qsizetype(sizeof address.sun_path))
                return Probe::Unreachable;
            std::memcpy(address.sun_path + 1, path.constData(), size_t(path.size()));
            const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(path.size()));
            return connectTo(socket, AF_UNIX, reinterpret_cast<sockaddr*>(&address), length, deadline);
        }
        return Probe::NotProbed;
    }
    if (entry.transport == "tcp") {
        const QByteArray host = entry.has("host") ? entry.value("host") : QByteArray("localhost");
        const QByteArray port = entry.value("port");
        if (port.isEmpty())
            return Probe::Unreachable;
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        hints.ai_family = entry.value("family") == "ipv4" ? AF_INET
            : entry.value("family") == "ipv6"             ? AF_INET6
                                                          : AF_UNSPEC;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host.constData(), port.constData(), &hints, &found) != 0 || !found)
            return Probe::Unreachable;
        Probe result = Probe::Unreachable;
        for (addrinfo* a = found; a && result != Probe::Answers && !deadline.hasExpired(); a = a->ai_next)
            result = connectTo(socket, a->ai_family, a->ai_addr, a->ai_addrlen, deadline);
        ::freeaddrinfo(found);
        return result;
    }
    return Probe::NotProbed;
}

bool sendAll(int fd, const QByteArray& data, const QDeadlineTimer& deadline)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(fd, POLLOUT, deadline))
            continue;
        return false;
    }
    return true;
}

// Reads until `enough` says the bytes suffice; Silent at the deadline,
// Unreachable when the bus hangs up.
template <typename Enough>
Probe receive(int fd, QByteArray& buffer, const QDeadlineTimer& deadline, Enough enough)
{
    while (!enough(buffer)) {
        char chunk[512];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            buffer.append(chunk, n);
            continue;
        }
        if (n == 0)
            return Probe::Unreachable;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return Probe::Unreachable;
        if (!waitFor(fd, POLLIN, deadline))
            return Probe::Silent;
    }
    return Probe::Answers;
}

// A call to the bus itself without a body, marshalled by hand: "Hello"
// (serial 1), then "GetId" (serial 2).
QByteArray busCall(const char* member, quint32 serial)
{
    QByteArray m;
    auto pad = [&m](int alignment) {
        while (m.size() % alignment)
            m.append('\0');
    };
    auto u32 = [&m](quint32 v) { m.append(reinterpret_cast<const char*>(&v), 4); };
    m.append(QSysInfo::ByteOrder == QSysInfo::LittleEndian ? 'l' : 'B');
    m.append('\1'); // method call
    m.append('\0'); // flags
    m.append('\1'); // protocol version
    u32(0);         // body length
    u32(serial);
    const qsizetype lengthAt = m.size();
    u32(0); // header field array length, filled in below
    const qsizetype start = m.size();
    auto field = [&](char code, char signature, const char* value) {
        pad(8);
        m.append(code);
        m.append('\1');
        m.append(signature);
        m.append('\0');
        pad(4);
        u32(quint32(std::strlen(value)));
        m.append(value);
        m.append('\0');
    };
    field(1, 'o', "/org/freedesktop/DBus");
    field(2, 's', "org.freedesktop.DBus");
    field(3, 's', member);
    field(6, 's', "org.freedesktop.DBus");
    const auto length = quint32(m.size() - start);
    std::memcpy(m.data() + lengthAt, &length, 4);
    pad(8);
    return m;
}

// How many whole messages at the start of `bytes` are replies (method
// returns or errors); -1 when the bytes are not D-Bus messages.
int repliesIn(const QByteArray& bytes)
{
    int replies = 0;
    qsizetype at = 0;
    while (bytes.size() - at >= 16) {
        const char order = bytes.at(at);
        if (order != 'l' && order != 'B')
            return -1;
        auto u32 = [&](qsizetype offset) {
            quint32 v = 0;
            std::memcpy(&v, bytes.constData() + at + offset, 4);
            return order == 'l' ? qFromLittleEndian(v) : qFromBigEndian(v);
        };
        const quint64 fields = u32(12);
        const quint64 body = u32(4);
        const quint64 length = 16 + ((fields + 7) & ~quint64(7)) + body;
        if (quint64(bytes.size() - at) < length)
            break;
        const char type = bytes.at(at + 1);
        if (type == '\2' || type == '\3')
            ++replies;
        at += qsizetype(length);
    }
    return replies;
}

// The client's side of the authentication, the Hello call and one more call
// to the bus, each reply awaited with the deadline: a bus that answers the
// greeting but no call after it (as a stuck or hostile bus may) is told apart
// from one that works.
Probe handshake(int fd, const QDeadlineTimer& deadline)
{
    const QByteArray uid = QByteArray::number(qulonglong(::getuid())).toHex();
    if (!sendAll(fd, QByteArray(1, '\0') + "AUTH EXTERNAL " + uid + "\r\n", deadline))
        return Probe::Unreachable;
    QByteArray line;
    const Probe answered = receive(fd, line, deadline, [](const QByteArray& b) { return b.contains("\r\n"); });
    if (answered != Probe::Answers)
        return answered;
    // Any other answer (REJECTED, ERROR) still shows a bus that talks; Qt's
    // connection goes on with another mechanism.
    if (!line.startsWith("OK "))
        return Probe::Answers;
    if (!sendAll(fd, "BEGIN\r\n" + busCall("Hello", 1) + busCall("GetId", 2), deadline))
        return Probe::Unreachable;
    // The bus answers in order (a signal may come between the replies);
    // what a bus says is bounded here, a bus that talks that much talks.
    constexpr qsizetype kEnough = 1 << 20;
    QByteArray replies;
    const Probe replied = receive(fd, replies, deadline, [](const QByteArray& b) {
        const int n = repliesIn(b);
        return n < 0 || n >= 2 || b.size() >= kEnough;
    });
    if (replied != Probe::Answers)
        return replied;
    return repliesIn(replies) < 0 ? Probe::Unreachable : Probe::Answers;
}

// How a socket's peer is told apart: a unix path ("p"), an abstract unix
// name ("a"), an IPv4 or IPv6 address with its port ("4", "6").
QByteArray peerKey(const sockaddr* address, socklen_t length)
{
    if (address->sa_family == AF_UNIX) {
        const auto* unixAddress = reinterpret_cast<const sockaddr_un*>(address);
        const qsizetype size = qsizetype(length) - qsizetype(offsetof(sockaddr_un, sun_path));
        if (size <= 0)
            return {};
        if (unixAddress->sun_path[0] != '\0')
            return 'p' + QByteArray(unixAddress->sun_path, qstrnlen(unixAddress->sun_path, size_t(size)));
        // A server may bind the abstract name padded with zero bytes.
        QByteArray name(unixAddress->sun_path + 1, size - 1);
        while (name.endsWith('\0'))
            name.chop(1);
        return 'a' + name;
    }
    if (address->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(address);
        return '4' + QByteArray(reinterpret_cast<const char*>(&in->sin_addr), sizeof in->sin_addr)
            + QByteArray(reinterpret_cast<const char*>(&in->sin_port), sizeof in->sin_port);
    }
    if (address->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
        return '6' + QByteArray(reinterpret_cast<const char*>(&in6->sin6_addr), sizeof in6->sin6_addr)
            + QByteArray(reinterpret_cast<const char*>(&in6->sin6_port), sizeof in6->sin6_port);
    }
    return {};
}

// The peers a client of the bus at `address` may be connected to.
QList<QByteArray> peerKeys(const QString& address)
{
    QList<QByteArray> keys;
    for (const AddressEntry& entry : parseAddress(address.toUtf8())) {
        if (entry.transport == "unix" && entry.has("path")) {
            const QByteArray path = entry.value("path");
            keys << 'p' + path;
            char resolved[PATH_MAX];
            if (::realpath(path.constData(), resolved))
                keys << 'p' + QByteArray(resolved);
        } else if (entry.transport == "unix" && entry.has("abstract")) {
            keys << 'a' + entry.value("abstract");
        } else if (entry.transport == "tcp" && !entry.value("port").isEmpty()) {
            const QByteArray host = entry.has("host") ? entry.value("host") : QByteArray("localhost");
            addrinfo hints{};
            hints.ai_socktype = SOCK_STREAM;
            hints.ai_flags = AI_NUMERICSERV;
            addrinfo* found = nullptr;
            if (::getaddrinfo(host.constData(), entry.value("port").constData(), &hints, &found) != 0)
                continue;
            for (addrinfo* a = found; a; a = a->ai_next)
                keys << peerKey(a->ai_addr, a->ai_addrlen);
            ::freeaddrinfo(found);
        }
    }
    return keys;
}

// A socket of this process connected to the bus.
struct BusSocket {
    int fd;
    ino_t inode;
};

// The process's sockets whose peer is one of `keys`.
std::vector<BusSocket> socketsTo(const QList<QByteArray>& keys)
{
    std::vector<BusSocket> sockets;
    if (keys.isEmpty())
        return sockets;
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds)
        return sockets;
    while (const dirent* entry = ::readdir(fds)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == ::dirfd(fds))
            continue;
        struct stat st {};
        if (::fstat(int(fd), &st) != 0 || !S_ISSOCK(st.st_mode))
            continue;
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(int(fd), reinterpret_cast<sockaddr*>(&peer), &length) != 0)
            continue;
        if (keys.contains(peerKey(reinterpret_cast<const sockaddr*>(&peer), length)))
            sockets.push_back({int(fd), st.st_ino});
    }
    ::closedir(fds);
    return sockets;
}

// Shuts the process's sockets to the bus but those in `kept`: their users see
// the bus hang up (a read gives the end at once) and end their waits. The
// descriptors stay their owners' to close.
void shutSockets(const QList<QByteArray>& keys, const std::vector<BusSocket>& kept)
{
    for (const BusSocket& socket : socketsTo(keys)) {
        const bool keep = std::any_of(kept.begin(), kept.end(),
                                      [&](const BusSocket& k) { return k.fd == socket.fd && k.inode == socket.inode; });
        if (!keep)
            ::shutdown(socket.fd, SHUT_RDWR);
    }
}

} // namespace

QString SessionBus::address()
{
    QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (address.isEmpty())
        address = runtimeBus(qgetenv("XDG_RUNTIME_DIR"), ::getuid());
    if (address == noBusAddress)
        return {};
    return QString::fromUtf8(address);
}

QByteArray SessionBus::runtimeBus(const QByteArray& runtimeFolder, uid_t user)
{
    if (runtimeFolder.isEmpty())
        return {};
    const QByteArray socketPath = runtimeFolder + "/bus";
    struct stat st {};
    if (::stat(socketPath.constData(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != user)
        return {};
    return "unix:path=" + socketPath.toPercentEncoding("/-_.");
}

void SessionBus::chooseAddress()
{
    if (!qgetenv("DBUS_SESSION_BUS_ADDRESS").isEmpty())
        return;
    const QByteArray runtime = runtimeBus(qgetenv("XDG_RUNTIME_DIR"), ::getuid());
    qputenv("DBUS_SESSION_BUS_ADDRESS", runtime.isEmpty() ? QByteArray(noBusAddress) : runtime);
}

SessionBus::Probe SessionBus::probe(const QString& address, int timeoutMs)
{
    const QDeadlineTimer deadline(std::max(0, timeoutMs));
    const QList<AddressEntry> entries = parseAddress(address.toUtf8());
    for (const AddressEntry& entry : entries) {
        Socket socket;
        const Probe connected = connectEntry(socket, entry, deadline);
        if (connected == Probe::Unreachable)
            continue; // libdbus goes on to the next entry too
        if (connected != Probe::Answers)
            return connected;
        return handshake(socket.fd, deadline);
    }
    return Probe::Unreachable;
}

std::optional<QDBusConnection> SessionBus::connect(const QString& address, const QString& connectionName, int timeoutMs,
                                                   Probe* found)
{
    Probe result = probe(address, timeoutMs);
    if (result == Probe::Answers || result == Probe::NotProbed) {
        // The bus answered the probe; Qt's own connection, a moment later,
        // may still meet a bus that has stopped answering.
        const bool inTime = runWithin(address, timeoutMs, [&address, &connectionName] {
            (void)QDBusConnection::connectToBus(address, connectionName);
        });
        if (!inTime) {
            QDBusConnection::disconnectFromBus(connectionName);
            result = Probe::Silent;
        }
    }
    if (found)
        *found = result;
    if (result == Probe::Silent && address == SessionBus::address())
        giveUp();
    if (result != Probe::Answers && result != Probe::NotProbed)
        return std::nullopt;
    return QDBusConnection(connectionName);
}

bool SessionBus::runWithin(const QString& address, int timeoutMs, const std::function<void()>& step)
{
    const QList<QByteArray> keys = peerKeys(address);
    const std::vector<BusSocket> before = socketsTo(keys);
    std::future<void> done = std::async(std::launch::async, step);
    if (done.wait_for(std::chrono::milliseconds(std::max(0, timeoutMs))) == std::future_status::ready) {
        done.get();
        return true;
    }
    // Shut again while the step goes on: libdbus may try the address's next
    // entry, or Qt may have queued the step behind another connection's.
    do
        shutSockets(keys, before);
    while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready);
    done.get();
    return false;
}

void SessionBus::connectDefault(int timeoutMs)
{
    const QString address = SessionBus::address();
    // With no address Qt finds no bus at once, as with the one given up.
    if (address.isEmpty() || address == QLatin1String(unavailableAddress))
        return;
    if (!runWithin(address, timeoutMs, [] { (void)QDBusConnection::sessionBus(); }))
        giveUp();
}

namespace {
// Shuts the process's connections to the bus at `address`; says so once.
void shutAll(const QString& address)
{
    shutSockets(peerKeys(address), {});
    static std::once_flag said;
    std::call_once(said, [] { qWarning().noquote() << SessionBus::gaveUpLine; });
}
} // namespace

void SessionBus::giveUp()
{
    const QString address = SessionBus::address();
    qputenv("DBUS_SESSION_BUS_ADDRESS", unavailableAddress);
    if (address.isEmpty() || address == QLatin1String(unavailableAddress))
        return;
    shutAll(address);
}

struct SessionBus::StartWatch::State {
    std::mutex mutex;
    std::condition_variable changed;
    bool over = false;
    bool probing = false;
    bool stalled = false;
};

SessionBus::StartWatch::StartWatch(int timeoutMs) : m_state(std::make_shared<State>())
{
    const QString address = SessionBus::address();
    if (address.isEmpty() || address == QLatin1String(unavailableAddress))
        return;
    m_thread = std::thread([state = m_state, address, timeoutMs] {
        const auto period = std::chrono::milliseconds(std::max(1, timeoutMs));
        std::unique_lock lock(state->mutex);
        while (!state->changed.wait_for(lock, period, [&] { return state->over; })) {
            state->probing = true;
            lock.unlock();
            const bool silent = probe(address, timeoutMs) == Probe::Silent;
            if (silent)
                shutAll(address);
            lock.lock();
            state->probing = false;
            state->stalled = silent;
            state->changed.notify_all();
            if (silent)
                return;
        }
    });
}

void SessionBus::StartWatch::startEnded()
{
    bool stalled = false;
    {
        std::unique_lock lock(m_state->mutex);
        m_state->over = true;
        m_state->changed.notify_all();
        // The last look at the bus ends within its own deadline; a bus it
        // finds silent would hold the event loop's first calls.
        m_state->changed.wait(lock, [this] { return !m_state->probing; });
        stalled = std::exchange(m_state->stalled, false);
    }
    // The address changes here, on the thread that starts the program, not
    // while others may read the environment.
    if (stalled)
        giveUp();
}

SessionBus::StartWatch::~StartWatch()
{
    startEnded();
    if (m_thread.joinable())
        m_thread.join();
}

std::future<SessionBus::Probe> SessionBus::probeInBackground(const QString& address, int timeoutMs)
{
    return std::async(std::launch::async, [address, timeoutMs] { return probe(address, timeoutMs); });
}

void SessionBus::settle(Probe found)
{
    if (found == Probe::Silent)
        giveUp();
}
