#pragma once

#include <QString>
#include <QVariantList>

#include <optional>

class QDBusConnection;

// A connection to the session bus as the layers above the platform hold it:
// a name for one of Qt's bus connections (made by SessionBus::connect or held
// by a BusNameClaim), passed to the export helper (BusExport), the
// notification call (DesktopNotifications) and the like. Copies name the same
// connection. Every call made through it has a deadline.
class BusConnection {
public:
    // The connection Qt knows by `connection`'s name.
    explicit BusConnection(const QDBusConnection& connection);

    // A private connection named `name` to the bus at `address`, made only
    // when the bus answers within `timeoutMs` (SessionBus::connect); none
    // otherwise.
    static std::optional<BusConnection> open(const QString& address, const QString& name, int timeoutMs);

    QString name() const { return m_name; }
    bool isConnected() const;
    // Qt's connection, for the platform's own bus code.
    QDBusConnection qt() const;
    // Ends the connection for the whole process: every copy sees it gone.
    void close() const;

    // What a method call gave: its answer's arguments, or why there is none
    // (an error's text, "no answer in time" among them).
    struct Reply {
        bool answered = false;
        QVariantList arguments;
        QString error;
    };
    // Calls `method` and waits at most `timeoutMs` for its answer, with the
    // event loop running (so that an object of this very process can answer).
    Reply call(const QString& service, const QString& path, const QString& interface, const QString& method,
               const QVariantList& arguments, int timeoutMs) const;
    // Whether `service` has an owner on the bus; none when the bus did not
    // say within `timeoutMs`.
    std::optional<bool> hasOwner(const QString& service, int timeoutMs) const;

    friend bool operator==(const BusConnection&, const BusConnection&) = default;

private:
    QString m_name;
};
