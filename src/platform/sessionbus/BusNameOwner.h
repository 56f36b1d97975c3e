#pragma once

#include <QObject>
#include <QString>

class QDBusConnection;
class QDBusMessage;

// Who owns a well-known name on a bus connection, followed as it changes:
// the one sender a signal of that name's service is taken from.
//
// A signal of a named service is listened to with a match that names no
// sender (QDBusConnection::connect with an empty service) and its sender is
// checked here. Given a sender, Qt looks its owner up with a blocking call on
// its bus thread, and on a connection that has ended by then (the bus went
// away, as it does at every logout) libdbus takes the call for a misuse and
// aborts the process. Following the owner needs no such call: the watch's
// match names the bus itself, and the first answer comes from one call with a
// deadline.
class BusNameOwner : public QObject {
    Q_OBJECT
public:
    BusNameOwner(const QDBusConnection& bus, const QString& service, int deadlineMs, QObject* parent = nullptr);
    ~BusNameOwner() override;

    // Whether `message` (a signal) comes from the name's present owner; never
    // before the bus has said who that is.
    bool sent(const QDBusMessage& message) const;

private:
    QString m_owner;
    // Set once a change was seen: the first call's answer is then older.
    bool m_changeSeen = false;
};
