/*
 * Decides from a file's real location and its owner whether clean-up may move it. Both forms of
 * the check turn the path and the home folder into canonical paths, apply the same rule to the
 * text of those paths, and then compare the file's owner with the current user. One form resolves
 * everything at each call; the other keeps the resolved home and folders in a cache passed in by
 * the caller, which must come from resolving and suits one run, since folders changed later are
 * not resolved again.
 */
#include "CleanupSafety.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QStringList& systemFolders()
{
    static const QStringList folders = {
        QStringLiteral("/boot"), QStringLiteral("/dev"),  QStringLiteral("/proc"), QStringLiteral("/sys"),
        QStringLiteral("/run"),  QStringLiteral("/usr"),  QStringLiteral("/etc"),  QStringLiteral("/var"),
        QStringLiteral("/bin"),  QStringLiteral("/sbin"), QStringLiteral("/srv"),  QStringLiteral("/root"),
        QStringLiteral("/snap"), QStringLiteral("/opt"),
    };
    return folders;
}

bool inside(const QString& path, const QString& root)
{
    // The added slash keeps names that merely begin alike apart: "/variety" is not inside "/var",
    // while "/var/tmp" is.
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

// An application in an applications folder: directly there or one folder
// below it, never in Utilities, never deeper.
bool allowsApplication(const QString& rest)
{
    const bool isApp =
        rest.endsWith(QLatin1String(".app")) || rest.endsWith(QLatin1String(".AppImage"), Qt::CaseInsensitive);
    if (!isApp || rest.startsWith(QLatin1String("Utilities/")))
        return false;
    // "Tool.app" gives one part and "Vendor/Tool.app" two, which pass; "Vendor/Sub/Tool.app" gives
    // three and is refused.
    return rest.split(QLatin1Char('/'), Qt::SkipEmptyParts).size() < 3;
}

} // namespace

bool CleanupSafety::isUnfitHome(const QString& home)
{
    // A home folder that does not resolve arrives here as an empty string and is refused with the
    // relative ones.
    if (home.isEmpty() || home == QLatin1String("/") || !home.startsWith(QLatin1Char('/')))
        return true;
    // /lib, /lib32, /lib64, /libx32 and any other top folder named lib…
    const QString top = home.section(QLatin1Char('/'), 1, 1);
    // Section 0 is the empty text before the first slash, so section 1 is the top folder:
    // "/lib64/x" gives "lib64".
    if (top.startsWith(QLatin1String("lib")))
        return true;
    for (const QString& folder : systemFolders()) {
        // Tested both ways: a home within a system folder, and a home that contains one.
        if (inside(home, folder) || folder.startsWith(home + QLatin1Char('/')))
            return true;
    }
    return false;
}

bool CleanupSafety::allowsResolved(const QString& path, const QString& home)
{
    if (path.isEmpty() || isUnfitHome(home))
        return false;
    // With the slash, "/home/me2/a" is not taken for a file of "/home/me".
    const QString prefix = home + QLatin1Char('/');
    if (!path.startsWith(prefix))
        return false;
    const QString rest = path.mid(prefix.size());
    if (rest.isEmpty())
        return false;
    // The user's own desktop entries (a hidden folder, looked at on purpose).
    static const QString entries = QStringLiteral(".local/share/applications/");
    // Must come before the test for hidden names, which would refuse ".local". The length test
    // asks for more than the eight characters of ".desktop" itself.
    if (rest.startsWith(entries)) {
        const QString name = rest.mid(entries.size());
        return !name.contains(QLatin1Char('/')) && !name.startsWith(QLatin1Char('.'))
            && name.endsWith(QLatin1String(".desktop")) && name.size() > 8;
    }
    if (rest.startsWith(QLatin1String("Library/")) && !rest.startsWith(QLatin1String("Library/Mobile Documents/")))
        return false;
    if (rest == QLatin1String("Library"))
        return false;
    // The first test catches a hidden entry at the top, the second one further down, such as
    // "Documents/.cache/a".
    if (rest.startsWith(QLatin1Char('.')) || rest.contains(QLatin1String("/.")))
        return false;
    // 13 is the length of "Applications/". Returning here keeps anything but applications in that
    // folder from reaching the more general rule below.
    if (rest.startsWith(QLatin1String("Applications/")))
        return allowsApplication(rest.mid(13));
    // A slash means at least one folder in between: "Documents/a.txt" passes, while "a.txt" and
    // the folder "Documents" itself do not.
    return rest.contains(QLatin1Char('/'));
}

bool CleanupSafety::isSafeToTrash(const QString& path, const QString& home)
{
    if (!path.startsWith(QLatin1Char('/')) || home.isEmpty())
        return false;
    const QString canonicalHome = QFileInfo(home).canonicalFilePath();
    const QString canonicalPath = QFileInfo(QDir::cleanPath(path)).canonicalFilePath();
    if (!allowsResolved(canonicalPath, canonicalHome))
        return false;
    // Another user's file is never touched, wherever it lies.
    struct stat st {};
    // The file may have gone since it was resolved; without its owner the answer is no.
    if (::stat(QFile::encodeName(canonicalPath).constData(), &st) != 0)
        return false;
    return st.st_uid == ::getuid();
}

CleanupSafety::Resolved CleanupSafety::resolving(const QString& home)
{
    // An empty home is kept empty, which makes the checks using this value refuse their files.
    return Resolved{home.isEmpty() ? QString() : QFileInfo(home).canonicalFilePath(), {}};
}

bool CleanupSafety::isSafeToTrash(const QString& path, Resolved& resolved)
{
    if (!path.startsWith(QLatin1Char('/')) || resolved.canonicalHome.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(path);
    struct stat st {};
    // lstat describes the entry itself, which is how a link is told from a file.
    if (::lstat(QFile::encodeName(clean).constData(), &st) != 0)
        return false;
    QString canonical;
    if (S_ISLNK(st.st_mode)) {
        // Judged by where it points.
        canonical = QFileInfo(clean).canonicalFilePath();
        // This overwrites the link's own data, so the owner test at the end looks at the target.
        if (canonical.isEmpty() || ::stat(QFile::encodeName(canonical).constData(), &st) != 0)
            return false;
    } else {
        const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
        const QString folder = slash == 0 ? QStringLiteral("/") : clean.left(slash);
        // Only the folder is resolved, since the last part is known not to be a link. A folder
        // that fails is cached too, as an empty string, and its other files are refused without a
        // new lookup.
        auto it = resolved.folders.find(folder);
        if (it == resolved.folders.end())
            it = resolved.folders.insert(folder, QFileInfo(folder).canonicalFilePath());
        if (it->isEmpty())
            return false;
        // The root folder is replaced by nothing to avoid a double slash. If "/home/me/Downloads"
        // leads to "/data/dl", then "a.zip" in it is judged as "/data/dl/a.zip", outside the home
        // folder.
        canonical = (*it == QLatin1String("/") ? QString() : *it) + QLatin1Char('/') + clean.mid(slash + 1);
    }
    if (!allowsResolved(canonical, resolved.canonicalHome))
        return false;
    // Another user's file is never touched, wherever it lies.
    return st.st_uid == ::getuid();
}

bool CleanupSafety::isSafeToTrash(const QString& path) { return isSafeToTrash(path, QDir::homePath()); }
