#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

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
// match names the bus itself, and the first answer comes from a call with a
// deadline. A call that gets no answer in time (a busy bus) is made again,
// each time with twice the deadline (up to kLongestDeadlineMs), until the bus
// answers or the owner changes: a name whose owner never changes would
// otherwise never be known.
class BusNameOwner : public QObject {
    Q_OBJECT
public:
    static constexpr int kLongestDeadlineMs = 25000;

    BusNameOwner(const QDBusConnection& bus, const QString& service, int deadlineMs, QObject* parent = nullptr);
    ~BusNameOwner() override;

    // Whether `message` (a signal) comes from the name's present owner; never
    // before the bus has said who that is.
    bool sent(const QDBusMessage& message) const;

private:
    void ask(int deadlineMs);

    QDBusConnection m_bus;
    QString m_service;
    QString m_owner;
    // Set once a change was seen: any answer to the call is then older.
    bool m_changeSeen = false;
    // Set once a call went unanswered (and said so).
    bool m_late = false;
};
