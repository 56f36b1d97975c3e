#include "SmartCleanup.h"

#include "core/library/LibraryStore.h"
#include "core/model/Fmt.h"
#include "core/search/SearchCalendar.h"
#include "core/search/SearchFilter.h"
#include "core/spotlight/LibraryScopes.h"
#include "features/cleanup/CleanupSafety.h"
#include "platform/contenttypes/DesktopEntry.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/metadata/RecentlyUsedList.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <algorithm>

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace {

const QString kInstallers = QStringLiteral("installers");
const QString kScreenshots = QStringLiteral("screenshots");
const QString kVideos = QStringLiteral("videos");
const QString kDownloads = QStringLiteral("downloads");
const QString kApps = QStringLiteral("apps");
constexpr qint64 kLargeDownload = 1000000000;

QString key(const QString& card, const QString& path) { return card + QLatin1Char('|') + path; }

QString daysText(qint64 days) { return Fmt::number(days) + QStringLiteral(" days"); }

// The entries of one folder (names), or none when it cannot be listed.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
}

bool isAppImage(const QString& name) { return name.endsWith(QLatin1String(".appimage"), Qt::CaseInsensitive); }

QString withoutSuffix(const QString& name, qsizetype suffixLength) { return name.left(name.size() - suffixLength); }

// The folders holding desktop entries: the user's, the system's (XDG_DATA_DIRS) and flatpak's exports.
QStringList desktopEntryFolders(const QString& home, bool includeUser)
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QStringList folders;
    if (includeUser) {
        const QString dataHome = env.value(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        folders << dataHome + QStringLiteral("/applications") << home + QStringLiteral("/.local/share/applications")
                << home + QStringLiteral("/.local/share/flatpak/exports/share/applications");
    }
    QString dirs = env.value(QStringLiteral("XDG_DATA_DIRS"));
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& d : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders << d + QStringLiteral("/applications");
    folders << QStringLiteral("/var/lib/flatpak/exports/share/applications");
    folders.removeDuplicates();
    return folders;
}

// The keys NoDisplay / Hidden of an entry's [Desktop Entry] group.
bool isHiddenEntry(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = f.read(64 * 1024);
    bool inMain = false;
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        if (line.startsWith('[')) {
            inMain = line == "[Desktop Entry]";
            continue;
        }
        if (!inMain)
            continue;
        const int eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray k = line.left(eq).trimmed();
        if ((k == "NoDisplay" || k == "Hidden") && line.mid(eq + 1).trimmed() == "true")
            return true;
    }
    return false;
}

// The program an entry's Exec line starts: its first word (quotes removed),
// as an absolute path or found on PATH; empty when there is none. Only read.
QString entryProgram(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = f.read(64 * 1024);
    bool inMain = false;
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        if (line.startsWith('[')) {
            inMain = line == "[Desktop Entry]";
            continue;
        }
        const int eq = line.indexOf('=');
        if (!inMain || eq < 0 || line.left(eq).trimmed() != "Exec")
            continue;
        QString exec = QString::fromUtf8(line.mid(eq + 1)).trimmed();
        QString word;
        if (exec.startsWith(QLatin1Char('"'))) {
            const qsizetype end = exec.indexOf(QLatin1Char('"'), 1);
            word = exec.mid(1, end < 0 ? -1 : end - 1);
        } else {
            word = exec.section(QLatin1Char(' '), 0, 0);
        }
        if (word.isEmpty())
            return {};
        if (word.startsWith(QLatin1Char('/')))
            return QFileInfo(word).isFile() ? word : QString();
        if (word.contains(QLatin1Char('/')))
            return {};
        for (const QString& dir : qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
            const QString candidate = dir + QLatin1Char('/') + word;
            if (QFileInfo(candidate).isFile())
                return candidate;
        }
        return {};
    }
    return {};
}

// The executables of the processes we can see (an AppImage runs as itself).
QSet<QString> runningExecutables()
{
    QSet<QString> paths;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        if (pid.isEmpty() || !pid.at(0).isDigit())
            continue;
        const QString target = QFile::symLinkTarget(QStringLiteral("/proc/") + pid + QStringLiteral("/exe"));
        if (!target.isEmpty())
            paths.insert(target);
    }
    const QString appImage = qEnvironmentVariable("APPIMAGE");
    if (!appImage.isEmpty())
        paths.insert(QFileInfo(appImage).canonicalFilePath());
    return paths;
}

