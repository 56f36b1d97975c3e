#include "LatestDownloadIntent.h"

#include "core/services/FileActions.h"
#include "features/intents/IntentsFeature.h"
#include "platform/workspace/Workspace.h"

QList<IntentParameter> LatestDownloadIntent::parameters()
{
    return {{QStringLiteral("reveal"), QStringLiteral("Boolean"), QStringLiteral("Show in File Manager"), QString(),
             QVariant(false), std::nullopt, std::nullopt, QString()}};
}

QCoro::Task<LatestDownloadIntent::Result> LatestDownloadIntent::perform() const
{
    co_return co_await perform(Workspace::desktop());
}

QCoro::Task<LatestDownloadIntent::Result> LatestDownloadIntent::perform(Workspace& workspace) const
{
    const std::optional<FileItem> latest = co_await IntentsFeature::latestDownload();
    Result result;
    if (latest) {
        if (reveal)
            FileActions::revealInFinder({*latest}, workspace);
        result.file = IntentFile::from(*latest);
    }
    result.dialog = dialog(latest ? std::optional<QString>(latest->name) : std::nullopt);
    co_return result;
}

QString LatestDownloadIntent::dialog(const std::optional<QString>& fileName)
{
    if (!fileName)
        return QStringLiteral("Your Downloads folder is empty.");
    return QStringLiteral("Your latest download is \u201C") + *fileName + QStringLiteral("\u201D.");
}
