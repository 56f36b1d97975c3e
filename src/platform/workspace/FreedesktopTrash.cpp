#include "FreedesktopTrash.h"

#include "platform/files/AtomicFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kInfoSuffix[] = ".trashinfo";
constexpr qsizetype kInfoSuffixBytes = sizeof kInfoSuffix - 1;
// Restore information being written: ".selvane-<16 hex digits>.part" in info/,
// a name no reader of the Trash takes for restore information.
constexpr char kTempPrefix[] = ".selvane-";
constexpr char kTempSuffix[] = ".part";

std::atomic<FreedesktopTrash::StepHook> g_stepHook{nullptr};

void step(FreedesktopTrash::Step s)
{
    if (FreedesktopTrash::StepHook hook = g_stepHook.load())
        hook(s);
}

bool isTempName(const QByteArray& name)
{
    constexpr qsizetype prefix = sizeof kTempPrefix - 1;
    constexpr qsizetype suffix = sizeof kTempSuffix - 1;
    if (name.size() != prefix + 16 + suffix || !name.startsWith(kTempPrefix) || !name.endsWith(kTempSuffix))
        return false;
    for (char c : name.mid(prefix, 16))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// The Trash folders this process has cleaned of stale information.
QMutex g_cleanedMutex;
QSet<QByteArray> g_cleaned;

QString errorText(int error) { return qt_error_string(error); }

FreedesktopTrash::Outcome failure(const QString& error)
{
    FreedesktopTrash::Outcome outcome;
    outcome.error = error;
    return outcome;
}

FreedesktopTrash::Outcome failureFromErrno(int error) { return failure(errorText(error)); }

// Closes a descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Makes a folder (0700) when it is missing; true when a folder is there
// afterwards. With `noLinks`, a symbolic link in its place does not count.
bool ensureFolder(const QByteArray& path, bool noLinks, int* error)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        *error = errno;
        return false;
    }
    struct stat st {};
    if ((noLinks ? ::lstat(path.constData(), &st) : ::stat(path.constData(), &st)) != 0) {
        *error = errno;
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *error = ENOTDIR;
        return false;
    }
    return true;
}

