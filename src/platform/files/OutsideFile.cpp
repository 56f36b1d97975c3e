#include "OutsideFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

OutsideFile::Status statusOfErrno(int error)
{
    return (error == ENOENT || error == ENOTDIR) ? OutsideFile::Status::Absent : OutsideFile::Status::Failed;
}

} // namespace

namespace {

// Opens the regular file at `encodedPath` without waiting on anything: a
// device is never opened at all (opening one can have effects of its own), a
// pipe never waited on. The descriptor, or why there is none.
struct Opened {
    int fd = -1;
    OutsideFile::Status status = OutsideFile::Status::Absent;
    struct stat st {};
};

Opened openRegular(const QByteArray& encodedPath, qint64 cap, OutsideFile::OverCap overCap)
{
    using Status = OutsideFile::Status;
    Opened opened;
    if (encodedPath.isEmpty() || cap < 0)
        return opened;
    // Looked at before it is opened.
    struct stat before {};
    if (::stat(encodedPath.constData(), &before) != 0) {
        opened.status = statusOfErrno(errno);
        return opened;
    }
    if (!S_ISREG(before.st_mode)) {
        opened.status = Status::NotRegular;
        return opened;
    }
    if (overCap == OutsideFile::OverCap::Refuse && before.st_size > cap) {
        opened.status = Status::TooLarge;
        return opened;
    }
    int fd = -1;
    do
        fd = ::open(encodedPath.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        opened.status = statusOfErrno(errno);
        return opened;
    }
    // What was opened may not be what was looked at: a pipe put there since
    // opens at once without a writer, and is refused here.
    if (::fstat(fd, &opened.st) != 0) {
        ::close(fd);
        opened.status = Status::Failed;
        return opened;
    }
    if (!S_ISREG(opened.st.st_mode)) {
        ::close(fd);
        opened.status = Status::NotRegular;
        return opened;
    }
    if (overCap == OutsideFile::OverCap::Refuse && opened.st.st_size > cap) {
        ::close(fd);
        opened.status = Status::TooLarge;
        return opened;
    }
    opened.fd = fd;
    opened.status = Status::Read;
    return opened;
}

} // namespace

OutsideFile::Status OutsideFile::check(const QString& path, qint64 cap)
{
    const Opened opened = openRegular(QFile::encodeName(path), cap, OverCap::Refuse);
    if (opened.fd >= 0)
        ::close(opened.fd);
    return opened.status;
}

OutsideFile::Result OutsideFile::read(const QByteArray& encodedPath, qint64 cap, OverCap overCap)
{
    Result result;
    const Opened opened = openRegular(encodedPath, cap, overCap);
    if (opened.fd < 0) {
        result.status = opened.status;
        return result;
    }
    const int fd = opened.fd;
    const struct stat& st = opened.st;

    // One byte past the cap tells a file that grew beyond it while read.
    const qint64 limit = overCap == OverCap::Refuse ? cap + 1 : cap;
    QByteArray bytes;
    bytes.resize(qsizetype(std::min<qint64>(limit, std::max<qint64>(st.st_size, 0) + 1)));
    qint64 filled = 0;
    bool failed = false;
    while (filled < limit) {
        if (filled == bytes.size())
            bytes.resize(qsizetype(std::min<qint64>(limit, std::max<qint64>(2 * filled, 4096))));
        const ssize_t n = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            failed = true;
        if (n <= 0)
            break;
        filled += n;
    }
    ::close(fd);
    if (failed) {
        result.status = Status::Failed;
        return result;
    }
    if (overCap == OverCap::Refuse && filled > cap) {
        result.status = Status::TooLarge;
        return result;
    }
    bytes.truncate(qsizetype(filled));
    result.status = Status::Read;
    result.bytes = std::move(bytes);
    return result;
}

OutsideFile::Result OutsideFile::read(const QString& path, qint64 cap, OverCap overCap)
{
    return read(QFile::encodeName(path), cap, overCap);
}
