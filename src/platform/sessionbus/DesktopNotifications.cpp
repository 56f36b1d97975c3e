/*
 * Sends one Notify call per notification and forgets it; the replaces id of 0 makes each a new
 * one.
 */
#include "DesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QVariantMap>

void DesktopNotifications::notify(const BusConnection& bus, const QString& appName, const QString& summary,
                                  const QString& body, int timeoutMs)
{
    QDBusConnection connection = bus.qt();
    if (!connection.isConnected())
        return;
    // Qt derives the signature from the C++ argument types, here susssasa{sv}i, so the casts to
    // uint and int matter.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // app name, replaces id, icon, summary, body, actions, hints, expiry (-1: the server's choice)
    call << appName << uint(0) << QString() << summary << body << QStringList() << QVariantMap() << int(-1);
    // Dropping the returned pending call does not cancel the message.
    connection.asyncCall(call, timeoutMs);
}
