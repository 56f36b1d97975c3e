#pragma once

#include "platform/sessionbus/BusConnection.h"
#include "platform/sessionbus/BusExport.h"
#include "platform/sessionbus/SessionBus.h"

#include <QString>

#include <functional>
#include <optional>

class QObject;

// A well-known name on a bus, claimed for one exported object, every bus step
// within a time limit: reaching the bus (SessionBus::connect, so that a bus
// that does not answer is never handed to Qt), exporting the object, asking
// for the name without queueing for it, and, when another connection owns
// the name, calling a method of the owner's object. While it holds the name
// the claim keeps a private bus connection of its own.
class BusNameClaim {
public:
    // The time each bus step gets unless the caller says otherwise.
    static int stepTimeoutMs() { return BusExport::stepTimeoutMs(); }

    enum class Outcome {
        owned,          // the name is ours
        ownedElsewhere, // another connection owns it (see callOwner)
        notClaimed,     // no bus, or one that did not answer in time: nothing is held
    };

    // The name `serviceName`, for an object at `objectPath` whose methods are
    // those of `interfaceName`.
    BusNameClaim(QString serviceName, QString objectPath, QString interfaceName);
    ~BusNameClaim();
    BusNameClaim(const BusNameClaim&) = delete;
    BusNameClaim& operator=(const BusNameClaim&) = delete;

    // Drops what the claim held, then, on the bus at `busAddress` (a D-Bus
    // address; empty: no bus), exports the scriptable slots of `object` at the
    // object path (before the name is asked for, so that a call right after
    // is served) and asks for the name. `found` receives the probe's finding
    // when the bus was probed. `beforeName`, when given, is called with the
    // connection just before the name is asked for: what it exports there is
    // ready for the first call the name receives (the bus delivers calls that
    // started the program as soon as the name is taken).
    Outcome claim(const QString& busAddress, QObject* object, int timeoutMs = stepTimeoutMs(),
                  SessionBus::Probe* found = nullptr, const std::function<void(const BusConnection&)>& beforeName = {});
    // After `ownedElsewhere`: calls `method` (no arguments) of the owner's
    // object and lets the connection go. Whether the owner answered in time.
    bool callOwner(const QString& method, int timeoutMs = stepTimeoutMs());
    // Gives up the object, the name and the connection.
    void release();
    // The connection that holds the name (none while nothing is held): the
    // application's bus connection for its other services.
    std::optional<BusConnection> connection() const;

private:
    QString m_serviceName;
    QString m_interfaceName;
    BusExport m_export;
    std::optional<BusConnection> m_bus; // while something is held
};
