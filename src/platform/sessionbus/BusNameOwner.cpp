/*
 * Keeps in m_owner the unique bus name that owns the service, fed by the bus's owner-change signal
 * and by a GetNameOwner call repeated after each timeout. The signal outranks the call, through
 * m_changeSeen. sent() compares with what is stored and makes no bus call.
 */
#include "BusNameOwner.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDebug>

#include <algorithm>

BusNameOwner::BusNameOwner(const QDBusConnection& bus, const QString& service, int deadlineMs, QObject* parent)
    : QObject(parent), m_bus(bus), m_service(service)
{
    // Without a connection nothing is watched or asked, so m_owner stays empty and sent() refuses
    // every message.
    if (!bus.isConnected())
        return;
    // Watching starts before the question is asked, so that a change between the two is not
    // missed.
    auto* watcher = new QDBusServiceWatcher(service, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) {
                m_changeSeen = true;
                m_owner = owner;
            });
    // At least 1 ms, since a deadline of 0 would stay 0 when doubled.
    ask(std::max(1, deadlineMs));
}

BusNameOwner::~BusNameOwner() = default;

void BusNameOwner::ask(int deadlineMs)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    call << m_service;
    auto* pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call, deadlineMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, deadlineMs](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        // The signal's owner stands, and the asking ends here too.
        if (m_changeSeen)
            return;
        const QDBusMessage reply = w->reply();
        if (reply.type() == QDBusMessage::ReplyMessage) {
            if (!reply.arguments().isEmpty())
                m_owner = reply.arguments().constFirst().toString();
            if (m_late)
                qWarning().noquote() << "selvane: the session bus said who owns" << m_service << "at last";
            return;
        }
        // The bus said the name has no owner (a change will tell when it has
        // one), or the connection is gone: nothing to ask again.
        const QDBusError::ErrorType error = QDBusError(reply).type();
        if ((error != QDBusError::NoReply && error != QDBusError::Timeout) || !m_bus.isConnected())
            return;
        if (!m_late) {
            m_late = true;
            qWarning().noquote() << "selvane: the session bus did not say within" << deadlineMs << "ms who owns"
                                 << m_service + QStringLiteral("; asking again (its signals are not taken until then)");
        }
        // From 10000 the next deadlines are 20000, 25000 and 25000 again; a first deadline of
        // 30000 is kept, not shortened.
        ask(std::max(deadlineMs, std::min(2 * deadlineMs, kLongestDeadlineMs)));
    });
}

bool BusNameOwner::sent(const QDBusMessage& message) const
{
    // Without the check for empty, a message that carries no sender would match an unknown owner.
    return !m_owner.isEmpty() && message.service() == m_owner;
}
