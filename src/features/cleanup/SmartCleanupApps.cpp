/*
 * Gathers the names and launch paths of installed applications, matches file names against them,
 * and picks out applications with no recent use. Desktop entries and application folders yield
 * names, which are reduced to comparable keys and sorted longest first; the matcher reduces a file
 * name the same way and takes the first key it starts with. The search for unused applications
 * works from paths instead: it drops what is unsafe to trash, running or system-provided, then
 * weighs the latest known use against a cutoff. The methods are static and keep no results between
 * calls, so each call reads the disk afresh.
 */
#include "SmartCleanup.h"

#include "core/model/Fmt.h"
#include "features/cleanup/CleanupSafety.h"
#include "platform/contenttypes/DesktopEntry.h"
#include "platform/metadata/RecentlyUsedList.h"
#include "platform/quicklook/FileStamp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <sys/stat.h>
#include <sys/statvfs.h>

// The clean-up's rules about applications: the index of installed
// applications that the installer card matches downloads against, and the
// unused applications of the fifth card.

namespace {

// The entries of one folder (names), or none when it cannot be listed.
QStringList entriesOf(const QString& folder)
{
    // Hidden and System matter here: without them dot files and broken symbolic links would be
    // left out. The order is whatever the file system gives.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
}

// Any case is accepted, since AppImages are commonly named ".AppImage"; the tests for ".app" and
// ".desktop" below are case-sensitive.
bool isAppImage(const QString& name) { return name.endsWith(QLatin1String(".appimage"), Qt::CaseInsensitive); }

// Doesn't look at what it cuts off: callers test the suffix first and pass its length, 4 for
// ".app" and 9 for ".appimage".
QString withoutSuffix(const QString& name, qsizetype suffixLength) { return name.left(name.size() - suffixLength); }

// The executables of the processes we can see (an AppImage runs as itself).
QSet<QString> runningExecutables()
{
    QSet<QString> paths;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        // /proc also holds entries that are not processes; those of processes are named by number.
        if (pid.isEmpty() || !pid.at(0).isDigit())
            continue;
        const QString target = QFile::symLinkTarget(QStringLiteral("/proc/") + pid + QStringLiteral("/exe"));
        // The link of another user's process usually can't be read; it gives an empty target and
        // is passed over.
        if (!target.isEmpty())
            paths.insert(target);
    }
    // The AppImage runtime sets APPIMAGE to the path of the image file, while /proc may name a
    // program inside its mount. Adding the variable's path covers the case where this very process
    // was started from an AppImage.
    const QString appImage = qEnvironmentVariable("APPIMAGE");
    if (!appImage.isEmpty())
        paths.insert(QFileInfo(appImage).canonicalFilePath());
    return paths;
}

// Whether the file system of `path` records access times.
bool keepsAccessTimes(const QString& path)
{
    // A failed query counts as "not recorded", so the caller falls back on other evidence instead
    // of relying on a time that may never have moved.
    struct statvfs vfs {};
    if (::statvfs(QFile::encodeName(path).constData(), &vfs) != 0)
        return false;
    return !(vfs.f_flag & ST_NOATIME);
}

std::optional<QDateTime> accessTime(const QString& path)
{
    // stat follows symbolic links, so the time is that of the program itself and not of a link to
    // it.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(qint64(st.st_atim.tv_sec), Qt::UTC);
}

} // namespace

// Lowercases and keeps only letters, marks and numbers of any script, so that spacing and
// punctuation don't hinder a match: "Foo-Bar 2.1" becomes "foobar21". The result may be empty.
QString SmartCleanup::normalize(const QString& text)
{
    const QString lower = text.toLower();
    QString out;
    out.reserve(lower.size());
    // Goes by whole code points, because a character outside the basic plane is two QChars and
    // neither half has a useful category.
    for (char32_t c : lower.toUcs4()) {
        const auto cat = QChar::category(c);
        // The two ranges rely on the order of QChar::Category: marks and numbers are adjacent, and
        // the letters form a second run after the separators and others.
        const bool keep = (cat >= QChar::Mark_NonSpacing && cat <= QChar::Number_Other)
            || (cat >= QChar::Letter_Uppercase && cat <= QChar::Letter_Other);
        if (keep)
            out.append(QString::fromUcs4(&c, 1));
    }
    return out;
}

QList<SmartCleanup::InstalledApp> SmartCleanup::indexApps(const QStringList& names)
{
    QList<InstalledApp> found;
    for (const QString& name : names)
        found.append({name, name});
    return indexApps(found);
}

