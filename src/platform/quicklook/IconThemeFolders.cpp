/*
 * Gathers the folders in which icon and cursor themes are searched for, probes them on a pool
 * thread under one shared time limit, and hands back to Qt and the environment only those that
 * passed. useSoundFolders drives it: it merges three lists, gives them to sort, which has
 * refusalIn look at one folder after another, and then filters each list by what was left out. The
 * worker and the waiting thread share a mutex-guarded list of answers that can outlive the call.
 */
#include "IconThemeFolders.h"

#include "platform/concurrency/BackgroundWork.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QStandardPaths>

#include <condition_variable>
#include <memory>
#include <mutex>

#include <dirent.h>

namespace {

// No refusal means that no answer came in time, since sort asks for a reason only for folders it
// does not keep.
QString reasonFor(const QString& folder, const std::optional<IconThemeFolders::Refusal>& refusal)
{
    const QString start = QStringLiteral("Icons: the icon-theme folder %1 is left out: ").arg(folder);
    if (!refusal)
        return start
            + QStringLiteral("it could not be looked at within %1 s")
                  .arg(std::chrono::duration_cast<std::chrono::seconds>(IconThemeFolders::kWait).count());
    const QString file = refusal->file;
    if (refusal->status == OutsideFile::Status::TooLarge) {
        // A refusal does not carry the cap it broke, so the file's name tells it: 1 MB for an
        // index.theme, 32 MB for a cache.
        const qint64 cap =
            file.endsWith(QLatin1String("/index.theme")) ? IconThemeFolders::kIndexCap : IconThemeFolders::kCacheCap;
        return start + QStringLiteral("%1 is larger than %2 MB").arg(file).arg(cap / (1024 * 1024));
    }
    return start + QStringLiteral("%1 is not a regular file").arg(file);
}

// Keeps the order of `paths`, which decides the folder that is searched first.
QStringList without(const QStringList& paths, const QStringList& leftOut)
{
    QStringList kept;
    for (const QString& path : paths)
        if (!leftOut.contains(path))
            kept.append(path);
    return kept;
}

// "~/x" as the cursor libraries read it: under $HOME.
QString expandedHome(const QString& folder)
{
    // `~other/x` is not expanded and stays as it is.
    if (folder == QLatin1String("~") || folder.startsWith(QLatin1String("~/")))
        return QDir::homePath() + folder.mid(1);
    return folder;
}

} // namespace

QStringList IconThemeFolders::cursorFolders()
{
    // Without XCURSOR_PATH: the X cursor library's folders and the Wayland
    // one's, which adds the user's data folder and two of its own.
    static const char* const kDefault = "~/.local/share/icons:~/.icons:/usr/share/icons:/usr/share/pixmaps:"
                                        "~/.cursors:/usr/share/cursors/xorg-x11:/usr/X11R6/lib/X11/icons";
    // An empty variable counts as unset. Duplicates are compared after expansion, so `~/.icons`
    // and its full path give one entry.
    const QByteArray set = qgetenv("XCURSOR_PATH");
    QStringList folders;
    for (const QString& folder : QFile::decodeName(set.isEmpty() ? QByteArray(kDefault) : set).split(u':'))
        if (!folder.isEmpty() && !folders.contains(expandedHome(folder)))
            folders.append(expandedHome(folder));
    return folders;
}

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
            // Other statuses let the theme pass. One bad file settles the whole folder, and its
            // remaining entries are not looked at.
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
    // Owned by both sides, because the worker may still be stuck in a folder after this function
    // has returned; the lambda copies `folders` for the same reason.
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
                    // Looked at outside the lock: wait_for must take the mutex again before it
                    // returns, so a hang under the lock would hang the caller too.
                    std::optional<Refusal> refusal = refusalIn(folder);
                    std::lock_guard l(progress->mutex);
                    progress->found.append(std::move(refusal));
                    progress->changed.notify_all();
                }
            },
            Background::Priority::high);
        std::unique_lock l(progress->mutex);
        // The predicate ends the wait once the last answer is in, and at once for an empty list.
        // After a timeout `found` covers only the first folders.
        progress->changed.wait_for(l, wait, [&] { return progress->found.size() == folders.size(); });
        found = progress->found;
    }
    Sorted sorted;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        // With three folders and a hang in the second, `found` holds one answer, so the second and
        // the third are both left out.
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
    const QStringList cursorPaths = cursorFolders();
    // A folder named in several lists is looked at once, and its verdict applies to each of them.
    QStringList folders = themePaths;
    for (const QStringList& more : {fallbackPaths, cursorPaths})
        for (const QString& dir : more)
            if (!folders.contains(dir))
                folders.append(dir);
    const Sorted sorted = sort(folders, kWait);
    for (const QString& reason : sorted.reasons)
        qWarning().noquote() << reason;
    const QStringList themeKept = without(themePaths, sorted.leftOut);
    // Compared with Qt's present list, not with `themePaths`, so that data folders added above
    // also count as a change.
    if (themeKept != QIcon::themeSearchPaths())
        QIcon::setThemeSearchPaths(themeKept);
    const QStringList fallbackKept = without(fallbackPaths, sorted.leftOut);
    if (fallbackKept != fallbackPaths)
        QIcon::setFallbackSearchPaths(fallbackKept);
    const QStringList cursorKept = without(cursorPaths, sorted.leftOut);
    // When nothing was left out the variable stays untouched; otherwise the paths are written with
    // `~` already expanded.
    if (cursorKept != cursorPaths)
        qputenv("XCURSOR_PATH", QFile::encodeName(cursorKept.join(u':')));
}