// Whether the file system of `path` records access times.
bool keepsAccessTimes(const QString& path)
{
    struct statvfs vfs {};
    if (::statvfs(QFile::encodeName(path).constData(), &vfs) != 0)
        return false;
    return !(vfs.f_flag & ST_NOATIME);
}

std::optional<QDateTime> accessTime(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(qint64(st.st_atim.tv_sec), Qt::UTC);
}

template <typename Less> void stableSort(QList<FileItem>& items, Less less) { std::stable_sort(items.begin(), items.end(), less); }

bool bySizeDescending(const FileItem& a, const FileItem& b) { return a.size > b.size; }

} // namespace

SmartCleanup::SmartCleanup() = default;

LibraryStore* SmartCleanup::library() const { return m_library.data(); }

void SmartCleanup::setDefaults(UserDefaults* defaults) { m_defaults = defaults; }

UserDefaults& SmartCleanup::defaults() const { return m_defaults ? *m_defaults : UserDefaults::standard(); }

// --- Rules ---

qint64 SmartCleanup::ageInDays(const QDateTime& from, const QDateTime& now)
{
    if (!from.isValid() || !now.isValid())
        return 0;
    const QDateTime a = from.toLocalTime(), b = now.toLocalTime();
    qint64 days = a.date().daysTo(b.date());
    if (b.time() < a.time())
        --days;
    return qMax<qint64>(0, days);
}

std::optional<SmartCleanup::InstallerKind> SmartCleanup::installerKind(const FileItem& item)
{
    const QString lower = QFileInfo(item.path).fileName().toLower();
    if (lower.endsWith(QLatin1String(".tar.gz")))
        return InstallerKind::archive;
    const QString ext = FileItem::extensionOf(lower);
    static const QSet<QString> images = {QStringLiteral("dmg"), QStringLiteral("iso"), QStringLiteral("sparseimage"),
                                         QStringLiteral("img"), QStringLiteral("appimage")};
    static const QSet<QString> packages = {QStringLiteral("pkg"),     QStringLiteral("mpkg"), QStringLiteral("deb"),
                                           QStringLiteral("rpm"),     QStringLiteral("flatpak"),
                                           QStringLiteral("flatpakref"), QStringLiteral("snap"), QStringLiteral("run")};
    static const QSet<QString> archives = {QStringLiteral("zip"), QStringLiteral("xip"), QStringLiteral("tgz")};
    if (images.contains(ext))
        return InstallerKind::diskImage;
    if (packages.contains(ext))
        return InstallerKind::package;
    if (archives.contains(ext))
        return InstallerKind::archive;
    return std::nullopt;
}

bool SmartCleanup::looksLikeInstallerName(const QString& name)
{
    static const QStringList words = {
        QStringLiteral("install"), QStringLiteral("setup"),   QStringLiteral("macos"),  QStringLiteral("darwin"),
        QStringLiteral("-mac"),    QStringLiteral("_mac"),    QStringLiteral("osx"),    QStringLiteral("universal"),
        QStringLiteral("arm64"),   QStringLiteral("x86_64"),  QStringLiteral("aarch64"), QStringLiteral("release"),
        QStringLiteral(".app."),   QStringLiteral("linux"),   QStringLiteral("amd64"),
    };
    const QString lower = name.toLower();
    return std::any_of(words.begin(), words.end(), [&](const QString& w) { return lower.contains(w); });
}

QString SmartCleanup::normalize(const QString& text)
{
    const QString lower = text.toLower();
    QString out;
    out.reserve(lower.size());
    for (char32_t c : lower.toUcs4()) {
        const auto cat = QChar::category(c);
        const bool keep = (cat >= QChar::Mark_NonSpacing && cat <= QChar::Number_Other)
            || (cat >= QChar::Letter_Uppercase && cat <= QChar::Letter_Other);
        if (keep)
            out.append(QString::fromUcs4(&c, 1));
    }
    return out;
}

QList<SmartCleanup::InstalledApp> SmartCleanup::indexApps(const QStringList& names)
{
    QList<InstalledApp> index;
    for (const QString& name : names) {
        const QString k = normalize(name);
        if (k.size() > 3)
            index.append({k, name});
    }
    std::stable_sort(index.begin(), index.end(),
                     [](const InstalledApp& a, const InstalledApp& b) { return a.key.size() > b.key.size(); });
    return index;
}

