#pragma once

#include <QDBusConnection>
#include <QString>

#include <future>
#include <optional>

// Reaching the session bus with a time limit. Qt's bus connection
// (QDBusConnection::connectToBus, sessionBus) waits without end for a bus that
// accepts the connection but never answers, and its connection thread stays
// stuck for every later bus call of the process. So before Qt touches a bus,
// a probe of its own talks to it over a socket it polls with a deadline: the
// authentication line and the "Hello" call, as Qt's connection would, and
// one more call to the bus, so that a bus that greets every client and then
// answers nothing (Qt's accessibility bridge and the single-instance claim
// would wait for it) counts as silent.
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
    // unix:path=$XDG_RUNTIME_DIR/bus when that socket exists; empty when none.
    static QString address();

    // Talks to the bus at `address` (a D-Bus address list; the first entry
    // that connects is probed, as libdbus would use it) for at most `timeoutMs`.
    static Probe probe(const QString& address, int timeoutMs);

    // A private connection named `connectionName` to the bus at `address`,
    // made only when the probe finds that the bus answers (or cannot tell, for
    // a transport it does not speak); nothing otherwise. `found` receives the
    // probe's finding.
    static std::optional<QDBusConnection> connect(const QString& address, const QString& connectionName, int timeoutMs,
                                                  Probe* found = nullptr);

    // Where the session bus address points once the bus was given up: a path
    // that does not exist, so every connection attempt fails at once.
    static constexpr const char* unavailableAddress = "unix:path=/nonexistent/selvane-session-bus-did-not-answer";
    // Gives up the session bus for this process (and the programs it starts):
    // DBUS_SESSION_BUS_ADDRESS is set to `unavailableAddress`, so Qt's default
    // session bus, when first used after this, is not connected instead of
    // waiting without end. Meant for a bus that did not answer, before anything
    // used QDBusConnection::sessionBus().
    static void giveUp();

    // The probe of the bus at `address` on a thread of its own, so that the
    // program sets up meanwhile; the future's end is bounded by `timeoutMs`.
    static std::future<Probe> probeInBackground(const QString& address, int timeoutMs);
    // Acts on the start's probe: a bus that accepted the connection and then
    // did not answer within `timeoutMs` is given up for the whole process
    // (giveUp), before the toolkit or anything else asks it, and the log says
    // so once. The program then runs without the bus: no single-instance
    // hand-over, no accessibility bridge, nothing offered on it.
    static void settle(Probe found, int timeoutMs);
};
