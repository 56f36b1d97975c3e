/*
 * Opens a folder by path or from its parent and fetches its raw directory records in chunks. Each
 * constructor leaves either an open descriptor or an errno; every chunk moves that descriptor's
 * position on, so a second pass does not start over.
 */
#include "FolderReader.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
constexpr size_t kBufferSize = 64 * 1024;
}

FolderReader::FolderReader(const QByteArray& encodedPath, bool followLink)
{
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
    // An embedded NUL would end the path early: "a\0b" would open "a".
    if (encodedPath.isEmpty() || encodedPath.contains('\0')) {
        m_error = ENOENT;
        return;
    }
    m_fd = ::open(encodedPath.constData(), flags);
    if (m_fd < 0)
        m_error = errno;
}

FolderReader::FolderReader(int parent, const char* name, bool followLink)
{
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
    // A leading slash would make openat ignore `parent` altogether.
    if (!name || !*name || std::strchr(name, '/')) {
        m_error = ENOENT;
        return;
    }
    m_fd = ::openat(parent, name, flags);
    if (m_fd < 0)
        m_error = errno;
}

FolderReader::~FolderReader()
{
    // After takeDescriptor() this is -1, and the caller's descriptor stays open.
    if (m_fd >= 0)
        ::close(m_fd);
}

char* FolderReader::buffer()
{
    // One per thread: a thread reads one folder at a time, never nested.
    // (operator new aligns to 16 bytes, more than the entries need.)
    thread_local std::unique_ptr<char[]> buf(new char[kBufferSize]);
    return buf.get();
}

// Gives the bytes filled, 0 at the end, -1 on error; records are never split between calls.
long FolderReader::readChunk(char* buf) { return ::syscall(SYS_getdents64, m_fd, buf, kBufferSize); }

FolderReader::Kind FolderReader::kindOf(unsigned char dtype)
{
    switch (dtype) {
    case DT_REG: return Kind::regular;
    case DT_DIR: return Kind::folder;
    case DT_LNK: return Kind::symlink;
    case DT_UNKNOWN: return Kind::unknown;
    default: return Kind::other;
    }
}
