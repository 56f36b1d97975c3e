#include "SingleInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

bool SingleInstance::claim(std::function<void()> activate)
{
    m_activate = std::move(activate);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return true;
    const auto reply = bus.interface()->registerService(QLatin1String(serviceName), QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        bus.registerObject(QLatin1String(objectPath), this, QDBusConnection::ExportScriptableSlots);
        return true;
    }
    if (!reply.isValid())
        return true; // the bus would not say; run on our own
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(serviceName), QLatin1String(objectPath),
                                                      QStringLiteral("com.mirovant.selvane.Application"), QStringLiteral("Activate"));
    const QDBusMessage answer = bus.call(call, QDBus::Block, 3000);
    // When the owner does not answer it is stuck or going away: run on our own.
    return answer.type() != QDBusMessage::ReplyMessage;
}

void SingleInstance::Activate()
{
    if (m_activate)
        m_activate();
}
