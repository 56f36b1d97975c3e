#include "ThumbnailScratch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Opens the folder at `path` (never through a link) and takes its lock
// without waiting: -1 when it cannot be opened or another holds it.
int lockFolder(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool processRuns(qint64 pid) { return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM); }

} // namespace

QString ThumbnailScratch::defaultBase()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return runtime + QStringLiteral("/selvane-thumbnails");
    QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        cache = QDir::homePath() + QStringLiteral("/.cache");
    return cache + QStringLiteral("/Selvane/ThumbnailScratch");
}

int ThumbnailScratch::removeLeftovers(const QString& base)
{
    int removed = 0;
    const QStringList names = QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString& name : names) {
        bool isNumber = false;
        const qint64 pid = name.section(QLatin1Char('-'), 0, 0).toLongLong(&isNumber);
        // Not a process's folder; or one whose process runs, which may have
        // made it a moment ago and not locked it yet.
        if (!isNumber || processRuns(pid))
            continue;
        const QString path = base + QLatin1Char('/') + name;
        const int fd = lockFolder(path);
        if (fd < 0)
            continue;
        if (QDir(path).removeRecursively())
            ++removed;
        ::close(fd);
    }
    return removed;
}

ThumbnailScratch::ThumbnailScratch(const QString& base)
{
    if (base.isEmpty())
        return;
    if (!QFileInfo(base).isDir()) {
        if (!QDir().mkpath(base))
            return;
        QFile::setPermissions(base, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    removeLeftovers(base);
    QByteArray folder = QFile::encodeName(base + QStringLiteral("/%1-XXXXXX").arg(::getpid()));
    if (!::mkdtemp(folder.data()))
        return;
    const int fd = lockFolder(QFile::decodeName(folder));
    if (fd < 0) {
        ::rmdir(folder.constData());
        return;
    }
    m_folder = QFile::decodeName(folder);
    m_fd = fd;
}

ThumbnailScratch::~ThumbnailScratch()
{
    if (m_fd < 0)
        return;
    QDir(m_folder).removeRecursively();
    ::close(m_fd);
}

ThumbnailScratch& ThumbnailScratch::shared()
{
    static ThumbnailScratch scratch;
    return scratch;
}

std::unique_ptr<QTemporaryDir> ThumbnailScratch::runFolder() const
{
    if (!isValid())
        return nullptr;
    auto dir = std::make_unique<QTemporaryDir>(m_folder + QStringLiteral("/run-XXXXXX"));
    if (!dir->isValid())
        return nullptr;
    return dir;
}
