/*
 * Turns statx results into FileFacts and checks whether file names are valid UTF-8. The three
 * readers differ in how they name the file (folder descriptor plus name, path, or open
 * descriptor), but all ask for the same fields and pass the result to fromStatx. That function
 * consults the returned mask for kind, size and times, because a file system may leave requested
 * fields out.
 */
#include "FileFacts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

constexpr unsigned kStatxMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_BLOCKS | STATX_MTIME | STATX_ATIME
    | STATX_BTIME | STATX_CTIME | STATX_INO;

std::optional<qint64> msecs(const struct statx_timestamp& ts)
{
    qint64 ms = 0;
    // Seconds are signed and nanoseconds count forward, so times before 1970 work: -1 s with
    // 500000000 ns becomes -1000 + 500 = -500 ms. A time too large for 64 bits gives nothing
    // instead of wrapping round.
    if (__builtin_mul_overflow(qint64(ts.tv_sec), qint64(1000), &ms)
        || __builtin_add_overflow(ms, qint64(ts.tv_nsec) / 1000000, &ms))
        return std::nullopt;
    return ms;
}

// A birth or status-change time of zero is what a file system (or a copy)
// that keeps none reports: no file arrived at the very start of 1970.
std::optional<qint64> reportedTime(const struct statx& st, unsigned field, const struct statx_timestamp& ts)
{
    if (!(st.stx_mask & field) || (ts.tv_sec == 0 && ts.tv_nsec == 0))
        return std::nullopt;
    return msecs(ts);
}

} // namespace

FileFacts FileFacts::fromStatx(const struct statx& st, QByteArrayView name)
{
    FileFacts f;
    f.name = name;
    // The kind is settled first because the size below is taken for regular files only.
    if (st.stx_mask & STATX_TYPE) {
        if (S_ISREG(st.stx_mode))
            f.kind = FileFacts::Kind::regular;
        else if (S_ISDIR(st.stx_mode))
            f.kind = FileFacts::Kind::folder;
        else if (S_ISLNK(st.stx_mode))
            f.kind = FileFacts::Kind::symlink;
    }
    // Folders and other non-regular entries report no size of their own.
    if (f.isRegular() && (st.stx_mask & STATX_SIZE))
        f.size = qint64(st.stx_size);
    else if (f.isRegular() && (st.stx_mask & STATX_BLOCKS))
        f.size = qint64(st.stx_blocks) * 512;
    f.created = reportedTime(st, STATX_BTIME, st.stx_btime);
    if (st.stx_mask & STATX_MTIME) {
        f.modified = msecs(st.stx_mtime);
        // Nanoseconds overflow 64 bits far sooner than milliseconds, in the year 2262. A file
        // dated 2300 therefore has a modified time but leaves modifiedNs untouched.
        qint64 ns = 0;
        if (!__builtin_mul_overflow(qint64(st.stx_mtime.tv_sec), qint64(1000000000), &ns)
            && !__builtin_add_overflow(ns, qint64(st.stx_mtime.tv_nsec), &ns))
            f.modifiedNs = ns;
    }
    if (st.stx_mask & STATX_ATIME)
        f.accessed = msecs(st.stx_atime);
    // When the file arrived in its folder: its birth time, else the last change
    // of its inode (a move into the folder sets it).
    f.added = f.created ? f.created : reportedTime(st, STATX_CTIME, st.stx_ctime);
    f.inode = st.stx_ino;
    f.device = makedev(st.stx_dev_major, st.stx_dev_minor);
    return f;
}

namespace {

int statxFlags(int flags)
{
    int at = (flags & FileFacts::followLinks) ? 0 : AT_SYMLINK_NOFOLLOW;
    if (flags & FileFacts::noAutomount)
        at |= AT_NO_AUTOMOUNT;
    // AT_STATX_DONT_SYNC accepts attributes already cached, which spares a round trip on network
    // file systems but may be out of date.
    at |= (flags & FileFacts::cached) ? AT_STATX_DONT_SYNC : AT_STATX_SYNC_AS_STAT;
    return at;
}

// Ignores trailing slashes but keeps a lone one: "/a/b//" gives "b", "b/" gives "b" and "/" gives
// "/". The result points into the path passed in, so it lives no longer than that.
QByteArrayView nameInPath(const char* path)
{
    const QByteArrayView p(path);
    qsizetype end = p.size();
    while (end > 1 && p[end - 1] == '/')
        --end;
    const qsizetype slash = p.first(end).lastIndexOf('/');
    return slash >= 0 && end > 1 ? p.sliced(slash + 1, end - slash - 1) : p.first(end);
}

} // namespace

// The system call reads the name as a C string and ignores the view's length, so the bytes must be
// followed by a NUL.
std::optional<FileFacts> FileFacts::readAt(int folderFd, QByteArrayView name, int flags)
{
    struct statx st {};
    if (::statx(folderFd, name.data(), statxFlags(flags), kStatxMask, &st) != 0)
        return std::nullopt;
    return FileFacts::fromStatx(st, name);
}

std::optional<FileFacts> FileFacts::read(const QByteArray& encodedPath, int flags)
{
    // A NUL byte ends the path at the system call: such a path names no file.
    if (encodedPath.isEmpty() || encodedPath.contains('\0'))
        return std::nullopt;
    struct statx st {};
    if (::statx(AT_FDCWD, encodedPath.constData(), statxFlags(flags), kStatxMask, &st) != 0)
        return std::nullopt;
    return FileFacts::fromStatx(st, nameInPath(encodedPath.constData()));
}

std::optional<FileFacts> FileFacts::readOpen(int fd)
{
    // AT_EMPTY_PATH asks about the descriptor itself, so the facts are right even if the file was
    // renamed since it was opened; the result carries no name.
    struct statx st {};
    if (::statx(fd, "", AT_EMPTY_PATH, kStatxMask, &st) != 0)
        return std::nullopt;
    return FileFacts::fromStatx(st, {});
}

bool FileNames::isValidUtf8(QByteArrayView name)
{
    const auto* s = reinterpret_cast<const unsigned char*>(name.data());
    const size_t n = size_t(name.size());
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        unsigned cp;
        // Lead bytes C0 and C1 could only begin overlong forms, and those from F5 up would pass
        // U+10FFFF, so neither is accepted. The mask keeps the lead byte's payload bits.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n)
            return false;
        for (size_t k = 1; k < len; ++k) {
            const unsigned char cc = s[i + k];
            if ((cc & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the
            // euro sign.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Catches what the byte ranges let through: overlong forms (E0 80 80), surrogates (ED A0
        // 80 is U+D800) and values past the end of Unicode (F4 90 80 80 is 0x110000).
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)))
            || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += len;
    }
    return true;
}
