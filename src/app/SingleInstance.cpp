#include "SingleInstance.h"

#include "platform/sessionbus/SessionBus.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace {
// RequestName's flag and answers, as the bus defines them.
constexpr uint kDoNotQueue = 4;
constexpr uint kPrimaryOwner = 1;
constexpr uint kAlreadyOwner = 4;
} // namespace

SingleInstance::~SingleInstance()
{
    release();
}

bool SingleInstance::claim(std::function<void()> activate)
{
    m_activate = std::move(activate);
    bool silent = false;
    const bool runs = claimOn(SessionBus::address(), kBusTimeoutMs, &silent);
    if (silent)
        SessionBus::giveUp();
    return runs;
}

bool SingleInstance::claim(std::function<void()> activate, const QString& busAddress, int timeoutMs)
{
    m_activate = std::move(activate);
    return claimOn(busAddress, timeoutMs, nullptr);
}

bool SingleInstance::claimOn(const QString& busAddress, int timeoutMs, bool* silent)
{
    release();
    if (busAddress.isEmpty())
        return true;
    const QString connectionName = QStringLiteral("selvane-instance-%1").arg(quintptr(this), 0, 16);
    // Reaching the bus is limited in time; a bus that does not answer is never
    // handed to Qt's connection, which would wait for it without end.
    SessionBus::Probe found = SessionBus::Probe::Unreachable;
    const std::optional<QDBusConnection> connected = SessionBus::connect(busAddress, connectionName, timeoutMs, &found);
    if (silent)
        *silent = found == SessionBus::Probe::Silent;
    if (!connected)
        return true;
    m_connectionName = connectionName;
    QDBusConnection bus = *connected;
    if (!bus.isConnected()) {
        release();
        return true;
    }
    // Ready before the name is ours, so an Activate right after is served.
    bus.registerObject(QLatin1String(objectPath), this, QDBusConnection::ExportScriptableSlots);

    QDBusMessage request = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                         QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"));
    request << QLatin1String(serviceName) << kDoNotQueue;
    const QDBusMessage reply = bus.call(request, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        release();
        return true; // the bus would not say; run on our own
    }
    const uint answer = reply.arguments().constFirst().toUInt();
    if (answer == kPrimaryOwner || answer == kAlreadyOwner)
        return true;

    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(serviceName), QLatin1String(objectPath),
                                                      QStringLiteral("com.mirovant.selvane.Application"), QStringLiteral("Activate"));
    const QDBusMessage activated = bus.call(call, QDBus::Block, timeoutMs);
    release();
    // When the owner does not answer it is stuck or going away: run on our own.
    return activated.type() != QDBusMessage::ReplyMessage;
}

void SingleInstance::release()
{
    if (m_connectionName.isEmpty())
        return;
    QDBusConnection(m_connectionName).unregisterObject(QLatin1String(objectPath));
    QDBusConnection::disconnectFromBus(m_connectionName);
    m_connectionName.clear();
}

void SingleInstance::Activate()
{
    if (m_activate)
        m_activate();
}