QList<SmartCleanup::InstalledApp> SmartCleanup::indexApps(const QList<InstalledApp>& found)
{
    QList<InstalledApp> index;
    for (const InstalledApp& app : found) {
        const QString k = normalize(app.key);
        // Keys of three units or fewer are dropped: as prefixes they would match many unrelated
        // file names.
        if (k.size() > 3)
            index.append({k, app.name});
    }
    // Longest first lets the matcher stop at its first hit: "foobarpro" is tried before "foobar".
    // The stable sort keeps equally long keys in the order found, so for duplicate keys the
    // earlier shown name wins.
    std::stable_sort(index.begin(), index.end(),
                     [](const InstalledApp& a, const InstalledApp& b) { return a.key.size() > b.key.size(); });
    return index;
}

QStringList SmartCleanup::identities(const QString& desktopFileName, const QByteArray& contents)
{
    // Programs that run other programs: the word after them, not they, names the application.
    static const QSet<QString> runners = {
        QStringLiteral("env"),        QStringLiteral("flatpak"),
        QStringLiteral("snap"),       QStringLiteral("sh"),
        QStringLiteral("bash"),       QStringLiteral("dash"),
        QStringLiteral("python"),     QStringLiteral("python3"),
        QStringLiteral("perl"),       QStringLiteral("java"),
        QStringLiteral("mono"),       QStringLiteral("wine"),
        QStringLiteral("gtk-launch"), QStringLiteral("xdg-open"),
        QStringLiteral("exo-open"),   QStringLiteral("gio"),
        QStringLiteral("kioclient"),  QStringLiteral("kioclient5"),
        QStringLiteral("pkexec"),     QStringLiteral("sudo"),
        QStringLiteral("steam"),      QStringLiteral("distrobox-enter"),
        QStringLiteral("toolbox"),
    };
    QStringList out;
    const QString id = DesktopEntry::fallbackName(desktopFileName);
    if (!id.isEmpty())
        out.append(id);
    if (const std::optional<QString> program = DesktopEntry::execProgram(contents)) {
        // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole word.
        // "/opt/foo/Foo.AppImage" ends up as "Foo".
        QString base = program->mid(program->lastIndexOf(QLatin1Char('/')) + 1);
        if (isAppImage(base))
            base = withoutSuffix(base, 9);
        // A runner is skipped because its name would stand for every application started through
        // it; the entry's id still identifies the application. The comparison is exact, on the
        // bare program name.
        if (!base.isEmpty() && !runners.contains(base) && !out.contains(base))
            out.append(base);
    }
    return out;
}

