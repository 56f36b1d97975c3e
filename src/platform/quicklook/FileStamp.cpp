/*
 * Fills a FileStamp from a single stat or lstat call, the choice between the two being the only
 * difference between the factories.
 */
#include "FileStamp.h"

#include <QFile>

#include <sys/stat.h>

namespace {

FileStamp stampOf(const QString& path, bool follow)
{
    FileStamp s;
    if (path.isEmpty())
        return s;
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    // On failure the default stamp is returned untouched, so two stamps of files that cannot be
    // examined compare equal.
    if ((follow ? ::stat(name.constData(), &st) : ::lstat(name.constData(), &st)) != 0)
        return s;
    s.exists = true;
    s.isRegularFile = S_ISREG(st.st_mode);
    s.isDirectory = S_ISDIR(st.st_mode);
    s.isSymLink = S_ISLNK(st.st_mode);
    s.size = qint64(st.st_size);
    s.modificationNSecs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.statusChangeNSecs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    s.device = quint64(st.st_dev);
    s.inode = quint64(st.st_ino);
    return s;
}

} // namespace

FileStamp FileStamp::of(const QString& path) { return stampOf(path, true); }

FileStamp FileStamp::ofEntry(const QString& path) { return stampOf(path, false); }

qint64 FileStamp::modificationSecs() const
{
    // Floor division, so times before the epoch round the same way stat does.
    const qint64 ns = modificationNSecs;
    // For -1 ns this gives -(1000000000 / 1000000000) = -1, where plain division would truncate to
    // 0.
    return ns >= 0 ? ns / 1000000000 : -((-ns + 999999999) / 1000000000);
}
