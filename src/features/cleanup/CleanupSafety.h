#pragma once

#include <QHash>
#include <QString>

// The one path rule of every clean-up removal: whether clean-up may touch a
// file, from its location alone.
//
// Symbolic links are resolved first (the canonical path), so a link in
// Downloads is judged by where it points. A file is allowed only when its
// canonical path lies inside one of the subfolders of the canonical home
// folder, and then not in ~/Library (except iCloud Drive's "Library/Mobile
// Documents"), not hidden at any depth, not directly in the home folder and,
// inside ~/Applications, only an application (".app" or an AppImage) directly
// there or one vendor folder below it, outside "Utilities". The user's own
// desktop entries directly in ~/.local/share/applications are allowed too.
// Files owned by another user are refused, and so is every file when the
// home folder is "/", a system folder (/boot /dev /proc /sys /run /usr /etc
// /var /lib* /bin /sbin /srv /root /snap /opt) or an ancestor of one. Nothing
// outside the home folder is ever allowed; a path that does not resolve (a
// missing file, a dangling link) is refused.
class CleanupSafety {
public:
    CleanupSafety() = delete;

    // Against the current home folder ($HOME). Safe on any thread.
    static bool isSafeToTrash(const QString& path);
    // Against a given home folder (resolved here).
    static bool isSafeToTrash(const QString& path, const QString& home);

    // Many files against one home folder (one run, one thread): the home is
    // resolved once and each folder once, so a file that is not a symbolic
    // link costs one lstat.
    struct Resolved {
        QString canonicalHome;
        QHash<QString, QString> folders; // folder → its canonical path ("" when it does not resolve)
    };
    static Resolved resolving(const QString& home);
    static bool isSafeToTrash(const QString& path, Resolved& resolved);

    // The rule on already-resolved paths, without touching the disk (no
    // ownership test): `canonicalPath` and `canonicalHome` as the file system
    // resolves them.
    static bool allowsResolved(const QString& canonicalPath, const QString& canonicalHome);
    // Whether a resolved home folder is unfit: "/", a system folder or an ancestor of one.
    static bool isUnfitHome(const QString& canonicalHome);
};
