/*
 * Serves a launcher in two stages: a query is answered with file matches, and a later run request
 * names one of them by its path. The two are tied together by the remembered results, which the
 * match coroutine fills just before it replies and which the run request consults before touching
 * the disk. The search can outlast the provider, so the coroutine holds it only through a guarded
 * pointer.
 */
#include "KRunnerProvider.h"

#include "core/model/Fmt.h"
#include "core/services/FileActions.h"
#include "features/intents/IntentsFeature.h"
#include "platform/workspace/Workspace.h"
#include "ui/widgets/FileOpener.h"

#include <QFileInfo>
#include <QPointer>

namespace {
const char* const kRevealAction = "reveal";
// KRunner's "possible match" category relevance.
constexpr int kPossibleMatch = 30;
} // namespace

KRunnerProvider::KRunnerProvider(IntentsFeature& intents, QObject* parent)
    : KRunnerProvider(intents, Workspace::desktop(), parent)
{}

KRunnerProvider::KRunnerProvider(IntentsFeature& intents, Workspace& workspace, QObject* parent)
    : BusService(parent), m_intents(intents), m_workspace(workspace)
{
    // The custom match and action types must be known to the bus before a reply can carry them.
    LauncherTypes::registerOnBus();
}

KRunnerProvider::~KRunnerProvider() = default;

bool KRunnerProvider::exportOn(const BusConnection& bus) { return m_export.offer(this, bus); }

QList<KRunnerAction> KRunnerProvider::Actions()
{
    return {{QLatin1String(kRevealAction), QStringLiteral("Show in File Manager"), QStringLiteral("folder-open")}};
}

QList<KRunnerMatch> KRunnerProvider::Match(const QString& query)
{
    if (!admitted())
        return {};
    // The search runs on the library's background; this thread only starts
    // it and sends the answer.
    [](QCoro::Task<IntentsFeature::Found> finding, BusRequest request,
       QPointer<KRunnerProvider> self) -> QCoro::Task<> {
        // From here on the provider may be gone; only the coroutine's own parameters and locals
        // are used without a check.
        const IntentsFeature::Found found = co_await std::move(finding);
        QList<KRunnerMatch> matches;
        QStringList ids;
        // Newest first, with falling relevance so that the launcher keeps the order.
        for (qsizetype i = 0; i < found.items.size(); ++i) {
            const FileItem& item = found.items[i];
            ids.append(item.path);
            // Relevance falls by 0.04 a place: with a limit of 20 the first match gets 0.9, the
            // second 0.86 and the twentieth 0.14, so it stays above zero.
            matches.append({item.path,
                            item.name,
                            QStringLiteral("com.mirovant.Selvane"),
                            kPossibleMatch,
                            0.9 - 0.8 * double(i) / double(kResultLimit),
                            {{QStringLiteral("subtext"), Fmt::homeAbbreviated(QFileInfo(item.path).path())},
                             {QStringLiteral("urls"), QStringList{item.url().toString()}}}});
        }
        // Remembered ahead of the reply, so that a run request for one of these ids finds it.
        if (self)
            self->m_returned.remember(ids);
        request.reply({QVariant::fromValue(matches)});
    }(m_intents.findFiles(query, kResultLimit), answerLater(), QPointer(this));
    return {};
}

void KRunnerProvider::Run(const QString& matchId, const QString& actionId)
{
    // Only a file this runner returned (and is still there), never a path the
    // caller made up.
    if (!admitted() || !m_returned.contains(matchId))
        return;
    // The path is read again because the name and details from the time of the search may be out
    // of date; a file that can't be read ends the request quietly.
    const std::optional<FileItem> item = FileItem::fromDisk(matchId);
    if (!item)
        return;
    // Any other action id, the empty one included, opens the file.
    if (actionId == QLatin1String(kRevealAction))
        FileActions::revealInFinder({*item}, m_workspace);
    else
        FileOpener::openNow(
            {*item}, this, [](const FileOpener::Result&) {}, m_workspace);
}
