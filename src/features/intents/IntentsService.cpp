#include "IntentsService.h"

#include "features/intents/FindFilesIntent.h"
#include "features/intents/IntentsFeature.h"
#include "features/intents/LatestDownloadIntent.h"
#include "features/intents/OpenInAppIntent.h"

#include <QPointer>

IntentsService::IntentsService(IntentsFeature& intents, QObject* parent) : QObject(parent), m_intents(intents) {}

// The bus forgets an exported object when it is destroyed.
IntentsService::~IntentsService() = default;

bool IntentsService::exportOn(const QDBusConnection& bus)
{
    if (m_bus && m_bus->name() == bus.name())
        return true;
    if (m_bus)
        m_bus->unregisterObject(QLatin1String(objectPath));
    m_bus.reset();
    QDBusConnection connection = bus;
    if (!connection.registerObject(QLatin1String(objectPath), this, QDBusConnection::ExportScriptableSlots))
        return false;
    m_bus = connection;
    return true;
}

QStringList IntentsService::FindFiles(const QString& query, int limit, const QDBusMessage& message, QString& dialog)
{
    Q_UNUSED(dialog);
    message.setDelayedReply(true);
    const std::optional<QDBusConnection> bus = m_bus;
    // The feature is read only before the first suspension; the intent lives in the task.
    [](const IntentsFeature& intents, QString query, int limit, QDBusMessage message,
       std::optional<QDBusConnection> bus) -> QCoro::Task<> {
        const FindFilesIntent intent{query, IntentsFeature::clampedLimit(limit)};
        auto finding = intent.perform(intents);
        const FindFilesIntent::Result result = co_await std::move(finding);
        QStringList paths;
        for (const IntentFile& file : result.files)
            paths.append(file.url.toLocalFile());
        if (bus)
            bus->send(message.createReply({QVariant(paths), QVariant(result.dialog)}));
    }(m_intents, query, limit, message, bus);
    return {};
}

QString IntentsService::LatestDownload(bool reveal, const QDBusMessage& message, QString& dialog)
{
    Q_UNUSED(dialog);
    message.setDelayedReply(true);
    const std::optional<QDBusConnection> bus = m_bus;
    [](bool reveal, QDBusMessage message, std::optional<QDBusConnection> bus) -> QCoro::Task<> {
        LatestDownloadIntent intent;
        intent.reveal = reveal;
        const LatestDownloadIntent::Result result = co_await intent.perform();
        const QString path = result.file ? result.file->url.toLocalFile() : QString();
        if (bus)
            bus->send(message.createReply({QVariant(path), QVariant(result.dialog)}));
    }(reveal, message, bus);
    return {};
}

void IntentsService::OpenSearch(const QString& query)
{
    OpenInAppIntent intent;
    if (!query.trimmed().isEmpty())
        intent.query = query;
    intent.perform(m_intents);
}
