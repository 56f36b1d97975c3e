/*
 * Keeps one flag, whether a service name has an owner on the bus, from two sources: the bus's
 * signals about the name and one asynchronous NameHasOwner call made in the constructor. The
 * signals are connected before the call is sent, and both end in setAvailable.
 */
#include "TrayHostWatch.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

TrayHostWatch::TrayHostWatch(const BusConnection& bus, QObject* parent, int deadlineMs) : QObject(parent), m_bus(bus)
{
    const QString service = QString::fromLatin1(watcherService);
    m_watcher = new QDBusServiceWatcher(
        service, m_bus.qt(), QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration,
        this);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        m_changeSeen = true;
        setAvailable(true);
    });
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        m_changeSeen = true;
        setAvailable(false);
    });

    QDBusMessage ask =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask << service;
    auto* pending = new QDBusPendingCallWatcher(m_bus.qt().asyncCall(ask, deadlineMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<bool> reply = *w;
        // An error, a missed deadline included, leaves the flag as it was, and later signals still
        // correct it.
        if (!reply.isError() && !m_changeSeen)
            setAvailable(reply.value());
    });
}

TrayHostWatch::~TrayHostWatch() = default;

void TrayHostWatch::setAvailable(bool available)
{
    // A first answer of false equals the starting value, so it emits nothing.
    if (m_available == available)
        return;
    m_available = available;
    emit availableChanged(available);
}
