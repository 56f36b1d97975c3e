#pragma once

#include "platform/hooks/StaticHook.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Writing files so that a reader, or a crash, never sees half of one: all of
// the bytes go to a new file beside the target, reach the disk, and the new
// file is renamed over the target. Paths are in the file system's encoding
// (QFile::encodeName). On failure errno says why.
class AtomicFile {
public:
    AtomicFile() = delete;

    // Writes all of `bytes` to `fd`, going on after a short write or an
    // interruption; false when the descriptor refuses more.
    static bool writeAll(int fd, const QByteArray& bytes);

    // Renames `from` (relative to the folder descriptor `fromDir`, AT_FDCWD
    // for the working folder) to `to` (relative to `toDir`) unless something
    // is there: false with errno EEXIST then; nothing is ever replaced. Where
    // the file system cannot rename without replacing (NFS, SMB and many FUSE
    // file systems refuse RENAME_NOREPLACE), a file is hard-linked and its old
    // name removed while it still is that file; a folder first claims the
    // name with an empty folder made exclusively, which the rename then takes
    // the place of, and which goes again when the rename fails. A file where
    // there are no hard links either is not moved (errno EOPNOTSUPP): a file
    // another program put at the name between a claim and the rename would be
    // replaced.
    static bool renameNoReplace(int fromDir, const QByteArray& from, int toDir, const QByteArray& to);

    // The system calls renameNoReplace is made of. Tests put in ones that
    // answer as such file systems do.
    struct RenameCalls {
        // renameat2 with RENAME_NOREPLACE.
        int (*renameNoReplace)(int fromDir, const char* from, int toDir, const char* to);
        // linkat, links not followed.
        int (*link)(int fromDir, const char* from, int toDir, const char* to);
        // renameat.
        int (*rename)(int fromDir, const char* from, int toDir, const char* to);
    };
    static StaticHook<RenameCalls> renameCalls;

    // Moves a file (or whatever is there) that cannot be used out of the way
    // so that a new one can begin, never over another: to
    // "<path>.corrupt-<local time as yyyyMMdd-HHmmss>", with "-1", "-2"… added
    // while that name is taken. Gives the name it is kept under; empty when
    // nothing is at `path` (errno ENOENT) or it could not be moved.
    static QString keepAside(const QString& path);
    // Removes the copies keepAside made of `path` earlier than `kept` (the
    // name it gave last), each with its companions (its name followed by one
    // of `companions`, such as "-wal"); `kept` and its companions stay. Only
    // regular files of this user whose names keepAside gives, in `path`'s
    // folder (itself not a link, and this user's), are removed: each entry is
    // unlinked as itself, so nothing is reached through a link, and anything
    // else of such a name is left alone. Gives the copies removed.
    static QStringList removeEarlierAside(const QString& path, const QString& kept,
                                          const QList<QByteArray>& companions = {});

    enum class Outcome {
        written,
        noTemporaryFile, // no new file could be made beside the target
        notWritten,      // the bytes or the rename failed; the target is as it was
    };
    // Replaces the file at `path` with `bytes`: a new file named `path` plus
    // `tempSuffix()` (made exclusively, a few names tried) gets the bytes and
    // the permissions of the file it replaces, is synced to disk and renamed
    // over `path`, then the folder is synced. A failed attempt leaves no
    // temporary file behind.
    static Outcome replace(const QByteArray& path, const QByteArray& bytes,
                           const std::function<QByteArray()>& tempSuffix);

    // Syncs the folder `folder` (a rename in it reaches the disk).
    static bool syncFolder(const QByteArray& folder);
};
