#include "SystemPressure.h"

#include "platform/sessionbus/SessionBus.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <mutex>
#include <optional>

namespace {

std::optional<long long> readNumber(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const long long n = f.read(64).trimmed().toLongLong(&ok);
    return ok ? std::optional<long long>(n) : std::nullopt;
}

QByteArray readWord(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.read(64).trimmed();
}

// A zone is "fair" this many millidegrees below its first passive or hot trip.
constexpr long long kFairMargin = 10'000;

// Deadlines of the system bus: reaching it (authentication and greeting), and
// each call.
constexpr int kConnectMs = 1000;
constexpr int kCallMs = 300;
// How long a system bus that could not be reached is left alone.
constexpr qint64 kRetryMs = 60'000;

const QString kConnectionName = QStringLiteral("selvane-system-bus");

// The connection, made on first use and kept, and when a bus that could not
// be reached is asked again.
struct SystemBusState {
    std::mutex mutex;
    bool connected = false;
    QDeadlineTimer retry{0};
};
SystemBusState& systemBusState()
{
    static SystemBusState state;
    return state;
}

// The kept connection; none while the bus is missing or left alone.
std::optional<QDBusConnection> systemBus()
{
    SystemBusState& state = systemBusState();
    std::lock_guard lock(state.mutex);
    if (state.connected) {
        QDBusConnection bus(kConnectionName);
        if (bus.isConnected())
            return bus;
        // The bus went away (restarted): reach it again, not before the pause.
        QDBusConnection::disconnectFromBus(kConnectionName);
        state.connected = false;
        state.retry.setRemainingTime(kRetryMs);
        return std::nullopt;
    }
    if (!state.retry.hasExpired())
        return std::nullopt;
    // Qt's own system bus connection waits without end for a bus that never
    // answers; this one is made only after the bus answered in time.
    std::optional<QDBusConnection> bus =
        SessionBus::connect(SystemPressure::systemBusAddress(), kConnectionName, kConnectMs);
    if (!bus || !bus->isConnected()) {
        QDBusConnection::disconnectFromBus(kConnectionName);
        state.retry.setRemainingTime(kRetryMs);
        return std::nullopt;
    }
    state.connected = true;
    return bus;
}

} // namespace

SystemPressure::Thermal SystemPressure::thermalStateOfZone(const char* zoneFolder)
{
    const QString zone = QString::fromLocal8Bit(zoneFolder);
    const std::optional<long long> temp = readNumber(zone + QStringLiteral("/temp"));
    if (!temp || *temp <= 0)
        return Thermal::nominal;
    std::optional<long long> throttle;
    std::optional<long long> critical;
    for (int i = 0; i < 32; ++i) {
        const QByteArray type = readWord(zone + QStringLiteral("/trip_point_%1_type").arg(i));
        if (type.isEmpty())
            break;
        const std::optional<long long> at = readNumber(zone + QStringLiteral("/trip_point_%1_temp").arg(i));
        if (!at || *at <= 0)
            continue;
        if (type == "critical")
            critical = std::min(critical.value_or(*at), *at);
        else if (type == "passive" || type == "hot")
            throttle = std::min(throttle.value_or(*at), *at);
    }
    if (critical && *temp >= *critical)
        return Thermal::critical;
    if (throttle && *temp >= *throttle)
        return Thermal::serious;
    if (throttle && *temp >= *throttle - kFairMargin)
        return Thermal::fair;
    return Thermal::nominal;
}

SystemPressure::Thermal SystemPressure::thermalState()
{
    Thermal worst = Thermal::nominal;
    const QDir dir(QStringLiteral("/sys/class/thermal"));
    for (const QString& name : dir.entryList({QStringLiteral("thermal_zone*")}, QDir::Dirs | QDir::System)) {
        const Thermal t = thermalStateOfZone(QFile::encodeName(dir.filePath(name)).constData());
        worst = std::max(worst, t);
    }
    return worst;
}

void SystemPressure::forgetSystemBus()
{
    SystemBusState& state = systemBusState();
    std::lock_guard lock(state.mutex);
    if (state.connected)
        QDBusConnection::disconnectFromBus(kConnectionName);
    state.connected = false;
    state.retry = QDeadlineTimer(0);
}

QString SystemPressure::systemBusAddress()
{
    const QString address = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    return address.isEmpty() ? QStringLiteral("unix:path=/var/run/dbus/system_bus_socket") : address;
}

bool SystemPressure::lowPowerMode()
{
    const std::optional<QDBusConnection> bus = systemBus();
    if (!bus)
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("net.hadess.PowerProfiles"), QStringLiteral("/net/hadess/PowerProfiles"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("net.hadess.PowerProfiles") << QStringLiteral("ActiveProfile");
    const QDBusMessage reply = bus->call(call, QDBus::Block, kCallMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return reply.arguments().first().value<QDBusVariant>().variant().toString() == QLatin1String("power-saver");
}
