#pragma once

#include <QDBusConnection>
#include <QString>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include <sys/types.h>

// Reaching the session bus with a time limit. Qt's bus connection
// (QDBusConnection::connectToBus, sessionBus) waits without end for a bus that
// accepts the connection but never answers, and Qt's one bus thread serves
// no other connection of the process meanwhile. So before Qt touches a bus,
// a probe of its own talks to it over a socket it polls with a deadline: the
// authentication line and the "Hello" call, as Qt's connection would, and
// one more call to the bus, so that a bus that greets every client and then
// answers nothing counts as silent. A bus may still answer the probe and not
// the connection after it (one that serves its first few clients and then
// stalls): Qt's connection is made on a thread of its own with the same
// deadline, and cut when the deadline passes.
class SessionBus {
public:
    enum class Probe {
        Answers,     // the bus answered in time
        Silent,      // it accepted the connection but did not answer in time
        Unreachable, // nothing to connect to, or it hung up
        NotProbed,   // a transport the probe does not speak (not unix or tcp)
    };

    SessionBus() = delete;

    // The session bus address a client uses: $DBUS_SESSION_BUS_ADDRESS, else
    // the runtime folder's bus (runtimeBus); empty when none, or when the
    // address is `noBusAddress`.
    static QString address();

    // The address that stands for no session bus: a transport nothing
    // speaks, so that every connection to it fails at once.
    static constexpr const char* noBusAddress = "disabled:";
    // unix:path=`runtimeFolder`/bus when that is a socket owned by `user` (the
    // user's bus as the service manager runs it); empty otherwise.
    static QByteArray runtimeBus(const QByteArray& runtimeFolder, uid_t user);
    // Decides the session bus for the process and what it starts, before
    // anything reaches for a bus: without DBUS_SESSION_BUS_ADDRESS, it is
    // set to the runtime folder's bus, else to `noBusAddress`. Left unset,
    // libdbus would start a bus of its own for the display, forking from the
    // bus thread of a process that runs other threads; the child may wait
    // for a lock that no thread of it will ever release.
    static void chooseAddress();

    // Talks to the bus at `address` (a D-Bus address list; the first entry
    // that connects is probed, as libdbus would use it) for at most `timeoutMs`.
    static Probe probe(const QString& address, int timeoutMs);

    // A private connection named `connectionName` to the bus at `address`,
    // made only when the probe finds that the bus answers (or cannot tell, for
    // a transport it does not speak), and only when Qt's connection then
    // answers within `timeoutMs` too (runWithin); nothing otherwise. `found`
    // receives the finding: Silent when either did not answer. A session bus
    // found silent is given up for the process (giveUp).
    static std::optional<QDBusConnection> connect(const QString& address, const QString& connectionName, int timeoutMs,
                                                  Probe* found = nullptr);

    // Runs `step`, a piece of Qt's bus code that may wait for the bus at
    // `address` without end (making a connection), on a thread of its own,
    // and waits at most `timeoutMs` for it. Past that, the sockets to that bus
    // opened while the step ran are shut, which ends the step's wait at once
    // (Qt finds the bus gone), and the step is waited for. Whether it ended
    // within its time.
    static bool runWithin(const QString& address, int timeoutMs, const std::function<void()>& step);

    // Qt's default session connection (QDBusConnection::sessionBus(), which
    // Qt's accessibility bridge and menu bar and the desktop's colour scheme
    // use), made now within `timeoutMs` (runWithin). Qt keeps what it made, so
    // no later user of the default connection waits for the bus; a bus that
    // does not answer in time is given up. Called once the application object
    // exists, before anything shows.
    static void connectDefault(int timeoutMs);

    // Where the session bus address points once the bus was given up: a path
    // that does not exist, so every connection attempt fails at once.
    static constexpr const char* unavailableAddress = "unix:path=/nonexistent/selvane-session-bus-did-not-answer";
    // The line the process says once when it gives up the session bus.
    static constexpr const char* gaveUpLine = "selvane: the session bus stopped answering; starting without it";
    // Gives up the session bus for this process (and the programs it starts):
    // DBUS_SESSION_BUS_ADDRESS is set to `unavailableAddress`, so that every
    // later connection (Qt's default one among them) fails at once instead of
    // waiting, and the connections already made to it are shut: a bus that
    // stopped answering one client is not trusted with the others. The first
    // time, the process says so (`gaveUpLine`, on standard error). The
    // program then runs without the bus: no single-instance hand-over, no
    // accessibility bridge, nothing offered on it.
    static void giveUp();

    // The probe of the bus at `address` on a thread of its own, so that the
    // program sets up meanwhile; the future's end is bounded by `timeoutMs`.
    static std::future<Probe> probeInBackground(const QString& address, int timeoutMs);
    // Acts on the start's probe: a bus that accepted the connection and then
    // did not answer in time is given up (giveUp), before the toolkit or
    // anything else asks it.
    static void settle(Probe found);

    // Watches the start for a session bus that stops answering part-way:
    // Qt's own calls on its default connection (its accessibility bridge's,
    // its menu bar's) wait up to libdbus's 25 s each for a bus that answered
    // the connection and then stopped. While the watch lives, a thread of its
    // own probes the bus (probe) each `timeoutMs` until the start ends; a bus
    // found silent has the process's connections to it shut, which ends those
    // waits at once, and the process says so (`gaveUpLine`). The bus is given
    // up (giveUp) once the start ends, on the thread that ends it.
    class StartWatch {
    public:
        explicit StartWatch(int timeoutMs);
        // Ends the watch as startEnded does.
        ~StartWatch();
        // The start is over: no probe after this one. A probe under way is
        // waited for (it ends by its deadline); a stall found gives the bus
        // up now.
        void startEnded();
        StartWatch(const StartWatch&) = delete;
        StartWatch& operator=(const StartWatch&) = delete;

    private:
        struct State;
        std::shared_ptr<State> m_state;
        std::thread m_thread;
    };
};