QList<SmartCleanup::InstalledApp> SmartCleanup::installedAppKeys()
{
    QStringList names;
    const QString home = QDir::homePath();
    auto addApp = [&](const QString& name) {
        if (name.endsWith(QLatin1String(".app")))
            names.append(withoutSuffix(name, 4));
        else if (isAppImage(name))
            names.append(withoutSuffix(name, 9));
    };
    for (const QString& folder : {QStringLiteral("/Applications"), home + QStringLiteral("/Applications")}) {
        for (const QString& entry : entriesOf(folder)) {
            if (entry.endsWith(QLatin1String(".app")) || isAppImage(entry)) {
                addApp(entry);
                continue;
            }
            const QString sub = folder + QLatin1Char('/') + entry;
            if (QFileInfo(sub).isDir()) {
                for (const QString& inner : entriesOf(sub))
                    addApp(inner);
            }
        }
    }
    for (const QString& folder : desktopEntryFolders(home, true)) {
        for (const QString& entry : entriesOf(folder)) {
            if (entry.endsWith(QLatin1String(".desktop")))
                names.append(DesktopEntry::displayName(folder + QLatin1Char('/') + entry));
        }
    }
    return indexApps(names);
}

std::optional<QString> SmartCleanup::matchInstalledApp(const QString& fileName, const QList<InstalledApp>& installed)
{
    QString base = fileName;
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        base.truncate(dot);
    const QString n = normalize(base);
    if (n.isEmpty())
        return std::nullopt;
    for (const InstalledApp& app : installed) {
        if (n.startsWith(app.key))
            return app.name;
    }
    return std::nullopt;
}

qint64 SmartCleanup::bundleSize(const QString& path)
{
    struct stat st {};
    const QByteArray encoded = QFile::encodeName(path);
    if (::lstat(encoded.constData(), &st) != 0)
        return 0;
    if (!S_ISDIR(st.st_mode))
        return qint64(st.st_blocks) * 512;
    qint64 total = 0;
    QDir dir(path);
    const auto entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& e : entries) {
        const QString child = path + QLatin1Char('/') + e;
        struct stat cs {};
        if (::lstat(QFile::encodeName(child).constData(), &cs) != 0)
            continue;
        total += qint64(cs.st_blocks) * 512;
        if (S_ISDIR(cs.st_mode))
            total += bundleSize(child);
    }
    return total;
}