// A folder of the user's own: a real folder (not a link), owned by the user.
bool isOwnFolder(const QByteArray& path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// Opens `name` in the folder `dir` (AT_FDCWD: a path) when it is a folder of
// the user's own, reached without following a link in its place: what is
// written, renamed or removed in a Trash stays in its own folders. -1 (errno
// set) otherwise.
int openOwnFolder(int dir, const QByteArray& name)
{
    const int fd = ::openat(dir, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_uid == ::getuid())
        return fd;
    ::close(fd);
    errno = EPERM;
    return -1;
}

// The "files" and "info" folders of a Trash folder, each open.
struct TrashFolders {
    Fd files{-1};
    Fd info{-1};
    int error = 0;
    explicit TrashFolders(const QByteArray& trash)
    {
        const Fd top(openOwnFolder(AT_FDCWD, trash));
        if (top.fd < 0) {
            error = errno;
            return;
        }
        files.fd = openOwnFolder(top.fd, "files");
        if (files.fd < 0) {
            error = errno;
            return;
        }
        info.fd = openOwnFolder(top.fd, "info");
        if (info.fd < 0)
            error = errno;
    }
    bool ok() const { return error == 0; }
};

// What an interrupted move left in a Trash (see removeStaleInformation).
int removeStale(int files, int info, qint64 minAgeSecs);

// Makes a top-folder Trash candidate and its "files" and "info" folders;
// true when all of them are usable.
bool prepareTopTrash(const QByteArray& trash)
{
    int error = 0;
    if (::mkdir(trash.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    if (!isOwnFolder(trash))
        return false;
    return ensureFolder(trash + "/files", true, &error) && ensureFolder(trash + "/info", true, &error);
}

// The top folder (mount point) of the file system `dev` that holds `folder`:
// the highest folder above it on the same device.
QByteArray topFolderOf(const QByteArray& folder, dev_t dev)
{
    QByteArray top = folder;
    while (top != "/") {
        const qsizetype slash = top.lastIndexOf('/');
        const QByteArray parent = slash <= 0 ? QByteArray("/") : top.left(slash);
        struct stat st {};
        if (::stat(parent.constData(), &st) != 0 || st.st_dev != dev)
            break;
        top = parent;
    }
    return top;
}

// Puts the complete file `temp` in place as `name` (both in `dir`) unless
// something is there already (errno EEXIST). Where the file system offers
// neither a rename that does not replace nor hard links, the name is created
// exclusively and written (the only case where a move cut short can leave a
// partial file).
int claimName(int dir, const QByteArray& temp, const QByteArray& name, const QByteArray& contents)
{
    const std::shared_ptr<const AtomicFile::RenameCalls> calls = AtomicFile::renameCalls.current();
    if (calls->renameNoReplace(dir, temp.constData(), dir, name.constData()) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return -1;
    if (calls->link(dir, temp.constData(), dir, name.constData()) == 0) {
        ::unlinkat(dir, temp.constData(), 0);
        return 0;
    }
    if (errno == EEXIST)
        return -1;
    ::unlinkat(dir, temp.constData(), 0);
    const int fd = ::openat(dir, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    const bool written = AtomicFile::writeAll(fd, contents);
    int error = written ? 0 : errno;
    if (::close(fd) != 0 && written)
        error = errno;
    if (error != 0) {
        ::unlinkat(dir, name.constData(), 0);
        errno = error;
        return -1;
    }
    return 0;
}

// Writes `contents` to a new temporary file in `dir`; its name, or empty
// (errno set).
QByteArray writeTemp(int dir, const QByteArray& contents)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QByteArray name = kTempPrefix
            + QByteArray::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, '0') + kTempSuffix;
        const int fd = ::openat(dir, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return {};
        }
        const bool written = AtomicFile::writeAll(fd, contents);
        int error = written ? 0 : errno;
        if (::close(fd) != 0 && written)
            error = errno;
        if (error != 0) {
            ::unlinkat(dir, name.constData(), 0);
            errno = error;
            return {};
        }
        return name;
    }
    errno = EEXIST;
    return {};
}

// What a move reports for a file that is not the one confirmed.
QString changedSinceShown() { return QStringLiteral("It changed since it was shown."); }

// Whether the entry `st` (not followed) is the file `confirmed` describes;
// its change time only `withChangeTime`.
bool isConfirmed(const struct stat& st, const FileStamp& confirmed, bool withChangeTime)
{
    const bool sameType = confirmed.isSymLink ? S_ISLNK(st.st_mode)
        : confirmed.isRegularFile             ? S_ISREG(st.st_mode)
                                              : confirmed.isDirectory && S_ISDIR(st.st_mode);
    return confirmed.exists && sameType && quint64(st.st_dev) == confirmed.device
        && quint64(st.st_ino) == confirmed.inode && qint64(st.st_size) == confirmed.size
        && qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec == confirmed.modificationNSecs
        && (!withChangeTime
            || qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec == confirmed.statusChangeNSecs);
}

long nameMax(int dirFd)
{
    errno = 0;
    const long max = ::fpathconf(dirFd, _PC_NAME_MAX);
    return max > 0 ? std::min<long>(max, NAME_MAX) : NAME_MAX;
}

} // namespace

QString FreedesktopTrash::homeTrash()
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty())
        return {};
    return dataHome + QStringLiteral("/Trash");
}

