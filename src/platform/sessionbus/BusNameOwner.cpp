#include "BusNameOwner.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>

BusNameOwner::BusNameOwner(const QDBusConnection& bus, const QString& service, int deadlineMs, QObject* parent)
    : QObject(parent)
{
    if (!bus.isConnected())
        return;
    auto* watcher = new QDBusServiceWatcher(service, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) {
                m_changeSeen = true;
                m_owner = owner;
            });
    QDBusMessage ask =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    ask << service;
    auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(ask, deadlineMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        if (!m_changeSeen && reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            m_owner = reply.arguments().constFirst().toString();
    });
}

BusNameOwner::~BusNameOwner() = default;

bool BusNameOwner::sent(const QDBusMessage& message) const
{
    return !m_owner.isEmpty() && message.service() == m_owner;
}
