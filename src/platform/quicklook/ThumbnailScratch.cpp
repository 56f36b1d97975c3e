#include "ThumbnailScratch.h"

#include "platform/logging/Fallback.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the mark's first line says: a folder without it was not made here.
constexpr char markHeading[] = "selvane thumbnail scratch\n";

enum class Make { no, folder, withParents };

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Opens `path` as a folder of the user's that no one else may use: a real
// folder (a link is refused, never followed), owned by this user, at mode
// 0700. Made at that mode when missing and `make` says so. -1 with the
// reason otherwise.
int openPrivateFolder(const QString& path, Make make, QString* whyNot)
{
    const QByteArray encoded = QFile::encodeName(path);
    bool made = false;
    if (make != Make::no) {
        if (make == Make::withParents)
            QDir().mkpath(QFileInfo(path).absolutePath());
        if (::mkdir(encoded.constData(), 0700) == 0) {
            made = true;
        } else if (errno != EEXIST) {
            *whyNot = QStringLiteral("it cannot be made: %1").arg(systemError(errno));
            return -1;
        }
    }
    const int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat seen {};
        const bool link = ::lstat(encoded.constData(), &seen) == 0 && S_ISLNK(seen.st_mode);
        *whyNot = link                           ? QStringLiteral("it is a link")
            : error == ENOTDIR || error == ELOOP ? QStringLiteral("it is not a folder")
                                                 : systemError(error);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        *whyNot = QStringLiteral("it is not a folder");
    } else if (st.st_uid != ::geteuid()) {
        *whyNot = QStringLiteral("it belongs to another user");
    } else if ((st.st_mode & 07777) != 0700 && !(made && ::fchmod(fd, 0700) == 0)) {
        // One this process made has the mode the umask left: closed now.
        *whyNot = QStringLiteral("other users may use it (mode %1)").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    } else {
        return fd;
    }
    ::close(fd);
    return -1;
}

// Whether the open folder `fd` holds the mark a process puts in its folder.
bool isMarked(int fd)
{
    const int mark = ::openat(fd, ThumbnailScratch::markName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (mark < 0)
        return false;
    struct stat st {};
    char head[sizeof markHeading - 1] = {};
    const bool marked = ::fstat(mark, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
        && ::read(mark, head, sizeof head) == ssize_t(sizeof head) && std::memcmp(head, markHeading, sizeof head) == 0;
    ::close(mark);
    return marked;
}

QByteArray firstLineOf(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return n > 0 ? QByteArray(buffer, int(n)).split('\n').value(0) : QByteArray();
}

// Who made the folder, for whoever looks into it: the boot, the process id (in
// the namespace of the process) and its start time in clock ticks since boot.
QByteArray identity()
{
    const QByteArray stat = firstLineOf("/proc/self/stat");
    // The fields after the command's closing parenthesis; the start time is
    // the 20th of them.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return QByteArray(markHeading) + "boot " + firstLineOf("/proc/sys/kernel/random/boot_id") + "\npid "
        + QByteArray::number(::getpid()) + "\nstarted " + fields.value(19) + '\n';
}

// Removes the marked folders in the open base that no process holds.
int removeLeftoversIn(int baseFd)
{
    int removed = 0;
    for (const std::string& name : FolderRemoval::entriesOf(baseFd)) {
        const int fd = ::openat(baseFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // The lock is taken before the mark is written: a marked folder that
        // no one holds is a dead run's.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && isMarked(fd)
            && FolderRemoval::removeOpenFolder(baseFd, QByteArray::fromStdString(name), fd))
            ++removed;
        ::close(fd);
    }
    return removed;
}

} // namespace

QString ThumbnailScratch::defaultBase()
{
    // Where the runtime folder is missing, making the base fails and the
    // fallback says so.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return QDir::isAbsolutePath(runtime) ? runtime + QStringLiteral("/selvane-thumbnails") : QString();
}

QString ThumbnailScratch::fallbackBase()
{
    QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        cache = QDir::homePath() + QStringLiteral("/.cache");
    return cache + QStringLiteral("/Selvane/ThumbnailScratch");
}

int ThumbnailScratch::removeLeftovers(const QString& base)
{
    QString whyNot;
    const int fd = openPrivateFolder(base, Make::no, &whyNot);
    if (fd < 0)
        return 0;
    const int removed = removeLeftoversIn(fd);
    ::close(fd);
    return removed;
}

ThumbnailScratch::ThumbnailScratch(const QString& base, const QString& fallback)
{
    QString whyNot = QStringLiteral("there is no runtime folder");
    if (!base.isEmpty() && makeIn(base, false, &whyNot))
        return;
    const QString shownBase = base.isEmpty() ? QStringLiteral("$XDG_RUNTIME_DIR/selvane-thumbnails") : base;
    QString fallbackWhyNot;
    if (fallback.isEmpty()) {
        qCWarning(lcFallback,
                  "selvane: no scratch folder for thumbnailers (%s: %s); files only they can picture show icons",
                  qPrintable(shownBase), qPrintable(whyNot));
    } else if (makeIn(fallback, true, &fallbackWhyNot)) {
        qCWarning(lcFallback, "selvane: thumbnailers write in %s: %s is not a private folder of this user (%s)",
                  qPrintable(fallback), qPrintable(shownBase), qPrintable(whyNot));
    } else {
        qCWarning(
            lcFallback,
            "selvane: no scratch folder for thumbnailers (%s: %s; %s: %s); files only they can picture show icons",
            qPrintable(shownBase), qPrintable(whyNot), qPrintable(fallback), qPrintable(fallbackWhyNot));
    }
}

bool ThumbnailScratch::makeIn(const QString& base, bool withParents, QString* whyNot)
{
    const int baseFd = openPrivateFolder(base, withParents ? Make::withParents : Make::folder, whyNot);
    if (baseFd < 0)
        return false;
    removeLeftoversIn(baseFd);
    auto own = std::make_unique<PrivateFolder>(baseFd, base, QByteArray::number(::getpid()) + '-');
    // Another process starting meanwhile may hold it for a moment, to see
    // that it has no mark yet.
    bool made = own->isValid() && ::flock(own->fd(), LOCK_EX) == 0;
    if (made) {
        // Written once the folder is held: see removeLeftoversIn.
        const QByteArray mark = identity();
        const int markFd =
            ::openat(own->fd(), markName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        made = markFd >= 0 && ::write(markFd, mark.constData(), size_t(mark.size())) == ssize_t(mark.size());
        if (markFd >= 0)
            made = ::close(markFd) == 0 && made;
    }
    if (!made) {
        *whyNot = QStringLiteral("no folder can be made in it: %1").arg(systemError(errno));
        own.reset();
        ::close(baseFd);
        return false;
    }
    m_baseFd = baseFd;
    m_own = std::move(own);
    m_folder = m_own->path();
    return true;
}

ThumbnailScratch::~ThumbnailScratch()
{
    m_own.reset();
    if (m_baseFd >= 0)
        ::close(m_baseFd);
}

ThumbnailScratch& ThumbnailScratch::shared()
{
    static ThumbnailScratch scratch;
    return scratch;
}

std::unique_ptr<ThumbnailScratch::RunFolder> ThumbnailScratch::runFolder() const
{
    if (!isValid())
        return nullptr;
    auto run = std::make_unique<RunFolder>(m_own->fd(), m_folder, "run-");
    if (!run->isValid())
        return nullptr;
    return run;
}
