#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <fcntl.h>

namespace TestSupport {

QString writeFile(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(contents);
    return path;
}

bool setTimes(const QString& path, qint64 secs)
{
    struct timespec ts[2];
    ts[0].tv_sec = secs;
    ts[0].tv_nsec = 0;
    ts[1] = ts[0];
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), ts, 0) == 0;
}

} // namespace TestSupport