bool FreedesktopTrash::makeHomeTrash(QString* error)
{
    const QString trash = homeTrash();
    if (trash.isEmpty()) {
        if (error)
            *error = QStringLiteral("There is no data folder for the Trash.");
        return false;
    }
    const QByteArray encoded = QFile::encodeName(trash);
    // The data folder itself may be missing on a fresh account.
    QByteArray parent;
    int code = 0;
    for (const QByteArray& piece : encoded.split('/')) {
        if (piece.isEmpty())
            continue;
        parent += '/' + piece;
        if (parent == encoded)
            break;
        struct stat st {};
        if (::stat(parent.constData(), &st) == 0)
            continue;
        if (::mkdir(parent.constData(), 0700) != 0 && errno != EEXIST) {
            code = errno;
            break;
        }
    }
    if (code == 0 && ensureFolder(encoded, true, &code) && ensureFolder(encoded + "/files", true, &code)
        && ensureFolder(encoded + "/info", true, &code))
        return true;
    if (error)
        *error = errorText(code);
    return false;
}

QByteArray FreedesktopTrash::candidateName(const QByteArray& name, int attempt, int maxBytes)
{
    QByteArray suffix;
    if (attempt > 0 && attempt < kNumberedNames)
        suffix = '.' + QByteArray::number(attempt + 1);
    else if (attempt >= kNumberedNames)
        suffix = '.' + QByteArray::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, '0');

    if (name.size() + suffix.size() <= maxBytes && suffix.isEmpty())
        return name;

    QByteArray stem = name;
    QByteArray extension;
    const qsizetype dot = name.lastIndexOf('.');
    const qsizetype extensionBytes = name.size() - dot;
    if (dot > 0 && extensionBytes >= 2 && extensionBytes <= kMaxExtensionBytes && extensionBytes <= maxBytes / 2) {
        stem = name.left(dot);
        extension = name.mid(dot);
    }
    const qsizetype room = maxBytes - suffix.size() - extension.size();
    if (room <= 0)
        return {};
    if (stem.size() > room) {
        // Cut before a byte that continues a UTF-8 sequence, never inside one.
        qsizetype cut = room;
        while (cut > 0 && (uchar(stem.at(cut)) & 0xC0) == 0x80)
            --cut;
        if (cut == 0)
            return {};
        stem.truncate(cut);
    }
    return stem + suffix + extension;
}

QByteArray FreedesktopTrash::infoContents(const QByteArray& pathKey, const QDateTime& deletionDate)
{
    return "[Trash Info]\nPath=" + pathKey.toPercentEncoding("/") + "\nDeletionDate="
        + deletionDate.toLocalTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")).toLatin1() + '\n';
}

