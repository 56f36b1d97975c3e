#include "SystemPressure.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>

#include <algorithm>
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

bool SystemPressure::lowPowerMode()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("net.hadess.PowerProfiles"), QStringLiteral("/net/hadess/PowerProfiles"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("net.hadess.PowerProfiles") << QStringLiteral("ActiveProfile");
    const QDBusMessage reply = bus.call(call, QDBus::Block, 300);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return reply.arguments().first().value<QDBusVariant>().variant().toString() == QLatin1String("power-saver");
}
