#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>
#include <QUrl>

class UserDefaults;

// Which folders the library covers, and which paths inside them are noise.
//
// Folder URLs are file URLs of cleaned absolute paths (no trailing slash, no
// "." or ".." parts), so equal folder paths give equal URLs.
class LibraryScopes {
public:
    // The folders the library covers, in order: the enabled default folders,
    // then the extra folders not already listed.
    QList<QUrl> urls;

    bool operator==(const LibraryScopes& o) const { return urls == o.urls; }

    // The user's Downloads folder.
    static QUrl downloads();
    // Desktop, Documents, Downloads, Pictures, Movies (the XDG Videos folder),
    // Music, then iCloud Drive when it exists.
    static QList<QUrl> defaultFolders();
    // The scopes in force for a settings store ("library.disabledDefaultFolders",
    // "library.extraFolders").
    static LibraryScopes current(const UserDefaults& defaults);
    // The folders searched for applications, each only when it exists.
    static QList<QUrl> applicationFolders();
    // Whether a file path is left out of the library: hidden at any depth, in
    // the user's Library (except the cloud containers) or inside a package.
    // Text tests only, no file-system access.
    static bool isNoise(QStringView path);
    // The same test with the home folder's path given (for loops over many paths).
    static bool isNoise(QStringView path, QStringView homePath);
    // Lower-case extensions of package folders whose contents are noise.
    static const QSet<QString>& packageExtensions();
    // Whether a name's text after its last "." is a package extension (any case).
    static bool hasPackageExtension(QStringView name);

    // A folder path as a URL of this type's form (cleaned, absolute).
    static QUrl folderUrl(const QString& path);
};
