#include "KRunnerProvider.h"

#include "core/model/Fmt.h"
#include "core/services/FileActions.h"
#include "features/intents/IntentsFeature.h"
#include "ui/widgets/FileOpener.h"

#include <QFileInfo>

namespace {
const char* const kRevealAction = "reveal";
// KRunner's "possible match" category relevance.
constexpr int kPossibleMatch = 30;
} // namespace

KRunnerProvider::KRunnerProvider(IntentsFeature& intents, QObject* parent) : BusService(parent), m_intents(intents)
{
    LauncherTypes::registerOnBus();
}

KRunnerProvider::~KRunnerProvider() = default;

bool KRunnerProvider::exportOn(const BusConnection& bus)
{
    return m_export.offer(this, bus);
}

QList<KRunnerAction> KRunnerProvider::Actions()
{
    return {{QLatin1String(kRevealAction), QStringLiteral("Show in File Manager"), QStringLiteral("folder-open")}};
}

QList<KRunnerMatch> KRunnerProvider::Match(const QString& query)
{
    [](QCoro::Task<IntentsFeature::Found> finding, BusRequest request) -> QCoro::Task<> {
        const IntentsFeature::Found found = co_await std::move(finding);
        QList<KRunnerMatch> matches;
        // Newest first, with falling relevance so that the launcher keeps the order.
        for (qsizetype i = 0; i < found.items.size(); ++i) {
            const FileItem& item = found.items[i];
            matches.append({item.path, item.name, QStringLiteral("com.mirovant.Selvane"), kPossibleMatch,
                            0.9 - 0.8 * double(i) / double(kResultLimit),
                            {{QStringLiteral("subtext"), Fmt::homeAbbreviated(QFileInfo(item.path).path())},
                             {QStringLiteral("urls"), QStringList{item.url().toString()}}}});
        }
        request.reply({QVariant::fromValue(matches)});
    }(m_intents.findFiles(query, kResultLimit), answerLater());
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
