#include "KRunnerProvider.h"

#include "core/model/Fmt.h"
#include "core/services/FileActions.h"
#include "features/intents/IntentsFeature.h"
#include "ui/widgets/FileOpener.h"

#include <QDBusMetaType>
#include <QFileInfo>

namespace {
const char* const kRevealAction = "reveal";
// KRunner's "possible match" category relevance.
constexpr int kPossibleMatch = 30;
} // namespace

QDBusArgument& operator<<(QDBusArgument& a, const KRunnerProvider::RunnerMatch& m)
{
    a.beginStructure();
    a << m.id << m.text << m.iconName << m.type << m.relevance << m.properties;
    a.endStructure();
    return a;
}

const QDBusArgument& operator>>(const QDBusArgument& a, KRunnerProvider::RunnerMatch& m)
{
    a.beginStructure();
    a >> m.id >> m.text >> m.iconName >> m.type >> m.relevance >> m.properties;
    a.endStructure();
    return a;
}

QDBusArgument& operator<<(QDBusArgument& a, const KRunnerProvider::RunnerAction& m)
{
    a.beginStructure();
    a << m.id << m.text << m.iconName;
    a.endStructure();
    return a;
}

const QDBusArgument& operator>>(const QDBusArgument& a, KRunnerProvider::RunnerAction& m)
{
    a.beginStructure();
    a >> m.id >> m.text >> m.iconName;
    a.endStructure();
    return a;
}

KRunnerProvider::KRunnerProvider(IntentsFeature& intents, QObject* parent) : QObject(parent), m_intents(intents)
{
    qDBusRegisterMetaType<KRunnerProvider::RunnerMatch>();
    qDBusRegisterMetaType<QList<KRunnerProvider::RunnerMatch>>();
    qDBusRegisterMetaType<KRunnerProvider::RunnerAction>();
    qDBusRegisterMetaType<QList<KRunnerProvider::RunnerAction>>();
}

// The bus forgets an exported object when it is destroyed.
KRunnerProvider::~KRunnerProvider() = default;

bool KRunnerProvider::exportOn(const QDBusConnection& bus)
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

QList<KRunnerProvider::RunnerAction> KRunnerProvider::Actions()
{
    return {{QLatin1String(kRevealAction), QStringLiteral("Show in File Manager"), QStringLiteral("folder-open")}};
}

QList<KRunnerProvider::RunnerMatch> KRunnerProvider::Match(const QString& query, const QDBusMessage& message)
{
    message.setDelayedReply(true);
    [](QCoro::Task<IntentsFeature::Found> finding, QDBusMessage message, std::optional<QDBusConnection> bus) -> QCoro::Task<> {
        const IntentsFeature::Found found = co_await std::move(finding);
        QList<KRunnerProvider::RunnerMatch> matches;
        // Newest first, with falling relevance so that the launcher keeps the order.
        for (qsizetype i = 0; i < found.items.size(); ++i) {
            const FileItem& item = found.items[i];
            matches.append({item.path, item.name, QStringLiteral("com.mirovant.Selvane"), kPossibleMatch,
                            0.9 - 0.8 * double(i) / double(kResultLimit),
                            {{QStringLiteral("subtext"), Fmt::homeAbbreviated(QFileInfo(item.path).path())},
                             {QStringLiteral("urls"), QStringList{item.url().toString()}}}});
        }
        if (bus)
            bus->send(message.createReply(QVariant::fromValue(matches)));
    }(m_intents.findFiles(query, kResultLimit), message, m_bus);
    return {};
}

void KRunnerProvider::Run(const QString& matchId, const QString& actionId)
{
    const std::optional<FileItem> item = FileItem::fromDisk(matchId);
    if (!item)
        return;
    if (actionId == QLatin1String(kRevealAction))
        FileActions::revealInFinder({*item});
    else
        FileOpener::openNow({*item});
}
