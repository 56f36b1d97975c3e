#include "PrivateFolder.h"

#include "platform/files/OutsideFile.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef STATX_MNT_ID
#define STATX_MNT_ID 0x1000U
#endif

namespace {

// Folders nested deeper than this in a folder being removed are left in place.
constexpr int deepestRemoved = 64;

// The mount table is at most a few hundred kilobytes, even on a host of
// many containers; a longer one is not read, and mounts are not told by it.
constexpr qint64 kMountTableCap = 16 * 1024 * 1024;

// The mount the open file `fd` is reached through: a folder mounted in
// another's place (a bind mount included) has its own, on the same file system
// too. Nothing when the system does not say.
std::optional<quint64> mountOf(int fd)
{
    struct statx seen {};
    if (FolderRemoval::statxCall(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &seen) != 0
        || !(seen.stx_mask & STATX_MNT_ID))
        return std::nullopt;
    return quint64(seen.stx_mnt_id);
}

// The path the kernel gives the open file `fd`; empty when it has none that
// names it (a folder removed meanwhile, one outside the process's root).
QByteArray pathOf(int fd)
{
    char path[PATH_MAX] = {};
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(link.constData(), path, sizeof path - 1);
    const QByteArray named(path, n > 0 ? qsizetype(n) : 0);
    return named.startsWith('/') && !named.endsWith(" (deleted)") ? named : QByteArray();
}

enum class Mount { same, other, unknown };

// Without mount ids: the open folder `fd`, an entry of the open folder
// `parentFd`, is on its mount when it is on its device and no mount of the
// mount table is at its path.
Mount mountByTable(int parentFd, int fd)
{
    struct stat parent {};
    struct stat own {};
    if (::fstat(parentFd, &parent) != 0 || ::fstat(fd, &own) != 0)
        return Mount::unknown;
    if (parent.st_dev != own.st_dev)
        return Mount::other;
    const QByteArray path = pathOf(fd);
    if (path.isEmpty())
        return Mount::unknown;
    const OutsideFile::Result table = OutsideFile::read(QByteArrayLiteral("/proc/self/mountinfo"), kMountTableCap);
    if (!table.ok() || table.bytes.isEmpty())
        return Mount::unknown;
    return FolderRemoval::isMountPoint(table.bytes, path) ? Mount::other : Mount::same;
}

// Whether the open folder `fd` is on the mount of the open folder `parentFd`.
// One whose mount is not known is taken for another's. A folder not on it is
// left alone, and the log says so with its path.
bool isOnMountOf(int parentFd, int fd)
{
    const std::optional<quint64> parentId = mountOf(parentFd);
    const std::optional<quint64> ownId = mountOf(fd);
    const Mount mount =
        parentId && ownId ? (*parentId == *ownId ? Mount::same : Mount::other) : mountByTable(parentFd, fd);
    if (mount == Mount::same)
        return true;
    const QByteArray path = pathOf(fd);
    qWarning("selvane: %s is left in place: %s", path.isEmpty() ? "a folder being removed" : path.constData(),
             mount == Mount::other ? "another file system or folder is mounted there" : "its mount cannot be told");
    return false;
}

bool removeAt(int parentFd, const char* name, int depth);

// Empties the open folder `fd`, going into its folders by descriptor.
bool removeContents(int fd, int depth)
{
    bool removed = true;
    for (const std::string& name : FolderRemoval::entriesOf(fd))
        removed = removeAt(fd, name.c_str(), depth + 1) && removed;
    return removed;
}

bool removeAt(int parentFd, const char* name, int depth)
{
    struct stat seen {};
    if (::fstatat(parentFd, name, &seen, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(seen.st_mode))
        return ::unlinkat(parentFd, name, 0) == 0 || errno == ENOENT;
    struct stat parent {};
    if (depth > deepestRemoved || ::fstat(parentFd, &parent) != 0 || parent.st_dev != seen.st_dev)
        return false;
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat opened {};
    const bool same = ::fstat(fd, &opened) == 0 && opened.st_dev == seen.st_dev && opened.st_ino == seen.st_ino;
    const bool emptied = same && isOnMountOf(parentFd, fd) && removeContents(fd, depth);
    ::close(fd);
    // Removes an empty folder only; a link put in its place meanwhile stays.
    return emptied && ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0;
}

QByteArray randomName(const QByteArray& prefix)
{
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray name = prefix;
    for (int i = 0; i < 6; ++i)
        name += letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)];
    return name;
}

} // namespace

