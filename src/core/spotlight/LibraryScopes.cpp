#include "LibraryScopes.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/files/UserFolders.h"
#include "platform/metadata/MetadataIndex.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <array>

namespace {

constexpr std::array<QLatin1StringView, 24> kPackageExtensions = {
    QLatin1StringView("app"),           QLatin1StringView("photoslibrary"), QLatin1StringView("musiclibrary"),
    QLatin1StringView("tvlibrary"),     QLatin1StringView("bundle"),        QLatin1StringView("framework"),
    QLatin1StringView("plugin"),        QLatin1StringView("xcodeproj"),     QLatin1StringView("xcworkspace"),
    QLatin1StringView("xcassets"),      QLatin1StringView("lproj"),         QLatin1StringView("fcpbundle"),
    QLatin1StringView("logicx"),        QLatin1StringView("band"),          QLatin1StringView("rtfd"),
    QLatin1StringView("pages"),         QLatin1StringView("numbers"),       QLatin1StringView("key"),
    QLatin1StringView("imovielibrary"), QLatin1StringView("photolibrary"),  QLatin1StringView("aplibrary"),
    QLatin1StringView("dsym"),          QLatin1StringView("kext"),          QLatin1StringView("appex"),
};

bool isPackageExtension(QStringView ext)
{
    if (ext.size() < 3 || ext.size() > 13)
        return false;
    for (QLatin1StringView p : kPackageExtensions) {
        if (p.size() == ext.size() && QStringView(ext).compare(p, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool exists(const QString& path) { return QFileInfo::exists(path); }

} // namespace

QUrl LibraryScopes::folderUrl(const QString& path)
{
    QString p = path;
    if (!QDir::isAbsolutePath(p))
        p = QDir::currentPath() + QLatin1Char('/') + p;
    return QUrl::fromLocalFile(QDir::cleanPath(p));
}

QUrl LibraryScopes::downloads() { return folderUrl(UserFolders::path(UserFolders::Folder::downloads)); }

QList<QUrl> LibraryScopes::defaultFolders()
{
    // The XDG user folders; the Videos folder stands for Movies.
    using UserFolders::Folder;
    QList<QUrl> out;
    for (const Folder folder :
         {Folder::desktop, Folder::documents, Folder::downloads, Folder::pictures, Folder::videos, Folder::music})
        out.append(folderUrl(UserFolders::path(folder)));
    const QString icloud = QDir::homePath() + QStringLiteral("/Library/Mobile Documents/com~apple~CloudDocs");
    if (exists(icloud))
        out.append(folderUrl(icloud));
    return out;
}

LibraryScopes LibraryScopes::current(const UserDefaults& defaults)
{
    const QStringList disabledList =
        defaults.stringArray(QStringLiteral("library.disabledDefaultFolders")).value_or(QStringList());
    const QSet<QString> disabled(disabledList.begin(), disabledList.end());
    const QStringList extras = defaults.stringArray(QStringLiteral("library.extraFolders")).value_or(QStringList());

    LibraryScopes scopes;
    for (const QUrl& url : defaultFolders()) {
        if (!disabled.contains(url.toLocalFile()))
            scopes.urls.append(url);
    }
    for (const QString& path : extras) {
        if (path.isEmpty())
            continue;
        const QUrl url = folderUrl(path);
        if (!scopes.urls.contains(url))
            scopes.urls.append(url);
    }
    return scopes;
}

QList<QUrl> LibraryScopes::applicationFolders()
{
    QStringList candidates{QStringLiteral("/Applications"), QDir::homePath() + QStringLiteral("/Applications")};
    // Desktop entries of installed applications: the XDG data folders'
    // "applications" (user data folder first), then the system-wide Flatpak and
    // Snap exports. The noise rule drops those under hidden folders.
    candidates += QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    candidates += QStringLiteral("/var/lib/flatpak/exports/share/applications");
    candidates += QStringLiteral("/var/lib/snapd/desktop/applications");

    const QString home = QDir::homePath();
    QList<QUrl> out;
    for (int i = 0; i < candidates.size(); ++i) {
        const QString& path = candidates[i];
        if (path.isEmpty())
            continue;
        const QUrl url = folderUrl(path);
        if (out.contains(url) || !exists(url.toLocalFile()))
            continue;
        // "/Applications" and "~/Applications" stand as they are; the Linux
        // folders join only when their files would not all be noise.
        if (i >= 2 && isNoise(url.toLocalFile() + QStringLiteral("/x"), home))
            continue;
        out.append(url);
    }
    return out;
}

const QSet<QString>& LibraryScopes::packageExtensions()
{
    static const QSet<QString> set = [] {
        QSet<QString> s;
        for (QLatin1StringView e : kPackageExtensions)
            s.insert(QString(e));
        return s;
    }();
    return set;
}

bool LibraryScopes::hasPackageExtension(QStringView name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot >= 0 && isPackageExtension(name.mid(dot + 1));
}

bool LibraryScopes::isNoise(QStringView path) { return isNoise(path, QDir::homePath()); }

bool LibraryScopes::isNoise(QStringView path, QStringView homePath)
{
    // 1. Hidden at any depth.
    if (MetadataIndex::isHiddenPath(path))
        return true;

    // 2. In the user's Library, except the cloud containers.
    static constexpr QStringView library = u"/Library/";
    static constexpr QStringView mobile = u"/Library/Mobile Documents/";
    if (path.startsWith(homePath) && path.mid(homePath.size()).startsWith(library)
        && !path.mid(homePath.size()).startsWith(mobile))
        return true;

    // 3. Inside a package: any piece but the last with a package extension.
    while (path.endsWith(u'/'))
        path.chop(1);
    const qsizetype lastSlash = path.lastIndexOf(u'/');
    if (lastSlash <= 0)
        return false;
    qsizetype start = 0;
    while (start < lastSlash) {
        qsizetype end = path.indexOf(u'/', start);
        if (end < 0 || end > lastSlash)
            end = lastSlash;
        if (end > start && hasPackageExtension(path.mid(start, end - start)))
            return true;
        start = end + 1;
    }
    return false;
}