QList<SmartCleanup::UnusedApp> SmartCleanup::unusedApps(const QList<FileItem>& items, qint64 days, const QDateTime& now,
                                                        const QString& home)
{
    // The candidates: the library's applications, then the user's AppImages
    // (~/Applications and one folder below) and own desktop entries.
    QList<FileItem> candidates = items;
    const QString apps = home + QStringLiteral("/Applications");
    for (const QString& entry : entriesOf(apps)) {
        const QString path = apps + QLatin1Char('/') + entry;
        if (isAppImage(entry)) {
            candidates.append(FileItem::fromPath(path));
        } else if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink()) {
            for (const QString& inner : entriesOf(path)) {
                if (isAppImage(inner))
                    candidates.append(FileItem::fromPath(path + QLatin1Char('/') + inner));
            }
        }
    }
    const QString ownEntries = home + QStringLiteral("/.local/share/applications");
    for (const QString& entry : entriesOf(ownEntries)) {
        if (entry.endsWith(QLatin1String(".desktop")))
            candidates.append(FileItem::fromPath(ownEntries + QLatin1Char('/') + entry));
    }

    // System entries: a user entry of the same name only overrides one of them.
    QSet<QString> systemEntries;
    for (const QString& folder : desktopEntryFolders(home, false)) {
        for (const QString& entry : entriesOf(folder))
            systemEntries.insert(entry);
    }
    QString ownName = QCoreApplication::applicationName().toLower();
    if (ownName.isEmpty())
        ownName = QStringLiteral("selvane");
    const QDateTime cutoff = now.addDays(-days);
    QSet<QString> running;
    bool runningRead = false;
    std::optional<QHash<QByteArray, qint64>> recent;

    QList<UnusedApp> found;
    QSet<QString> seen;
    for (const FileItem& given : candidates) {
        if (seen.contains(given.path))
            continue;
        seen.insert(given.path);
        const QString name = QFileInfo(given.path).fileName();
        const bool appImage = isAppImage(name);
        const bool entry = name.endsWith(QLatin1String(".desktop"));
        if (!appImage && !entry)
            continue; // folders (".app" bundles) are never proposed
        if (!CleanupSafety::isSafeToTrash(given.path, home))
            continue;
        const FileStamp stamp = FileStamp::of(given.path);
        if (!stamp.exists || stamp.isDirectory)
            continue;
        if (!runningRead) {
            running = runningExecutables();
            runningRead = true;
        }
        const QString canonical = QFileInfo(given.path).canonicalFilePath();
        if (running.contains(canonical) || running.contains(given.path))
            continue;
        // The identifier: the entry's or AppImage's file name; our own is never proposed.
        if (name.toLower().contains(ownName))
            continue;
        if (entry && (systemEntries.contains(name) || isHiddenEntry(given.path)))
            continue;
        const std::optional<FileItem> item = FileItem::fromDisk(given.path);
        if (!item)
            continue;
        // Last use: the recently-used list, and the access time of what runs
        // (the AppImage, or the program an entry starts) where the file
        // system keeps access times: starting it reads it.
        if (!recent)
            recent = RecentlyUsedList::read(RecentlyUsedList::defaultPath());
        std::optional<QDateTime> lastUsed;
        const auto hit = recent->constFind(QFile::encodeName(given.path));
        if (hit != recent->constEnd())
            lastUsed = QDateTime::fromMSecsSinceEpoch(*hit, Qt::UTC);
        const QString program = appImage ? given.path : entryProgram(given.path);
        if (!program.isEmpty() && keepsAccessTimes(program)) {
            const auto at = accessTime(program);
            if (at && (!lastUsed || *at > *lastUsed))
                lastUsed = at;
        }
        QString reason;
        if (lastUsed) {
            if (!(*lastUsed < cutoff))
                continue;
            reason = QStringLiteral("Last opened ") + Fmt::relativeDate(*lastUsed, now);
        } else {
            const QDateTime fallback = item->dateAdded ? *item->dateAdded : item->created ? *item->created : now;
            if (!(fallback < cutoff))
                continue;
            reason = QStringLiteral("No recorded use since it was installed");
        }
        FileItem copy = *item;
        copy.size = bundleSize(given.path);
        found.append({copy, reason});
    }
    return found;
}

QList<CleanupSuggestion> SmartCleanup::emptyCards(const CleanupThresholds& t)
{
    return {
        {kInstallers, QStringLiteral("Old installers"),
         QStringLiteral("Disk images, packages and installer zips in Downloads older than ") + Fmt::number(t.installerDays)
             + QStringLiteral(" days, or for apps you've already installed."),
         QStringLiteral("shippingbox"), {}},
        {kScreenshots, QStringLiteral("Old screenshots"),
         QStringLiteral("Screenshots older than ") + Fmt::number(t.screenshotDays)
             + QStringLiteral(" days. Most are taken to share once and forgotten."),
         QStringLiteral("camera.viewfinder"), {}},
        {kVideos, QStringLiteral("Big videos"),
         QStringLiteral("Videos larger than ") + Fmt::bytes(t.bigVideoBytes())
             + QStringLiteral(". Consider moving keepers to an external drive."),
         QStringLiteral("film.stack"), {}},
        {kDownloads, QStringLiteral("Large & old downloads"),
         QStringLiteral("Files over ") + Fmt::bytes(kLargeDownload) + QStringLiteral(" or untouched in Downloads for ")
             + Fmt::number(t.oldDownloadDays) + QStringLiteral("+ days."),
         QStringLiteral("arrow.down.circle"), {}},
        {kApps, QStringLiteral("Unused apps"),
         QStringLiteral("Apps not opened in ") + Fmt::number(t.unusedAppDays)
             + QStringLiteral(" days (system apps are never suggested). Some apps keep data in ~/.config."),
         QStringLiteral("app.dashed"), {}},
    };
}

