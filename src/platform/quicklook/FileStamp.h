#pragma once

#include <QString>

// What a file looked like at one moment: enough to tell that it changed since
// (a rewrite, a replacement by rename, a removal). Symbolic links are followed.
struct FileStamp {
    bool exists = false;
    bool isRegularFile = false;
    bool isDirectory = false;
    bool isSymLink = false; // only in a stamp of the entry itself
    qint64 size = 0;
    qint64 modificationNSecs = 0;
    qint64 statusChangeNSecs = 0;
    quint64 device = 0;
    quint64 inode = 0;

    // One stat call; a file that cannot be examined gives a stamp that does not exist.
    static FileStamp of(const QString& path);
    // The same of the entry itself: a symbolic link is not followed.
    static FileStamp ofEntry(const QString& path);

    // The modification time in whole seconds since the epoch.
    qint64 modificationSecs() const;

    bool operator==(const FileStamp&) const = default;
};