StaticHook<FolderRemoval::StatxCall> FolderRemoval::statxCall{[]() -> StatxCall { return &::statx; }};

bool FolderRemoval::isMountPoint(const QByteArray& mountTable, const QByteArray& path)
{
    // Each line: mount id, parent id, major:minor, root, mount point, ...;
    // a space, tab, newline or backslash in a path is written as \ooo.
    for (const QByteArray& line : mountTable.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5)
            continue;
        const QByteArray& written = fields.at(4);
        QByteArray point;
        point.reserve(written.size());
        for (qsizetype i = 0; i < written.size(); ++i) {
            bool octal = false;
            const int code = written.at(i) == '\\' ? written.mid(i + 1, 3).toInt(&octal, 8) : 0;
            if (octal && i + 3 < written.size() && code < 256) {
                point += char(code);
                i += 3;
            } else {
                point += written.at(i);
            }
        }
        if (point == path)
            return true;
    }
    return false;
}

std::vector<std::string> FolderRemoval::entriesOf(int fd)
{
    std::vector<std::string> names;
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return names;
    DIR* dir = ::fdopendir(own);
    if (!dir) {
        ::close(own);
        return names;
    }
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return names;
}

bool FolderRemoval::removeAt(int parentFd, const char* name) { return ::removeAt(parentFd, name, 0); }

bool FolderRemoval::removeOpenFolder(int parentFd, const QByteArray& name, int fd)
{
    if (!isOnMountOf(parentFd, fd))
        return false;
    removeContents(fd, 0);
    struct stat own {};
    struct stat there {};
    if (::fstat(fd, &own) != 0 || ::fstatat(parentFd, name.constData(), &there, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (S_ISLNK(there.st_mode))
        return ::unlinkat(parentFd, name.constData(), 0) == 0;
    return there.st_dev == own.st_dev && there.st_ino == own.st_ino
        && ::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) == 0;
}

PrivateFolder::PrivateFolder(const QString& parent, const QByteArray& prefix)
    : m_parentFd(::open(QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    make(parent, prefix);
}

PrivateFolder::PrivateFolder(int parentFd, const QString& parentPath, const QByteArray& prefix)
    : m_parentFd(::fcntl(parentFd, F_DUPFD_CLOEXEC, 0))
{
    make(parentPath, prefix);
}

void PrivateFolder::make(const QString& parentPath, const QByteArray& prefix)
{
    if (m_parentFd < 0)
        return;
    for (int attempt = 0; attempt < 100; ++attempt) {
        m_name = randomName(prefix);
        if (::mkdirat(m_parentFd, m_name.constData(), 0700) == 0)
            break;
        m_name.clear();
        if (errno != EEXIST)
            return;
    }
    if (m_name.isEmpty())
        return;
    m_fd = ::openat(m_parentFd, m_name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_fd < 0) {
        // Removes an empty folder only, never through a link.
        ::unlinkat(m_parentFd, m_name.constData(), AT_REMOVEDIR);
        return;
    }
    struct stat st {};
    // Closed to others whatever the umask left.
    if (::fstat(m_fd, &st) != 0 || st.st_uid != ::geteuid() || ::fchmod(m_fd, 0700) != 0) {
        remove();
        return;
    }
    m_path = parentPath + u'/' + QFile::decodeName(m_name);
}

void PrivateFolder::remove()
{
    if (m_fd >= 0) {
        FolderRemoval::removeOpenFolder(m_parentFd, m_name, m_fd);
        ::close(m_fd);
        m_fd = -1;
    }
    m_path.clear();
}

PrivateFolder::~PrivateFolder()
{
    remove();
    if (m_parentFd >= 0)
        ::close(m_parentFd);
}
