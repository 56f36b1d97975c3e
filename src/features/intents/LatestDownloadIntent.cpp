/*
 * Looks up the newest download, shows it in the file manager if asked, and puts the outcome into a
 * file, a sentence and a possible failure text. The reveal step reports through a callback, which
 * is bridged to a future so that the coroutine can wait for it. The overloads without a workspace
 * use the desktop's.
 */
#include "LatestDownloadIntent.h"

#include "features/intents/IntentsFeature.h"
#include "platform/workspace/Workspace.h"
#include "ui/widgets/FileRevealer.h"

#include <QCoro/QCoroFuture>
#include <QPromise>

#include <memory>

QList<IntentParameter> LatestDownloadIntent::parameters()
{
    return {{QStringLiteral("reveal"), QStringLiteral("Boolean"), QStringLiteral("Show in File Manager"), QString(),
             QVariant(false), std::nullopt, std::nullopt, QString()}};
}

QCoro::Task<LatestDownloadIntent::Result> LatestDownloadIntent::perform() const
{
    co_return co_await perform(Workspace::desktop());
}

// Reads the intent's own field after a suspension, so the intent and the workspace must live until
// the task ends.
QCoro::Task<LatestDownloadIntent::Result> LatestDownloadIntent::perform(Workspace& workspace) const
{
    const std::optional<FileItem> latest = co_await IntentsFeature::latestDownload();
    Result result;
    if (latest) {
        if (reveal)
            result.revealFailure = co_await revealFile(*latest, workspace);
        result.file = IntentFile::from(*latest);
    }
    // A failed reveal leaves this sentence and the file in place; the caller chooses which text to
    // present.
    result.dialog = dialog(latest ? std::optional<QString>(latest->name) : std::nullopt);
    co_return result;
}

QCoro::Task<QString> LatestDownloadIntent::revealFile(const FileItem& item, Workspace& workspace)
{
    // The future is taken before the promise moves into the callback. A promise can only be moved,
    // so a shared pointer holds it and keeps the callback copyable.
    QPromise<QString> said;
    QFuture<QString> answer = said.future();
    said.start();
    FileRevealer::revealNow(
        {item}, nullptr,
        [said = std::make_shared<QPromise<QString>>(std::move(said))](const QString& failure) {
            said->addResult(failure);
            said->finish();
        },
        workspace);
    co_return co_await answer;
}

QCoro::Task<QString> LatestDownloadIntent::revealFile(const FileItem& item)
{
    co_return co_await revealFile(item, Workspace::desktop());
}

QString LatestDownloadIntent::dialog(const std::optional<QString>& fileName)
{
    if (!fileName)
        return QStringLiteral("Your Downloads folder is empty.");
    return QStringLiteral("Your latest download is \u201C") + *fileName + QStringLiteral("\u201D.");
}
