/*
 * Holds a bus connection by name alone and looks up Qt's object for each operation, which is why
 * copies are cheap and all see the same state. A connection comes from open() or from wrapping one
 * Qt already has; calls then go through qt() and block up to the caller's deadline. Failure is
 * reported in the returned value.
 */
#include "BusConnection.h"

#include "platform/sessionbus/SessionBus.h"

#include <QDBusConnection>
#include <QDBusMessage>

BusConnection::BusConnection(const QDBusConnection& connection) : m_name(connection.name()) {}

std::optional<BusConnection> BusConnection::open(const QString& address, const QString& name, int timeoutMs)
{
    const std::optional<QDBusConnection> connected = SessionBus::connect(address, name, timeoutMs);
    if (!connected)
        return std::nullopt;
    return BusConnection(*connected);
}

bool BusConnection::isConnected() const { return qt().isConnected(); }

// Constructing from a name opens nothing: a name Qt does not know, as after close(), gives an
// object that is not connected.
QDBusConnection BusConnection::qt() const { return QDBusConnection(m_name); }

void BusConnection::close() const { QDBusConnection::disconnectFromBus(m_name); }

BusConnection::Reply BusConnection::call(const QString& service, const QString& path, const QString& interface,
                                         const QString& method, const QVariantList& arguments, int timeoutMs) const
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    // Events are handled while this waits, so the caller's own slots may run before it returns;
    // hasOwner() waits without that.
    const QDBusMessage answer = qt().call(message, QDBus::BlockWithGui, timeoutMs);
    Reply reply;
    // An error reply and a missed deadline both arrive as a message of another type, with the
    // reason in errorMessage().
    reply.answered = answer.type() == QDBusMessage::ReplyMessage;
    if (reply.answered)
        reply.arguments = answer.arguments();
    else
        reply.error = answer.errorMessage();
    return reply;
}

std::optional<bool> BusConnection::hasOwner(const QString& service, int timeoutMs) const
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    message << service;
    const QDBusMessage answer = qt().call(message, QDBus::Block, timeoutMs);
    // No answer stays distinct from "no owner", which is an answer of false.
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
        return std::nullopt;
    return answer.arguments().constFirst().toBool();
}
