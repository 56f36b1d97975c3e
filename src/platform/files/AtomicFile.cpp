#include "AtomicFile.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool AtomicFile::writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

StaticHook<AtomicFile::RenameCalls> AtomicFile::renameCalls{[] {
    return RenameCalls{
        [](int fromDir, const char* from, int toDir, const char* to) {
            return ::renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE);
        },
        [](int fromDir, const char* from, int toDir, const char* to) { return ::linkat(fromDir, from, toDir, to, 0); },
        [](int fromDir, const char* from, int toDir, const char* to) { return ::renameat(fromDir, from, toDir, to); },
    };
}};

namespace {

bool isSameEntry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Renames a folder over an empty folder made for it: see renameNoReplace.
// What another program renames onto the claim meanwhile is never taken the
// place of: a file or a folder with anything in it makes the rename fail by
// itself, and an empty folder holds nothing to lose.
bool renameFolderOverClaim(const AtomicFile::RenameCalls& calls, int fromDir, const QByteArray& from, int toDir,
                           const QByteArray& to)
{
    if (::mkdirat(toDir, to.constData(), 0700) != 0)
        return false;
    struct stat claimed {};
    if (::fstatat(toDir, to.constData(), &claimed, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (calls.rename(fromDir, from.constData(), toDir, to.constData()) == 0)
        return true;
    const int error = errno;
    struct stat now {};
    if (::fstatat(toDir, to.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 && isSameEntry(now, claimed))
        ::unlinkat(toDir, to.constData(), AT_REMOVEDIR);
    errno = error;
    return false;
}

} // namespace

bool AtomicFile::renameNoReplace(int fromDir, const QByteArray& from, int toDir, const QByteArray& to)
{
    const std::shared_ptr<const RenameCalls> calls = renameCalls.current();
    if (calls->renameNoReplace(fromDir, from.constData(), toDir, to.constData()) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    struct stat source {};
    if (::fstatat(fromDir, from.constData(), &source, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    const bool folder = S_ISDIR(source.st_mode);
    if (!folder) {
        if (calls->link(fromDir, from.constData(), toDir, to.constData()) == 0) {
            // The old name goes while it still is the file linked; another
            // file put there meanwhile stays.
            struct stat linked {};
            struct stat now {};
            if (::fstatat(toDir, to.constData(), &linked, AT_SYMLINK_NOFOLLOW) == 0
                && ::fstatat(fromDir, from.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 && isSameEntry(now, linked))
                ::unlinkat(fromDir, from.constData(), 0);
            return true;
        }
        if (errno == EEXIST || errno == ENOENT)
            return false;
        // Without either, a file could only be renamed over whatever holds
        // its new name at that moment: a file another program put there
        // would be lost. It stays where it is.
        struct stat there {};
        if (::fstatat(toDir, to.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
            errno = EEXIST;
            return false;
        }
        errno = EOPNOTSUPP;
        return false;
    }
    return renameFolderOverClaim(*calls, fromDir, from, toDir, to);
}

namespace {

// What keepAside adds to a name: ".corrupt-", the local time as
// yyyyMMdd-HHmmss and, from the second copy of one second, "-1" to "-99".
constexpr int kAsideTries = 100;

QString asideName(const QString& path, const QString& stamp, int n)
{
    return path + QStringLiteral(".corrupt-") + stamp + (n ? u'-' + QString::number(n) : QString());
}

bool isAsideName(const QByteArray& name, const QByteArray& base)
{
    static const QRegularExpression added(QStringLiteral("^\\.corrupt-[0-9]{8}-[0-9]{6}(?:-[1-9][0-9]?)?$"));
    return name.startsWith(base) && added.match(QFile::decodeName(name.mid(base.size()))).hasMatch();
}

} // namespace

QString AtomicFile::keepAside(const QString& path)
{
    const QByteArray from = QFile::encodeName(path);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 0; n < kAsideTries; ++n) {
        const QString aside = asideName(path, stamp, n);
        if (renameNoReplace(AT_FDCWD, from, AT_FDCWD, QFile::encodeName(aside)))
            return aside;
        if (errno != EEXIST)
            return QString();
    }
    return QString();
}

QStringList AtomicFile::removeEarlierAside(const QString& path, const QString& kept,
                                           const QList<QByteArray>& companions)
{
    const QByteArray encoded = QFile::encodeName(path);
    const qsizetype slash = encoded.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : encoded.left(slash);
    const QByteArray prefix = encoded.left(slash + 1); // the folder as the path spells it
    const QByteArray base = encoded.mid(slash + 1);
    const QByteArray keptName = QFile::encodeName(kept).mid(slash + 1);
    if (!isAsideName(keptName, base) || !QFile::encodeName(kept).startsWith(encoded))
        return {};
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return {};
    }
    struct stat folderStat {};
    QList<QByteArray> names;
    if (::fstat(fd, &folderStat) == 0 && folderStat.st_uid == ::geteuid())
        while (const struct dirent* entry = ::readdir(dir))
            names.append(QByteArray(entry->d_name));
    // The copy a name belongs to: itself, or the copy it is a companion of.
    auto copyOf = [&](const QByteArray& name) -> std::optional<QByteArray> {
        if (isAsideName(name, base))
            return name;
        for (const QByteArray& companion : companions)
            if (name.endsWith(companion) && isAsideName(name.chopped(companion.size()), base))
                return name.chopped(companion.size());
        return std::nullopt;
    };
    QStringList removed;
    for (const QByteArray& name : std::as_const(names)) {
        const std::optional<QByteArray> copy = copyOf(name);
        if (!copy || *copy == keptName)
            continue;
        struct stat st {};
        if (::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)
            || st.st_uid != ::geteuid())
            continue;
        if (::unlinkat(fd, name.constData(), 0) == 0 && name == *copy)
            removed.append(QFile::decodeName(prefix + name));
    }
    ::closedir(dir);
    removed.sort();
    return removed;
}

AtomicFile::Outcome AtomicFile::replace(const QByteArray& path, const QByteArray& bytes,
                                        const std::function<QByteArray()>& tempSuffix)
{
    QByteArray temp;
    int fd = -1;
    for (int i = 0; i < 16 && fd < 0; ++i) {
        temp = path + tempSuffix();
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return Outcome::noTemporaryFile;
    struct stat st {};
    if (::stat(path.constData(), &st) == 0)
        ::fchmod(fd, st.st_mode & 07777); // keep the permissions of the file it replaces
    // The contents reach the disk before the rename, the rename after it.
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.constData(), path.constData()) == 0;
    if (!ok) {
        const int error = errno;
        ::unlink(temp.constData());
        errno = error;
        return Outcome::notWritten;
    }
    const qsizetype slash = path.lastIndexOf('/');
    syncFolder(slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash));
    return Outcome::written;
}

bool AtomicFile::syncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}
