#include "OutsideFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

OutsideFile::Status statusOfErrno(int error)
{
    return (error == ENOENT || error == ENOTDIR) ? OutsideFile::Status::Absent : OutsideFile::Status::Failed;
}

} // namespace

OutsideFile::Result OutsideFile::read(const QByteArray& encodedPath, qint64 cap, OverCap overCap)
{
    Result result;
    if (encodedPath.isEmpty() || cap < 0)
        return result;
    // Looked at before it is opened: a device is never opened at all (opening
    // one can have effects of its own), a pipe never waited on.
    struct stat before {};
    if (::stat(encodedPath.constData(), &before) != 0) {
        result.status = statusOfErrno(errno);
        return result;
    }
    if (!S_ISREG(before.st_mode)) {
        result.status = Status::NotRegular;
        return result;
    }
    if (overCap == OverCap::Refuse && before.st_size > cap) {
        result.status = Status::TooLarge;
        return result;
    }
    int fd = -1;
    do
        fd = ::open(encodedPath.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        result.status = statusOfErrno(errno);
        return result;
    }
    // What was opened may not be what was looked at: a pipe put there since
    // opens at once without a writer, and is refused here.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        result.status = Status::Failed;
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        result.status = Status::NotRegular;
        return result;
    }
    if (overCap == OverCap::Refuse && st.st_size > cap) {
        ::close(fd);
        result.status = Status::TooLarge;
        return result;
    }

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
