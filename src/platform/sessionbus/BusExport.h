#pragma once

#include "platform/sessionbus/BusConnection.h"

#include <QString>

#include <optional>

class QObject;

// An object offered on a bus connection at one object path: the one place
// where the application's objects are exported. It checks the connection,
// replaces an earlier export of the same object, says in the log why an
// export or a name failed, and asks for well-known names with a deadline.
// The export ends with this object (or `withdraw`); the bus also forgets an
// object that is destroyed.
class BusExport {
public:
    // What the bus offers of the object: its scriptable slots (and their
    // interface, Q_CLASSINFO "D-Bus Interface"), or its adaptors.
    enum class Contents { scriptableSlots, adaptors };
    // How long a step on the bus (reaching it, a call's answer) waits
    // unless the caller says otherwise: stepTimeoutMs().
    static constexpr int kTimeoutMs = 3000;
    // kTimeoutMs; in a program a test started (SELVANE_TEST a number other
    // than 0), the shorter time SELVANE_BUS_STEP_MS asks for, so that a test
    // of a bus that stops answering drives the give-up instead of waiting out
    // kTimeoutMs each time.
    static int stepTimeoutMs();

    explicit BusExport(QString objectPath, Contents contents = Contents::scriptableSlots);
    ~BusExport();
    BusExport(const BusExport&) = delete;
    BusExport& operator=(const BusExport&) = delete;

    const QString& objectPath() const { return m_path; }

    // Offers `object` at the path on `bus`; already offered there, nothing to
    // do; offered on another connection before, withdrawn there first. False
    // (and logged) when the connection is not up or the path is taken there.
    bool offer(QObject* object, const BusConnection& bus);
    // Ends the export (nothing when there is none).
    void withdraw();
    // The connection it is offered on, while it is.
    const std::optional<BusConnection>& connection() const { return m_bus; }

    enum class Name {
        owned,          // the name is ours (now or already)
        ownedElsewhere, // another connection has it
        noAnswer,       // the bus refused or did not answer in time
    };
    // Asks the bus for the well-known name `name` without queueing for it,
    // waiting at most `timeoutMs` for the answer.
    static Name requestName(const BusConnection& bus, const QString& name, int timeoutMs = stepTimeoutMs());
    // The same on the connection this export is offered on (noAnswer when
    // there is none); a failure is logged.
    Name requestName(const QString& name, int timeoutMs = stepTimeoutMs());

private:
    QString m_path;
    Contents m_contents;
    std::optional<BusConnection> m_bus;
};
