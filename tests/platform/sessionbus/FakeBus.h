#pragma once

// Stand-ins for a session bus in tests (header only).

#include "support/Deadline.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// A Unix socket server that accepts connections and never answers
// (Mode::Silent), or answers the authentication line with "OK" and then
// nothing more (Mode::AnswersAuthOnly), or goes through the whole greeting
// of every client (authentication, "Hello") as a bus does and then answers
// no call at all (Mode::StallsAfterHello). Made with a bus to pass to, it
// serves its first connections through that bus, as a working bus would, and
// meets every later one as its mode says: a bus that answers a few clients
// and then stalls. It serves on a thread of its own, so a blocking client on
// the test's thread meets it as a real bus would.
class FakeBus {
public:
    enum class Mode { Silent, AnswersAuthOnly, StallsAfterHello };

    // Listens at `path`, or at the abstract name `path` when `abstract`.
    FakeBus(Mode mode, const QString& path, bool abstract = false) : m_mode(mode) { listen(path, abstract); }
    // Passes its first `answered` connections through to the bus at
    // `upstream` (a "unix:path=" address, as PrivateBus gives); a later one
    // meets `later`. With `stopAfter`, the bus stops part-way: once a client
    // has sent those bytes (a method's name), nothing any client sends after
    // them is passed on (what the bus says still comes back), and every later
    // connection meets `later`.
    FakeBus(int answered, const QString& upstream, Mode later, const QString& path, QByteArray stopAfter = {})
        : m_mode(later), m_answered(answered), m_stopAfter(std::move(stopAfter))
    {
        setUpstream(upstream);
        listen(path, false);
    }
    // Passes every connection through to the bus at `upstream`, but for the
    // first whole message a client sends that holds `marker` (a method's
    // name): the bus never sees that call, so it is never answered, as a
    // call the bus answers too late.
    struct DropFirst {
        QByteArray marker;
    };
    FakeBus(const QString& upstream, DropFirst drop, const QString& path)
        : m_mode(Mode::Silent), m_answered(std::numeric_limits<int>::max()), m_dropMarker(std::move(drop.marker))
    {
        setUpstream(upstream);
        listen(path, false);
    }
    ~FakeBus()
    {
        if (m_thread.joinable()) {
            const char c = 'x';
            (void)!::write(m_stop[1], &c, 1);
            m_thread.join();
        }
        for (int fd : {m_listen, m_stop[0], m_stop[1]})
            if (fd >= 0)
                ::close(fd);
    }

    bool isListening() const { return m_ok; }
    // Whether the message holding DropFirst's marker came and was dropped.
    bool dropped() const { return m_dropped.load(); }
    QString address() const { return m_address; }
    int connections() const { return m_connections.load(); }
    // What the first client sent.
    QByteArray received() const
    {
        std::lock_guard lock(m_mutex);
        return m_received;
    }

private:
    struct Client {
        int fd = -1;
        int upstream = -1; // the bus it is passed through to, if any
        QByteArray buffer;
        // Held back for DropFirst: what the client sent after the
        // authentication, until a whole message is there.
        QByteArray messages;
        bool begun = false;
        bool answered = false;
        bool open = true;
    };

    void setUpstream(const QString& upstream)
    {
        for (const QString& part : upstream.section(u':', 1).split(u','))
            if (part.startsWith(QStringLiteral("path=")))
                m_upstream = QByteArray::fromPercentEncoding(part.mid(5).toUtf8());
    }

    // What of `chunk` goes on to the bus for DropFirst: the authentication
    // lines as they come, then whole messages, all but the first that holds
    // the marker.
    QByteArray passed(Client& c, const char* chunk, ssize_t n)
    {
        QByteArray out;
        c.messages.append(chunk, n);
        if (!c.begun) {
            const qsizetype begin = c.messages.indexOf("BEGIN\r\n");
            if (begin < 0) {
                out.swap(c.messages);
                return out;
            }
            out = c.messages.left(begin + 7);
            c.messages.remove(0, begin + 7);
            c.begun = true;
        }
        // A message: a fixed header of 16 bytes (its byte order first, the
        // body's length at 4, the header fields' at 12), the fields padded to
        // 8 bytes, then the body.
        while (c.messages.size() >= 16) {
            const bool big = c.messages.at(0) == 'B';
            auto u32 = [&](int at) {
                quint32 v = 0;
                std::memcpy(&v, c.messages.constData() + at, 4);
                return big ? __builtin_bswap32(v) : v;
            };
            const qsizetype length = ((16 + qsizetype(u32(12)) + 7) & ~qsizetype(7)) + qsizetype(u32(4));
            if (c.messages.size() < length)
                break;
            const QByteArray message = c.messages.left(length);
            c.messages.remove(0, length);
            if (!m_dropped.load() && message.contains(m_dropMarker))
                m_dropped = true;
            else
                out += message;
        }
        return out;
    }