SmartCleanup::Run SmartCleanup::compute(const Inputs& in)
{
    Run run;
    run.cards = emptyCards(in.thresholds);
    const CleanupThresholds& t = in.thresholds;
    const QString home = in.home;

    // The last test of every card: the file is there and is not a folder; what
    // the disk said is kept for the trash step's recheck.
    auto stampOk = [&](const FileItem& item) {
        const FileStamp stamp = FileStamp::of(item.path);
        if (!stamp.exists || stamp.isDirectory)
            return false;
        run.stamps.insert(item.path, stamp);
        return true;
    };
    // The costly tests come last, once a file would be proposed: the safety
    // rule (each path judged once a run, each folder resolved once), then the stamp.
    CleanupSafety::Resolved resolved = CleanupSafety::resolving(home);
    QHash<QString, bool> judged;
    auto allowed = [&](const FileItem& item) {
        auto it = judged.constFind(item.path);
        if (it == judged.constEnd())
            it = judged.insert(item.path, CleanupSafety::isSafeToTrash(item.path, resolved));
        return *it && stampOk(item);
    };
    auto take = [&](int card, const FileItem& item, const QString& reason) {
        run.cards[card].items.append(item);
        run.reasons.insert(key(run.cards[card].id, item.path), reason);
    };

    // 1. Installers in Downloads.
    const QString prefix = in.downloadsFolder + QLatin1Char('/');
    QList<const FileItem*> candidates;
    for (const FileItem& i : in.downloads)
        candidates.append(&i);
    for (const QList<FileItem>* list : {&in.installers, &in.archives}) {
        for (const FileItem& i : *list) {
            if (i.path.startsWith(prefix))
                candidates.append(&i);
        }
    }
    QSet<QString> met, installerPaths;
    for (const FileItem* c : candidates) {
        if (met.contains(c->path))
            continue;
        met.insert(c->path);
        const auto kind = installerKind(*c);
        if (!kind)
            continue;
        const auto match = matchInstalledApp(c->name, in.installed);
        QString reason;
        if (*kind != InstallerKind::archive && match) {
            reason = *match + QStringLiteral(" is already in Applications");
        } else {
            if (*kind == InstallerKind::archive && !match && !looksLikeInstallerName(c->name))
                continue;
            const qint64 age = ageInDays(c->effectiveDate(), in.now);
            if (age < t.installerDays)
                continue;
            reason = QStringLiteral("Downloaded ") + daysText(age) + QStringLiteral(" ago");
        }
        if (!allowed(*c))
            continue;
        take(0, *c, reason);
        installerPaths.insert(c->path);
    }
    stableSort(run.cards[0].items, bySizeDescending);

    // 2. Screenshots (the search was one day wider; the complete-days test is here).
    for (const FileItem& i : in.screenshots) {
        if (!i.categories.contains(FileCategory::screenshots))
            continue;
        const qint64 age = ageInDays(i.effectiveDate(), in.now);
        if (age < t.screenshotDays || !allowed(i))
            continue;
        take(1, i, QStringLiteral("Taken ") + daysText(age) + QStringLiteral(" ago"));
    }
    stableSort(run.cards[1].items, [](const FileItem& a, const FileItem& b) { return a.effectiveDate() < b.effectiveDate(); });

    // 3. Big videos.
    const qint64 bigVideo = t.bigVideoBytes();
    for (const FileItem& i : in.videos) {
        if (i.size <= bigVideo || !allowed(i))
            continue;
        take(2, i,
             i.lastOpened ? QStringLiteral("Last opened ") + Fmt::relativeDate(i.lastOpened, in.now)
                          : QStringLiteral("Added ") + Fmt::relativeDate(i.effectiveDate(), in.now));
    }
    stableSort(run.cards[2].items, bySizeDescending);

    // 4. Large or old downloads.
    for (const FileItem& i : in.downloads) {
        if (installerPaths.contains(i.path))
            continue;
        QString reason;
        if (i.size >= kLargeDownload) {
            reason = QStringLiteral("Large file");
        } else {
            const qint64 age = ageInDays(i.effectiveDate(), in.now);
            if (age < t.oldDownloadDays)
                continue;
            reason = QStringLiteral("Sitting in Downloads for ") + daysText(age);
        }
        if (!allowed(i))
            continue;
        take(3, i, reason);
    }
    stableSort(run.cards[3].items, bySizeDescending);

    // 5. Unused apps.
    for (const UnusedApp& app : unusedApps(in.apps, t.unusedAppDays, in.now, home)) {
        if (!stampOk(app.item))
            continue;
        take(4, app.item, app.reason);
    }
    stableSort(run.cards[4].items, bySizeDescending);
    return run;
}

// --- Runs ---