QString FreedesktopTrash::topDirectoryTrash(const QString& topDir)
{
    QByteArray top = QFile::encodeName(topDir);
    while (top.size() > 1 && top.endsWith('/'))
        top.chop(1);
    const QByteArray base = top == "/" ? QByteArray() : top;
    const QByteArray uid = QByteArray::number(qulonglong(::getuid()));

    // (1) An administrator's $topdir/.Trash: a real folder with the sticky bit,
    // holding one folder per user.
    const QByteArray shared = base + "/.Trash";
    struct stat st {};
    if (::lstat(shared.constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const QByteArray mine = shared + '/' + uid;
        if (prepareTopTrash(mine))
            return QFile::decodeName(mine);
    }
    // (2) The user's own $topdir/.Trash-$uid.
    const QByteArray own = base + "/.Trash-" + uid;
    if (prepareTopTrash(own))
        return QFile::decodeName(own);
    return {};
}

FreedesktopTrash::Outcome FreedesktopTrash::moveInto(const QString& trashDir, const QString& path,
                                                     const QByteArray& pathKey, const FileStamp* confirmed)
{
    const QByteArray trash = QFile::encodeName(trashDir);
    const QByteArray source = QFile::encodeName(path);
    const qsizetype slash = source.lastIndexOf('/');
    const QByteArray name = source.mid(slash + 1);
    if (name.isEmpty() || name == "." || name == "..")
        return failureFromErrno(EINVAL);

    const TrashFolders folders(trash);
    if (!folders.ok())
        return failure(QStringLiteral("The Trash folder %1 is not a folder of yours (%2).")
                           .arg(trashDir, errorText(folders.error)));
    const Fd& files = folders.files;
    const Fd& info = folders.info;
    {
        QMutexLocker cleaned(&g_cleanedMutex);
        if (!g_cleaned.contains(trash)) {
            g_cleaned.insert(trash);
            cleaned.unlock();
            removeStale(files.fd, info.fd, kStaleAgeSecs);
        }
    }

    // "<name>.trashinfo" must fit the info folder's name limit, and "<name>" the
    // files folder's.
    const int maxBytes = int(std::min(nameMax(info.fd) - kInfoSuffixBytes, qsizetype(nameMax(files.fd))));
    const QByteArray contents = infoContents(pathKey, QDateTime::currentDateTime());

    for (int attempt = 0; attempt < kNumberedNames + kRandomNames; ++attempt) {
        const QByteArray candidate = candidateName(name, attempt, maxBytes);
        if (candidate.isEmpty())
            return failureFromErrno(ENAMETOOLONG);
        const QByteArray infoName = candidate + kInfoSuffix;

        // The restore information is written completely first, then put in
        // place under the name, which claims it.
        const QByteArray temp = writeTemp(info.fd, contents);
        if (temp.isEmpty())
            return failureFromErrno(errno);
        step(Step::infoWritten);
        if (claimName(info.fd, temp, infoName, contents) != 0) {
            const int error = errno;
            ::unlinkat(info.fd, temp.constData(), 0);
            if (error == EEXIST)
                continue;
            return failureFromErrno(error);
        }
        step(Step::nameClaimed);

        // A file left in files/ without restore information still holds its name.
        struct stat st {};
        if (::fstatat(files.fd, candidate.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            ::unlinkat(info.fd, infoName.constData(), 0);
            continue;
        }

        if (confirmed) {
            struct stat there {};
            if (::lstat(source.constData(), &there) != 0 || !isConfirmed(there, *confirmed, true)) {
                ::unlinkat(info.fd, infoName.constData(), 0);
                return failure(changedSinceShown());
            }
            step(Step::checked);
        }
        if (AtomicFile::renameNoReplace(AT_FDCWD, source, files.fd, candidate)) {
            if (confirmed)
                step(Step::moved);
            struct stat moved {};
            if (confirmed
                && (::fstatat(files.fd, candidate.constData(), &moved, AT_SYMLINK_NOFOLLOW) != 0
                    || !isConfirmed(moved, *confirmed, false))) {
                // Another file was at the path by the time it was renamed.
                if (AtomicFile::renameNoReplace(files.fd, candidate, AT_FDCWD, source)) {
                    ::unlinkat(info.fd, infoName.constData(), 0);
                    return failure(changedSinceShown() + QStringLiteral(" It was put back."));
                }
                const QString why = errorText(errno);
                struct stat left {};
                if (::fstatat(files.fd, candidate.constData(), &left, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
                    // Taken out of the Trash meanwhile (emptied, or restored
                    // by the file manager): its restore information goes too.
                    ::unlinkat(info.fd, infoName.constData(), 0);
                    return failure(changedSinceShown()
                                   + QStringLiteral(" It was taken out of the Trash before it could be put back, "
                                                    "and is neither at %1 nor in the Trash.")
                                         .arg(QFile::decodeName(source)));
                }
                return failure(changedSinceShown()
                               + QStringLiteral(" It could not be put back (%1) and is in the Trash as %2.")
                                     .arg(why, QFile::decodeName(trash + "/files/" + candidate)));
            }
            Outcome outcome;
            outcome.trashed = true;
            outcome.trashedPath = QFile::decodeName(trash + "/files/" + candidate);
            outcome.infoPath = QFile::decodeName(trash + "/info/" + infoName);
            return outcome;
        }
        const int error = errno;
        ::unlinkat(info.fd, infoName.constData(), 0);
        if (error == EEXIST || error == ENOTEMPTY)
            continue; // taken between the check and the rename
        return failureFromErrno(error);
    }
    return failure(QStringLiteral("The Trash has no free name for this file."));
}

FreedesktopTrash::Outcome FreedesktopTrash::moveToTrash(const QString& path, const FileStamp* confirmed)
{
    QString absolute = QFileInfo(path).absoluteFilePath();
    while (absolute.size() > 1 && absolute.endsWith(QLatin1Char('/')))
        absolute.chop(1);
    const QByteArray source = QFile::encodeName(absolute);
    const QByteArray name = source.mid(source.lastIndexOf('/') + 1);
    if (path.isEmpty() || name.isEmpty() || name == "." || name == "..")
        return failureFromErrno(EINVAL);

    struct stat file {};
    if (::lstat(source.constData(), &file) != 0)
        return failureFromErrno(errno);

    QString error;
    if (!makeHomeTrash(&error))
        return failure(QStringLiteral("The Trash folder is not available: %1").arg(error));
    const QString home = homeTrash();
    const QByteArray homeEncoded = QFile::encodeName(home);
    if (source == homeEncoded || source.startsWith(homeEncoded + '/') || homeEncoded.startsWith(source + '/'))
        return failure(QStringLiteral("The Trash cannot be moved to the Trash."));

    struct stat homeFiles {};
    if (::stat((homeEncoded + "/files").constData(), &homeFiles) != 0)
        return failureFromErrno(errno);
    if (homeFiles.st_dev == file.st_dev)
        return moveInto(home, absolute, source, confirmed);

    // Another file system: the Trash of its top folder, with the path relative
    // to that folder. The parent folder is resolved so the relative path holds.
    const qsizetype slash = source.lastIndexOf('/');
    const QByteArray parent = slash <= 0 ? QByteArray("/") : source.left(slash);
    char* resolved = ::realpath(parent.constData(), nullptr);
    if (!resolved)
        return failureFromErrno(errno);
    const QByteArray folder(resolved);
    std::free(resolved);
    struct stat folderStat {};
    if (::stat(folder.constData(), &folderStat) != 0)
        return failureFromErrno(errno);
    if (folderStat.st_dev != file.st_dev)
        return failure(QStringLiteral("A mounted volume cannot be moved to the Trash."));
    const QByteArray top = topFolderOf(folder, file.st_dev);
    const QString trash = topDirectoryTrash(QFile::decodeName(top));
    if (trash.isEmpty())
        return failure(QStringLiteral("The volume of this file has no Trash folder that can be used."));
    const QByteArray full = (folder == "/" ? QByteArray() : folder) + '/' + name;
    const QByteArray trashEncoded = QFile::encodeName(trash);
    if (full == trashEncoded || full.startsWith(trashEncoded + '/') || trashEncoded.startsWith(full + '/'))
        return failure(QStringLiteral("The Trash cannot be moved to the Trash."));
    const QByteArray relative = top == "/" ? full.mid(1) : full.mid(top.size() + 1);
    return moveInto(trash, QFile::decodeName(full), relative, confirmed);
}

int FreedesktopTrash::removeStaleInformation(const QString& trashDir, qint64 minAgeSecs)
{
    const TrashFolders folders(QFile::encodeName(trashDir));
    return folders.ok() ? removeStale(folders.files.fd, folders.info.fd, minAgeSecs) : 0;
}

namespace {

int removeStale(int files, int info, qint64 minAgeSecs)
{
    const int listing = ::dup(info);
    if (listing < 0)
        return 0;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return 0;
    }
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        const bool temp = isTempName(name);
        const bool restore = name.size() > kInfoSuffixBytes && name.endsWith(kInfoSuffix);
        if (!temp && !restore)
            continue;
        struct stat st {};
        if (::fstatat(info, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)
            || now - qint64(st.st_mtime) < minAgeSecs)
            continue;
        if (restore) {
            const QByteArray trashed = name.left(name.size() - kInfoSuffixBytes);
            struct stat there {};
            if (::fstatat(files, trashed.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
                continue;
        }
        if (::unlinkat(info, name.constData(), 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

} // namespace

void FreedesktopTrash::setStepHook(StepHook hook) { g_stepHook.store(hook); }
