#include "IconThemeFolders.h"

#include "platform/concurrency/BackgroundWork.h"

#include <QDebug>
#include <QFile>
#include <QIcon>
#include <QStandardPaths>

#include <condition_variable>
#include <memory>
#include <mutex>

#include <dirent.h>

namespace {

QString reasonFor(const QString& folder, const std::optional<IconThemeFolders::Refusal>& refusal)
{
    const QString start = QStringLiteral("Icons: the icon-theme folder %1 is left out: ").arg(folder);
    if (!refusal)
        return start
            + QStringLiteral("it could not be looked at within %1 s")
                  .arg(std::chrono::duration_cast<std::chrono::seconds>(IconThemeFolders::kWait).count());
    const QString file = refusal->file;
    if (refusal->status == OutsideFile::Status::TooLarge) {
        const qint64 cap =
            file.endsWith(QLatin1String("/index.theme")) ? IconThemeFolders::kIndexCap : IconThemeFolders::kCacheCap;
        return start + QStringLiteral("%1 is larger than %2 MB").arg(file).arg(cap / (1024 * 1024));
    }
    return start + QStringLiteral("%1 is not a regular file").arg(file);
}

QStringList without(const QStringList& paths, const QStringList& leftOut)
{
    QStringList kept;
    for (const QString& path : paths)
        if (!leftOut.contains(path))
            kept.append(path);
    return kept;
}

} // namespace

std::optional<IconThemeFolders::Refusal> IconThemeFolders::refusalIn(const QString& folder)
{
    if (folder.isEmpty() || folder.startsWith(QLatin1Char(':')))
        return std::nullopt;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return std::nullopt;
    std::optional<Refusal> refusal;
    // Every entry may be a theme Qt is asked for (one named by the desktop
    // later, one a theme inherits): each is looked at, a file (no theme) as
    // quickly as a folder.
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        const QString theme = folder + QLatin1Char('/') + name;
        for (const auto& [file, cap] : {std::pair{QStringLiteral("/index.theme"), kIndexCap},
                                        std::pair{QStringLiteral("/icon-theme.cache"), kCacheCap}}) {
            // A file that cannot be opened (permissions, a loop of links) is
            // one Qt cannot open either.
            const OutsideFile::Status status = OutsideFile::check(theme + file, cap);
            if (status == OutsideFile::Status::NotRegular || status == OutsideFile::Status::TooLarge) {
                refusal = Refusal{theme + file, status};
                break;
            }
        }
        if (refusal)
            break;
    }
    ::closedir(dir);
    return refusal;
}

IconThemeFolders::Sorted IconThemeFolders::sort(const QStringList& folders, std::chrono::milliseconds wait)
{
    struct Progress {
        std::mutex mutex;
        std::condition_variable changed;
        // One answer for each folder looked at, in the folders' order.
        QList<std::optional<Refusal>> found;
    };
    const auto progress = std::make_shared<Progress>();
    QList<std::optional<Refusal>> found;
    {
        // A folder whose file system hangs holds up the pool thread looking
        // at it, never this one: the group does not wait for it when it ends.
        Background::WorkGroup work(std::chrono::milliseconds(0));
        work.run(
            Background::Pool::disk,
            [progress, folders](std::stop_token stop) {
                for (const QString& folder : folders) {
                    if (stop.stop_requested())
                        return;
                    std::optional<Refusal> refusal = refusalIn(folder);
                    std::lock_guard l(progress->mutex);
                    progress->found.append(std::move(refusal));
                    progress->changed.notify_all();
                }
            },
            Background::Priority::high);
        std::unique_lock l(progress->mutex);
        progress->changed.wait_for(l, wait, [&] { return progress->found.size() == folders.size(); });
        found = progress->found;
    }
    Sorted sorted;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        if (i < found.size() && !found[i]) {
            sorted.kept.append(folders[i]);
            continue;
        }
        sorted.leftOut.append(folders[i]);
        sorted.reasons.append(reasonFor(folders[i], i < found.size() ? found[i] : std::nullopt));
    }
    return sorted;
}

void IconThemeFolders::useSoundFolders()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    QStringList themePaths = QIcon::themeSearchPaths();
    for (const QString& dir : QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                                        QStandardPaths::LocateDirectory))
        if (!themePaths.contains(dir))
            themePaths.append(dir);
    const QStringList fallbackPaths = QIcon::fallbackSearchPaths();
    QStringList folders = themePaths;
    for (const QString& dir : fallbackPaths)
        if (!folders.contains(dir))
            folders.append(dir);
    const Sorted sorted = sort(folders, kWait);
    for (const QString& reason : sorted.reasons)
        qWarning().noquote() << reason;
    const QStringList themeKept = without(themePaths, sorted.leftOut);
    if (themeKept != QIcon::themeSearchPaths())
        QIcon::setThemeSearchPaths(themeKept);
    const QStringList fallbackKept = without(fallbackPaths, sorted.leftOut);
    if (fallbackKept != fallbackPaths)
        QIcon::setFallbackSearchPaths(fallbackKept);
}