SmartCleanup::InstalledApps SmartCleanup::installedAppKeys()
{
    QList<InstalledApp> found;
    QSet<QString> launched;
    const QString home = QDir::homePath();
    // Names with neither suffix are ignored. Key and shown name start out the same here; indexApps
    // normalizes the key later.
    auto addApp = [&](const QString& name) {
        if (name.endsWith(QLatin1String(".app")))
            found.append({withoutSuffix(name, 4), withoutSuffix(name, 4)});
        else if (isAppImage(name))
            found.append({withoutSuffix(name, 9), withoutSuffix(name, 9)});
    };
    for (const QString& folder : {QStringLiteral("/Applications"), home + QStringLiteral("/Applications")}) {
        for (const QString& entry : entriesOf(folder)) {
            // A bundle is itself the application, so its inside isn't searched; any other folder
            // is searched one level down.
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
    for (const QString& folder : DesktopEntry::applicationFolders(home, true)) {
        for (const QString& entry : entriesOf(folder)) {
            if (!entry.endsWith(QLatin1String(".desktop")))
                continue;
            const QString path = folder + QLatin1Char('/') + entry;
            const std::optional<QByteArray> contents = DesktopEntry::read(path);
            if (!contents)
                continue;
            const QString shown = DesktopEntry::displayName(path);
            // One entry can add several keys that lead to the same shown name, so a download may
            // match by id or by program.
            for (const QString& identity : identities(entry, *contents))
                found.append({identity, shown});
            // A launcher that runs a file by its path: that file is the program.
            const QString program = DesktopEntry::execProgram(*contents).value_or(QString());
            if (program.startsWith(QLatin1Char('/'))) {
                // Both spellings are kept, so a lookup succeeds by the path as written or by the
                // one with links resolved. The canonical path is empty when the file doesn't
                // exist, and then only the written one goes in.
                launched.insert(QDir::cleanPath(program));
                const QString canonical = QFileInfo(program).canonicalFilePath();
                if (!canonical.isEmpty())
                    launched.insert(canonical);
            }
        }
    }
    return {indexApps(found), launched};
}

// Matches by prefix, so versions and platform names after the application's name do no harm:
// "Foo-Bar-2.1.deb" becomes "foobar21" and matches the key "foobar". Relies on `installed` being
// sorted longest key first and already normalized, as indexApps leaves it.
std::optional<QString> SmartCleanup::matchInstalledApp(const QString& fileName, const QList<InstalledApp>& installed)
{
    QString base = fileName;
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    // Only the last suffix goes, and a dot in first place is not taken for one, so ".foo" keeps
    // its name.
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
    // lstat keeps links from being followed: a link counts with its own blocks, and a link to a
    // parent folder can't cause endless recursion.
    if (::lstat(encoded.constData(), &st) != 0)
        return 0;
    // st_blocks counts units of 512 bytes whatever the file system's block size, so a sparse file
    // counts with what it really occupies.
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
        // A subfolder's own blocks are added here, and the recursive call leaves them out, so they
        // count once.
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
            // Only real folders are entered; a linked one is passed over, so files elsewhere don't
            // become candidates through it.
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
    for (const QString& folder : DesktopEntry::applicationFolders(home, false)) {
        for (const QString& entry : entriesOf(folder))
            systemEntries.insert(entry);
    }
    QString ownName = QCoreApplication::applicationName().toLower();
    // An empty name must not remain: every string contains the empty one, so the check below would
    // drop every candidate.
    if (ownName.isEmpty())
        ownName = QStringLiteral("selvane");
    // Both date tests below are strict: with `days` at 90, a last use exactly 90 days ago is not
    // yet proposed.
    const QDateTime cutoff = now.addDays(-days);
    // The running programs and the recently-used list are read when a candidate first needs them,
    // then kept for the rest of the call.
    QSet<QString> running;
    bool runningRead = false;
    std::optional<QHash<QByteArray, qint64>> recent;

    QList<UnusedApp> found;
    QSet<QString> seen;
    for (const FileItem& given : candidates) {
        // The library and the folder searches can deliver the same file. Only the path is taken
        // from a candidate; its details are read from disk further down.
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
        // /proc gives resolved paths, so the canonical path is needed to recognize an application
        // listed through a link.
        const QString canonical = QFileInfo(given.path).canonicalFilePath();
        if (running.contains(canonical) || running.contains(given.path))
            continue;
        // The identifier: the entry's or AppImage's file name; our own is never proposed.
        if (name.toLower().contains(ownName))
            continue;
        // An entry is read once, as a file of somebody else's; one that cannot
        // be read is left alone.
        std::optional<QByteArray> contents;
        if (entry) {
            if (systemEntries.contains(name))
                continue;
            contents = DesktopEntry::read(given.path);
            if (!contents || DesktopEntry::isHidden(*contents))
                continue;
        }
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
        // `contents` is set only for entries, and only they reach the branch that dereferences it.
        const QString program = appImage
            ? given.path
            : DesktopEntry::resolveProgram(DesktopEntry::execProgram(*contents).value_or(QString()));
        if (!program.isEmpty() && keepsAccessTimes(program)) {
            const auto at = accessTime(program);
            // The later of the two times counts, so either sign of recent use is enough to keep
            // the application off the card.
            if (at && (!lastUsed || *at > *lastUsed))
                lastUsed = at;
        }
        CleanupReason reason;
        if (lastUsed) {
            if (!(*lastUsed < cutoff))
                continue;
            reason = {QStringLiteral("Last opened "), CleanupReason::Since::relative, *lastUsed};
        } else {
            // With no recorded use, age stands in: the date added, else the date created. A file
            // with neither gets `now`, which is not before the cutoff for any `days` of zero or
            // more, so it is not proposed.
            const QDateTime fallback = item->dateAdded ? *item->dateAdded : item->created ? *item->created : now;
            if (!(fallback < cutoff))
                continue;
            reason = QStringLiteral("No recorded use since it was installed");
        }
        FileItem copy = *item;
        // Measured last, for files that are really proposed, and replaces the size read from disk
        // with the allocated one.
        copy.size = bundleSize(given.path);
        found.append({copy, reason});
    }
    return found;
}
