#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <limits>

// Reading a file that is there because something else put it there: the
// desktop's recently-used list, the MIME database's lists and caches, cached
// thumbnails, desktop entries, a file's text, the settings file. Whatever sits
// at the path (a pipe, a device, a link to one, a file of gigabytes, one cut
// short) the read returns at once: only a regular file is opened, and it is
// opened without waiting (a pipe swapped in at the last moment opens and is
// refused); at most `cap` bytes are ever read.
class OutsideFile {
public:
    enum class Status {
        Read,       // the bytes are the whole file (or its start, with OverCap::ReadStart)
        Absent,     // nothing at the path (or a folder on the way is missing)
        NotRegular, // a folder, pipe, device or socket, directly or through a link
        TooLarge,   // over the cap, with OverCap::Refuse
        Failed,     // the file could not be opened or read (permissions, I/O error)
    };
    // What a file larger than the cap gives: nothing, or its first `cap` bytes.
    enum class OverCap { Refuse, ReadStart };

    struct Result {
        Status status = Status::Absent;
        QByteArray bytes;
        bool ok() const { return status == Status::Read; }
    };

    OutsideFile() = delete;

    // Links are followed; the file read is the regular file at their end.
    static Result read(const QByteArray& encodedPath, qint64 cap, OverCap overCap = OverCap::Refuse);
    static Result read(const QString& path, qint64 cap, OverCap overCap = OverCap::Refuse);
    // Whether the path is a regular file of at most `cap` bytes this process
    // can open for reading, found the same way without reading it: Read when
    // it is. For a file handed on to something that opens it blocking (the
    // media player, Qt's icon loader).
    static Status check(const QString& path, qint64 cap = std::numeric_limits<qint64>::max());
};
