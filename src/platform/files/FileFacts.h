#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

// What the file system tells about one file in one `statx` call: the facts
// every record of a file is built from (FileItem::fromDisk, the folder walk and
// the metadata index). The rules of the dates and sizes live here and nowhere
// else:
//   - the creation date is the birth time, where the file system keeps one;
//   - the date added is the birth time, else the status-change time (a move
//     into a folder sets it);
//   - only regular files have a size (in bytes, else 512-byte blocks when the
//     size is not reported); folders and everything else have size 0;
//   - a time stamp that no date can hold (tmpfs keeps any 64-bit value) counts
//     as not reported, and so does a birth or status-change time of zero (what
//     a file system that keeps none, or a copy that lost it, reports).
struct statx;

struct FileFacts {
    enum class Kind : quint8 { regular, folder, symlink, other };

    // The last path component as the file system spells it. A view of the
    // caller's bytes (the name that was asked for): valid while they are.
    QByteArrayView name;
    Kind kind = Kind::other;
    qint64 size = 0;
    // Milliseconds since the epoch, UTC.
    std::optional<qint64> created;  // birth time
    std::optional<qint64> modified; // content change
    std::optional<qint64> accessed;
    std::optional<qint64> added; // birth time, else status change
    // The modification time to the nanosecond (0 when not reported), for
    // telling whether a folder changed.
    qint64 modifiedNs = 0;
    quint64 inode = 0;
    quint64 device = 0;

    bool isFolder() const { return kind == Kind::folder; }
    bool isRegular() const { return kind == Kind::regular; }
    bool isSymlink() const { return kind == Kind::symlink; }

    enum Flag : int {
        followLinks = 1, // the facts of a link's target (a dangling link gives nothing)
        noAutomount = 2, // an automount point is not mounted for the look
        cached = 4,      // what the system has at hand, without asking a network file system again
    };
    // The facts of `name` (NUL-terminated) inside the open folder `folderFd`;
    // nothing when the file cannot be examined.
    static std::optional<FileFacts> readAt(int folderFd, QByteArrayView name, int flags);
    // The facts of a path in the file system's encoding (relative paths from
    // the current folder).
    static std::optional<FileFacts> read(const QByteArray& encodedPath, int flags);
    // The facts' name views the path's bytes, so a temporary path would leave
    // it dangling.
    static std::optional<FileFacts> read(QByteArray&& encodedPath, int flags) = delete;
    // The facts of the open file or folder itself.
    static std::optional<FileFacts> readOpen(int fd);
    // The facts in one `statx` answer (what the readers above build on).
    static FileFacts fromStatx(const struct statx& st, QByteArrayView name);

    // The compact form a record may keep of these facts (the metadata
    // index's): the date added stands for both dates, with whether it is the
    // birth time, and so the creation date too.
    bool addedIsBirthTime() const { return created.has_value(); }
    // The facts a record kept in that form stands for, by the same rules: a
    // date added of zero is none (a record keeps zero for a date not
    // reported, and records kept before zero birth times were read as none
    // may hold one).
    static FileFacts fromKept(Kind kind, qint64 size, qint64 modified, qint64 added, bool addedIsBirthTime)
    {
        FileFacts f;
        f.kind = kind;
        f.size = kind == Kind::regular ? size : 0;
        f.modified = modified;
        if (added != 0) {
            f.added = added;
            if (addedIsBirthTime)
                f.created = added;
        }
        return f;
    }
};

namespace FileNames {
// Strict UTF-8 (no overlong forms, surrogates or code points past U+10FFFF):
// exactly the names that survive the trip to a QString and back. Other names
// cannot be spelled by a path text; every reader of folders skips them (and
// everything below them), so that no record ever names a file other than the
// one on disk.
bool isValidUtf8(QByteArrayView name);
} // namespace FileNames
