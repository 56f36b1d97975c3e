#include "ShellSearchProvider.h"

#include "core/model/Fmt.h"
#include "features/intents/IntentsFeature.h"
#include "ui/widgets/FileOpener.h"

#include <QDBusMetaType>
#include <QFileInfo>

ShellSearchProvider::ShellSearchProvider(IntentsFeature& intents, QObject* parent) : QObject(parent), m_intents(intents)
{
    qDBusRegisterMetaType<QList<QVariantMap>>();
}

// The bus forgets an exported object when it is destroyed.
ShellSearchProvider::~ShellSearchProvider() = default;

bool ShellSearchProvider::exportOn(const QDBusConnection& bus)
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

void ShellSearchProvider::answer(const QStringList& terms, const QDBusMessage& message)
{
    message.setDelayedReply(true);
    [](QCoro::Task<IntentsFeature::Found> finding, QDBusMessage message, std::optional<QDBusConnection> bus) -> QCoro::Task<> {
        const IntentsFeature::Found found = co_await std::move(finding);
        QStringList paths;
        for (const FileItem& item : found.items)
            paths.append(item.path);
        if (bus)
            bus->send(message.createReply(QVariant(paths)));
    }(m_intents.findFiles(terms.join(u' '), kResultLimit), message, m_bus);
}

QStringList ShellSearchProvider::GetInitialResultSet(const QStringList& terms, const QDBusMessage& message)
{
    answer(terms, message);
    return {};
}

QStringList ShellSearchProvider::GetSubsearchResultSet(const QStringList& previous, const QStringList& terms,
                                                       const QDBusMessage& message)
{
    // A narrower phrase is parsed afresh: its facets may differ from the last one's.
    Q_UNUSED(previous);
    answer(terms, message);
    return {};
}

QList<QVariantMap> ShellSearchProvider::GetResultMetas(const QStringList& identifiers)
{
    QList<QVariantMap> metas;
    for (const QString& path : identifiers) {
        const std::optional<FileItem> item = FileItem::fromDisk(path);
        if (!item)
            continue;
        metas.append({{QStringLiteral("id"), path},
                      {QStringLiteral("name"), item->name},
                      {QStringLiteral("description"), Fmt::homeAbbreviated(QFileInfo(path).path())},
                      {QStringLiteral("gicon"), QStringLiteral("com.mirovant.Selvane")},
                      {QStringLiteral("clipboardText"), path}});
    }
    return metas;
}

void ShellSearchProvider::ActivateResult(const QString& identifier, const QStringList& terms, uint timestamp)
{
    Q_UNUSED(terms);
    Q_UNUSED(timestamp);
    // Only a file the library would show, and never a program.
    if (const std::optional<FileItem> item = FileItem::fromDisk(identifier))
        FileOpener::openNow({*item});
}

void ShellSearchProvider::LaunchSearch(const QStringList& terms, uint timestamp)
{
    Q_UNUSED(timestamp);
    m_intents.openSearch(terms.join(u' '));
}
