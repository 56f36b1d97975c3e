#include "SingleInstance.h"

#include "platform/sessionbus/SessionBus.h"

SingleInstance::SingleInstance()
    : m_name(QLatin1String(serviceName), QLatin1String(objectPath), QLatin1String(interfaceName))
{}

SingleInstance::~SingleInstance() { m_name.release(); }

bool SingleInstance::claim(std::function<void()> activate)
{
    m_activate = std::move(activate);
    return claimOn(SessionBus::address(), busTimeoutMs());
}

bool SingleInstance::claimInBackground(std::function<void()> activate,
                                       const std::function<void(const BusConnection&)>& beforeName)
{
    m_activate = std::move(activate);
    return claimOn(SessionBus::address(), busTimeoutMs(), beforeName, false);
}

bool SingleInstance::claim(std::function<void()> activate, const QString& busAddress, int timeoutMs)
{
    m_activate = std::move(activate);
    return claimOn(busAddress, timeoutMs);
}

bool SingleInstance::claimOn(const QString& busAddress, int timeoutMs,
                             const std::function<void(const BusConnection&)>& beforeName, bool handOver)
{
    // A session bus that does not answer in time is given up on the way
    // (SessionBus::connect).
    const BusNameClaim::Outcome outcome = m_name.claim(busAddress, this, timeoutMs, nullptr, beforeName);
    // No bus, or one that would not say: run on our own.
    if (outcome != BusNameClaim::Outcome::ownedElsewhere)
        return true;
    if (!handOver) {
        m_name.release();
        return false;
    }
    // When the owner does not answer it is stuck or going away: run on our own.
    return !m_name.callOwner(QStringLiteral("Activate"), timeoutMs);
}

void SingleInstance::Activate()
{
    if (m_activate)
        m_activate();
}
