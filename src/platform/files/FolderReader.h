#pragma once

#include "FileFacts.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstring>
#include <optional>
#include <utility>

// Reads one folder's entries: getdents64 on the open folder, in the order the
// file system gives them, with the facts of each entry read by one statx
// relative to the folder's descriptor.
//
// "." and ".." are never given, nor entries whose names are not valid UTF-8
// (see FileNames::isValidUtf8): a name that cannot round-trip through a path
// text would name another file, or none.
class FolderReader {
public:
    // What the listing itself says of an entry; `unknown` on file systems that
    // do not say (the entry's facts tell).
    enum class Kind : unsigned char { regular, folder, symlink, other, unknown };
    struct Entry {
        QByteArrayView name; // NUL-terminated in the reader's buffer; valid during the call
        Kind kind;
    };

    // Opens the folder at `encodedPath`. A symbolic link to a folder is opened
    // only with `followLink`.
    FolderReader(const QByteArray& encodedPath, bool followLink);
    // Opens the folder named `name` (NUL-terminated, no slash) inside the
    // open folder `parent`: one step of lookup instead of a whole path's.
    FolderReader(int parent, const char* name, bool followLink);
    ~FolderReader();
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // The errno of a failed open.
    int openError() const { return m_error; }
    // The open folder's descriptor (-1 when not open), owned by the reader.
    int descriptor() const { return m_fd; }
    // Hands the descriptor over to the caller, who closes it.
    int takeDescriptor() { return std::exchange(m_fd, -1); }

    // Calls `fn(const Entry&)` for every entry. False when reading stopped
    // part way (the folder went away or cannot be read further); what was
    // read by then has been given.
    template <typename Fn>
    bool forEach(Fn&& fn)
    {
        if (m_fd < 0)
            return false;
        char* buf = buffer();
        for (;;) {
            const long n = readChunk(buf);
            if (n < 0)
                return false;
            if (n == 0)
                return true;
            for (long off = 0; off < n;) {
                const Dirent* d = reinterpret_cast<const Dirent*>(buf + off);
                off += d->reclen;
                const char* name = d->name;
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                    continue;
                const QByteArrayView view(name, qsizetype(std::strlen(name)));
                if (!FileNames::isValidUtf8(view))
                    continue;
                fn(Entry{view, kindOf(d->type)});
            }
        }
    }

    // The facts of an entry (FileFacts flags).
    std::optional<FileFacts> facts(const Entry& e, int flags) const { return FileFacts::readAt(m_fd, e.name, flags); }
    // The facts of the folder itself.
    std::optional<FileFacts> folderFacts() const { return FileFacts::readOpen(m_fd); }

private:
    struct Dirent {
        quint64 ino;
        qint64 off;
        unsigned short reclen;
        unsigned char type;
        char name[1];
    };
    static char* buffer();
    long readChunk(char* buf);
    static Kind kindOf(unsigned char dtype);

    int m_fd = -1;
    int m_error = 0;
};
