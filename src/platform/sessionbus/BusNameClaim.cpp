#include "BusNameClaim.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <optional>

namespace {
// RequestName's flag and answers, as the bus defines them.
constexpr uint kDoNotQueue = 4;
constexpr uint kPrimaryOwner = 1;
constexpr uint kAlreadyOwner = 4;
} // namespace

BusNameClaim::BusNameClaim(QString serviceName, QString objectPath, QString interfaceName)
    : m_serviceName(std::move(serviceName)), m_objectPath(std::move(objectPath)), m_interfaceName(std::move(interfaceName))
{
}

BusNameClaim::~BusNameClaim()
{
    release();
}

BusNameClaim::Outcome BusNameClaim::claim(const QString& busAddress, QObject* object, int timeoutMs,
                                          SessionBus::Probe* found)
{
    release();
    if (busAddress.isEmpty())
        return Outcome::notClaimed;
    const QString connectionName = QStringLiteral("selvane-name-claim-%1").arg(quintptr(this), 0, 16);
    // Reaching the bus is limited in time; a bus that does not answer is never
    // handed to Qt's connection, which would wait for it without end.
    const std::optional<QDBusConnection> connected = SessionBus::connect(busAddress, connectionName, timeoutMs, found);
    if (!connected)
        return Outcome::notClaimed;
    m_connectionName = connectionName;
    QDBusConnection bus = *connected;
    if (!bus.isConnected()) {
        release();
        return Outcome::notClaimed;
    }
    // Ready before the name is ours, so that a call right after is served.
    bus.registerObject(m_objectPath, object, QDBusConnection::ExportScriptableSlots);

    QDBusMessage request = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                         QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"));
    request << m_serviceName << kDoNotQueue;
    const QDBusMessage reply = bus.call(request, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        release();
        return Outcome::notClaimed; // the bus would not say
    }
    const uint answer = reply.arguments().constFirst().toUInt();
    if (answer == kPrimaryOwner || answer == kAlreadyOwner)
        return Outcome::owned;
    return Outcome::ownedElsewhere;
}

bool BusNameClaim::callOwner(const QString& method, int timeoutMs)
{
    if (m_connectionName.isEmpty())
        return false;
    const QDBusMessage call = QDBusMessage::createMethodCall(m_serviceName, m_objectPath, m_interfaceName, method);
    const QDBusMessage answer = QDBusConnection(m_connectionName).call(call, QDBus::Block, timeoutMs);
    release();
    return answer.type() == QDBusMessage::ReplyMessage;
}

void BusNameClaim::release()
{
    if (m_connectionName.isEmpty())
        return;
    QDBusConnection(m_connectionName).unregisterObject(m_objectPath);
    QDBusConnection::disconnectFromBus(m_connectionName);
    m_connectionName.clear();
}

std::optional<QDBusConnection> BusNameClaim::connection() const
{
    if (m_connectionName.isEmpty())
        return std::nullopt;
    const QDBusConnection c(m_connectionName);
    if (!c.isConnected())
        return std::nullopt;
    return c;
}
