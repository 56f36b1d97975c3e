#include "BusNameClaim.h"

#include <QDBusConnection>
#include <QDBusMessage>

BusNameClaim::BusNameClaim(QString serviceName, QString objectPath, QString interfaceName)
    : m_serviceName(std::move(serviceName)), m_interfaceName(std::move(interfaceName)), m_export(std::move(objectPath))
{}

BusNameClaim::~BusNameClaim() { release(); }

BusNameClaim::Outcome BusNameClaim::claim(const QString& busAddress, QObject* object, int timeoutMs,
                                          SessionBus::Probe* found,
                                          const std::function<void(const BusConnection&)>& beforeName)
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
    m_bus = BusConnection(*connected);
    if (!m_bus->isConnected()) {
        release();
        return Outcome::notClaimed;
    }
    // Ready before the name is ours, so that a call right after is served.
    m_export.offer(object, *m_bus);
    if (beforeName)
        beforeName(*m_bus);
    switch (BusExport::requestName(*m_bus, m_serviceName, timeoutMs)) {
    case BusExport::Name::owned: return Outcome::owned;
    case BusExport::Name::ownedElsewhere: return Outcome::ownedElsewhere;
    case BusExport::Name::noAnswer: break;
    }
    release();
    return Outcome::notClaimed; // the bus would not say
}

bool BusNameClaim::callOwner(const QString& method, int timeoutMs)
{
    if (!m_bus)
        return false;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(m_serviceName, m_export.objectPath(), m_interfaceName, method);
    const QDBusMessage answer = m_bus->qt().call(call, QDBus::Block, timeoutMs);
    release();
    return answer.type() == QDBusMessage::ReplyMessage;
}

void BusNameClaim::release()
{
    if (!m_bus)
        return;
    m_export.withdraw();
    m_bus->close();
    m_bus.reset();
}

std::optional<BusConnection> BusNameClaim::connection() const
{
    if (!m_bus || !m_bus->isConnected())
        return std::nullopt;
    return m_bus;
}