QCoro::Task<SmartCleanup::Run> SmartCleanup::run(LibraryStore* store)
{
    QPointer<SmartCleanup> self(this);
    QPointer<LibraryStore> library(store);
    m_library = store;
    Inputs in;
    in.thresholds = CleanupThresholds::current(defaults());
    in.now = QDateTime::currentDateTime();
    in.home = QDir::homePath();
    in.downloadsFolder = LibraryScopes::downloads().toLocalFile();
    if (library) {
        in.downloads = library->downloads();
        const auto& collections = library->collections();
        in.installers = collections.value(FileCategory::installers).items;
        in.archives = collections.value(FileCategory::archives).items;
        in.apps = collections.value(FileCategory::apps).items;

    }
    SearchFilter shots;
    shots.category = FileCategory::screenshots;
    shots.date = DateFilter::olderThanDays(qMax<qint64>(0, in.thresholds.screenshotDays - 1));
    SearchFilter videos;
    videos.category = FileCategory::videos;
    videos.size = SizeFilter::over(in.thresholds.bigVideoBytes());
    constexpr int shotsLimit = 5000;
    constexpr int videosLimit = 2000;
    // In walk mode the two searches go through the last walk's records as the
    // store's search would, but with the rest of the run, off this thread.
    QList<FileItem> walked;
    const bool searchWalk = library && library->dataSource() == LibraryStore::DataSource::directoryScan;
    if (searchWalk) {
        walked = library->fallbackItems();
    } else if (library) {
        in.screenshots = co_await library->performSearch(shots, shotsLimit);
        if (library)
            in.videos = co_await library->performSearch(videos, videosLimit);
    }
    if (!self)
        co_return Run{};
    const SearchCalendar calendar = SearchCalendar::current();
    QFuture<Run> future = m_work.run(Background::Pool::disk, [in = std::move(in), walked = std::move(walked), searchWalk,
                                                              shots, videos, calendar]() mutable {
        if (searchWalk) {
            for (const FileItem& item : std::as_const(walked)) {
                if (in.screenshots.size() < shotsLimit && shots.matches(item, false, in.now, calendar))
                    in.screenshots.append(item);
                if (in.videos.size() < videosLimit && videos.matches(item, false, in.now, calendar))
                    in.videos.append(item);
            }
        }
        in.installed = installedAppKeys();
        return compute(in);
    });
    Run result = co_await std::move(future);
    if (!self || m_work.isStopping())
        co_return Run{};
    co_return result;
}

QCoro::Task<QList<CleanupSuggestion>> SmartCleanup::suggestions(LibraryStore* store)
{
    Run r = co_await run(store);
    co_return r.cards;
}

QCoro::Task<> SmartCleanup::refresh(LibraryStore* store)
{
    if (m_isScanning)
        co_return;
    QPointer<SmartCleanup> self(this);
    m_isScanning = true;
    emit isScanningChanged();
    Run r = co_await run(store);
    if (!self)
        co_return;
    publish(r);
    const std::optional<QDateTime> now = QDateTime::currentDateTime();
    if (m_lastScan != now) {
        m_lastScan = now;
        emit lastScanChanged();
    }
    m_isScanning = false;
    emit isScanningChanged();
}

void SmartCleanup::publish(const Run& run)
{
    m_reasons = run.reasons;
    m_stamps = run.stamps;
    setCards(run.cards);
}

std::optional<QString> SmartCleanup::reason(const QString& cardID, const FileItem& item) const
{
    const auto it = m_reasons.constFind(key(cardID, item.path));
    if (it == m_reasons.constEnd())
        return std::nullopt;
    return *it;
}

CleanupTrash::Candidate SmartCleanup::candidate(const FileItem& item) const
{
    const auto it = m_stamps.constFind(item.path);
    if (it != m_stamps.constEnd())
        return {item, *it};
    return CleanupTrash::previewed(item);
}

void SmartCleanup::setCards(const QList<CleanupSuggestion>& cards)
{
    if (cards == m_cards)
        return;
    m_cards = cards;
    emit cardsChanged();
}

void SmartCleanup::didTrash(const QList<QUrl>& urls)
{
    QSet<QString> gone;
    for (const QUrl& u : urls)
        gone.insert(FileItem::standardizedPath(u.toLocalFile()));
    if (gone.isEmpty())
        return;
    QList<CleanupSuggestion> next = m_cards;
    for (CleanupSuggestion& card : next)
        card.items.removeIf([&](const FileItem& i) { return gone.contains(i.path); });
    setCards(next);
}