    void listen(const QString& path, bool abstract)
    {
        const QByteArray name = QFile::encodeName(path);
        m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        socklen_t length = sizeof address;
        if (abstract) {
            std::memcpy(address.sun_path + 1, name.constData(), size_t(name.size()));
            length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(name.size()));
            m_address = QStringLiteral("unix:abstract=") + QString::fromUtf8(name.toPercentEncoding("/-_."));
        } else {
            ::unlink(name.constData());
            std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
            m_address = QStringLiteral("unix:path=") + QString::fromUtf8(name.toPercentEncoding("/-_."));
        }
        m_ok = ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(m_listen, 16) == 0;
        m_ok = m_ok && ::pipe2(m_stop, O_CLOEXEC) == 0;
        if (m_ok)
            m_thread = std::thread([this] { serve(); });
    }

    // A connection to the bus passed to; -1 when there is none.
    int connectUpstream() const
    {
        if (m_upstream.isEmpty() || size_t(m_upstream.size()) >= sizeof(sockaddr_un::sun_path))
            return -1;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, m_upstream.constData(), size_t(m_upstream.size()));
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            return fd;
        if (fd >= 0)
            ::close(fd);
        return -1;
    }

    static bool writeAll(int fd, const char* data, ssize_t size)
    {
        while (size > 0) {
            const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n;
            size -= n;
        }
        return true;
    }

    static void hangUp(Client& c)
    {
        for (int fd : {c.fd, c.upstream})
            if (fd >= 0)
                ::close(fd);
        c.open = false;
    }

    void serve()
    {
        std::vector<Client> clients;
        for (;;) {
            std::vector<pollfd> fds{{m_stop[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
            std::vector<std::pair<size_t, bool>> owners; // client, whether its bus side
            for (size_t i = 0; i < clients.size(); ++i) {
                if (!clients[i].open)
                    continue;
                fds.push_back({clients[i].fd, POLLIN, 0});
                owners.emplace_back(i, false);
                if (clients[i].upstream >= 0) {
                    fds.push_back({clients[i].upstream, POLLIN, 0});
                    owners.emplace_back(i, true);
                }
            }
            if (::poll(fds.data(), nfds_t(fds.size()), -1) < 0)
                continue;
            if (fds[0].revents)
                break;
            if (fds[1].revents & POLLIN) {
                const int c = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0) {
                    Client client;
                    client.fd = c;
                    if (int(clients.size()) < m_answered && !m_stopped)
                        client.upstream = connectUpstream();
                    clients.push_back(client);
                    ++m_connections;
                }
            }
            for (size_t k = 2; k < fds.size(); ++k) {
                if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const auto [i, fromBus] = owners[k - 2];
                Client& c = clients[i];
                if (!c.open)
                    continue;
                char chunk[4096];
                const ssize_t n = ::read(fromBus ? c.upstream : c.fd, chunk, sizeof chunk);
                if (n <= 0) {
                    hangUp(c);
                    continue;
                }
                if (fromBus) {
                    if (!writeAll(c.fd, chunk, n))
                        hangUp(c);
                    continue;
                }
                if (i == 0) {
                    std::lock_guard lock(m_mutex);
                    m_received.append(chunk, n);
                }
                if (c.upstream >= 0 && !m_dropMarker.isEmpty()) {
                    const QByteArray on = passed(c, chunk, n);
                    if (!writeAll(c.upstream, on.constData(), on.size()))
                        hangUp(c);
                    continue;
                }
                if (c.upstream >= 0) {
                    if (!m_stopped && !writeAll(c.upstream, chunk, n))
                        hangUp(c);
                    m_stopped = m_stopped || (!m_stopAfter.isEmpty() && QByteArray(chunk, n).contains(m_stopAfter));
                    continue;
                }
                c.buffer.append(chunk, n);
                if (m_mode == Mode::AnswersAuthOnly && !c.answered && c.buffer.contains("\r\n")) {
                    c.answered = true;
                    const QByteArray ok = "OK 0123456789abcdef0123456789abcdef\r\n";
                    (void)!::write(c.fd, ok.constData(), size_t(ok.size()));
                }
                if (m_mode == Mode::StallsAfterHello && !c.answered)
                    c.answered = greet(c.fd, c.buffer, int(i) + 1);
            }
        }
        for (Client& c : clients)
            if (c.open)
                hangUp(c);
    }

    // Answers the authentication lines of `buffer` as they come (consumed),
    // then the first message after BEGIN (the "Hello" call) with a unique
    // name; true once that is done.
    static bool greet(int client, QByteArray& buffer, int id)
    {
        auto send = [client](const QByteArray& b) { (void)!::write(client, b.constData(), size_t(b.size())); };
        for (;;) {
            if (buffer.startsWith('\0'))
                buffer.remove(0, 1);
            const qsizetype end = buffer.indexOf("\r\n");
            if (end < 0)
                return false;
            const QByteArray line = buffer.left(end);
            buffer.remove(0, end + 2);
            if (line.startsWith("AUTH"))
                send("OK 0123456789abcdef0123456789abcdef\r\n");
            else if (line.startsWith("BEGIN"))
                break;
            else
                send("ERROR\r\n");
        }
        // The Hello call: its serial, whatever its byte order.
        while (buffer.size() < 16) {
            char chunk[512];
            pollfd p{client, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0)
                return true;
            const ssize_t n = ::read(client, chunk, sizeof chunk);
            if (n <= 0)
                return true;
            buffer.append(chunk, n);
        }
        quint32 serial = 0;
        std::memcpy(&serial, buffer.constData() + 8, 4);
        if (buffer.at(0) == 'B')
            serial = __builtin_bswap32(serial);
        send(helloReply(serial, ":1." + QByteArray::number(id)));
        return true;
    }

    // A method return for `serial` carrying the string `name` (little-endian).
    static QByteArray helloReply(quint32 serial, const QByteArray& name)
    {
        QByteArray m;
        auto pad = [&m](int alignment) {
            while (m.size() % alignment)
                m.append('\0');
        };
        auto u32 = [&m](quint32 v) { m.append(reinterpret_cast<const char*>(&v), 4); };
        QByteArray body;
        const auto nameLength = quint32(name.size());
        body.append(reinterpret_cast<const char*>(&nameLength), 4);
        body.append(name);
        body.append('\0');
        m.append("l\2\0\1", 4);
        u32(quint32(body.size()));
        u32(0x7fff0000u + serial);
        const qsizetype lengthAt = m.size();
        u32(0);
        const qsizetype start = m.size();
        pad(8);
        m.append("\5\1u\0", 4); // reply serial
        u32(serial);
        auto stringField = [&](char code, const QByteArray& value) {
            pad(8);
            m.append(code);
            m.append("\1s\0", 3);
            u32(quint32(value.size()));
            m.append(value);
            m.append('\0');
        };
        stringField('\6', name);                   // destination
        stringField('\7', "org.freedesktop.DBus"); // sender
        pad(8);
        m.append("\x08\1g\0\1s\0", 7); // signature "s"
        const auto length = quint32(m.size() - start);
        std::memcpy(m.data() + lengthAt, &length, 4);
        pad(8);
        return m + body;
    }

    Mode m_mode;
    int m_answered = 0;
    QByteArray m_stopAfter;
    QByteArray m_dropMarker;
    std::atomic<bool> m_dropped{false};
    bool m_stopped = false; // on the serving thread
    QByteArray m_upstream;
    int m_listen = -1;
    int m_stop[2] = {-1, -1};
    bool m_ok = false;
    QString m_address;
    std::thread m_thread;
    std::atomic<int> m_connections{0};
    mutable std::mutex m_mutex;
    QByteArray m_received;
};

// A private dbus-daemon without service activation; no address when
// dbus-daemon is not installed.
class PrivateBus {
public:
    PrivateBus()
    {
        const QString socket = m_dir.path() + QStringLiteral("/bus");
        const QString config = m_dir.path() + QStringLiteral("/bus.conf");
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly))
            return;
        f.write(QStringLiteral("<busconfig><type>session</type><listen>unix:path=%1</listen>"
                               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
                    .arg(socket)
                    .toUtf8());
        f.close();
        m_daemon.start(
            QStringLiteral("dbus-daemon"),
            {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        // Waits as long as a loaded machine needs to start it.
        if (m_daemon.waitForStarted(TestSupport::kDeadlineMs) && m_daemon.waitForReadyRead(TestSupport::kDeadlineMs))
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            m_daemon.waitForFinished(5000);
        }
    }
    QString address() const { return m_address; }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};
