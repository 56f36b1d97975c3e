#include "IconThemeFolders.h"

#include "platform/concurrency/BackgroundWork.h"
#include "platform/concurrency/StartWaits.h"
#include "platform/themes/CursorThemes.h"
#include "platform/themes/IconThemeFiles.h"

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

QString reasonFor(const QString& folder, const std::optional<IconThemeFolders::Refusal>& refusal)
{
    const QString start = QStringLiteral("Icons: the icon-theme folder %1 is left out: ").arg(folder);
    if (!refusal)
        return start + QStringLiteral("it could not be looked at in time (its file system does not answer)");
    const QString file = refusal->file;
    if (refusal->folders > 0)
        return start
            + QStringLiteral("%1 declares %2 folders, more than %3")
                  .arg(file)
                  .arg(refusal->folders)
                  .arg(IconThemeFolders::kMaxFolders);
    if (refusal->status == OutsideFile::Status::TooLarge) {
        const qint64 cap =
            file.endsWith(QLatin1String("/index.theme")) ? IconThemeFolders::kIndexCap : IconThemeFolders::kCacheCap;
        return start + QStringLiteral("%1 is larger than %2 MB").arg(file).arg(cap / (1024 * 1024));
    }
    return start + QStringLiteral("%1 is not a regular file").arg(file);
}

bool refusedStatus(OutsideFile::Status status)
{
    // A file that cannot be opened (permissions, a loop of links) is one
    // nothing else can open either.
    return status == OutsideFile::Status::NotRegular || status == OutsideFile::Status::TooLarge;
}

// The first of the theme's files that is not fit.
std::optional<IconThemeFolders::Refusal> refusalOfTheme(const QString& theme)
{
    using Refusal = IconThemeFolders::Refusal;
    // The index is read to count its folders: IconThemeFiles walks them all
    // for every name it is asked.
    const QString index = theme + QStringLiteral("/index.theme");
    const OutsideFile::Result read = OutsideFile::read(index, IconThemeFolders::kIndexCap);
    if (refusedStatus(read.status))
        return Refusal{index, read.status, 0};
    if (const qsizetype folders = IconThemeFiles::declaredFolders(read.bytes); folders > IconThemeFolders::kMaxFolders)
        return Refusal{index, read.status, folders};
    const QString cache = theme + QStringLiteral("/icon-theme.cache");
    if (const OutsideFile::Status status = OutsideFile::check(cache, IconThemeFolders::kCacheCap);
        refusedStatus(status))
        return Refusal{cache, status, 0};
    return std::nullopt;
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
    // Every entry may be a theme that is asked for (one named by the desktop
    // later, one a theme inherits): each is looked at, a file (no theme) as
    // quickly as a folder.
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        refusal = refusalOfTheme(folder + QLatin1Char('/') + name);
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
        progress->changed.wait_until(l, StartWaits::until(wait),
                                     [&] { return progress->found.size() == folders.size(); });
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

namespace {
// The folders useSoundFolders() kept for the icon themes; none before it ran.
std::optional<QStringList>& soundThemeFolders()
{
    static std::optional<QStringList> folders;
    return folders;
}

} // namespace

QStringList IconThemeFolders::themeFolders()
{
    const std::optional<QStringList>& sound = soundThemeFolders();
    return sound ? *sound : QIcon::themeSearchPaths();
}

void IconThemeFolders::useSoundFolders()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // The folders Qt's icon loader looks in by default (the home's .icons,
    // every data folder's "icons"), named, not looked for: Qt's own default
    // looks at each on this thread, blocking, and a data folder that does not
    // answer would hold the window. The sort looks at them on the disk pool
    // (one that is not there is none).
    QStringList themePaths{QDir::homePath() + QStringLiteral("/.icons")};
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        if (const QString dir = data + QStringLiteral("/icons"); !themePaths.contains(dir))
            themePaths.append(dir);
    const Sorted sorted = sort(themePaths, kWait);
    for (const QString& reason : sorted.reasons)
        qWarning().noquote() << reason;
    soundThemeFolders() = sorted.kept;
    // Qt's icon loader would open the pictures it finds blocking, on the GUI
    // thread, and walk every folder of a theme for each name: it keeps its
    // own resources only, and no folder of loose pictures.
    QIcon::setThemeSearchPaths({QStringLiteral(":/icons")});
    QIcon::setFallbackSearchPaths({});
    // The cursor libraries are given copies of the cursor theme, checked;
    // what is left of the start's waits is waited for them.
    CursorThemes::useCopies(std::chrono::duration_cast<std::chrono::milliseconds>(StartWaits::until(kWait)
                                                                                  - std::chrono::steady_clock::now()));
}
