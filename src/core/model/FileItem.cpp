#include "FileItem.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

namespace {
std::optional<QDateTime> toDate(const struct statx_timestamp& ts)
{
    // Some file systems (tmpfs) keep any 64-bit time stamp; one that no date
    // can hold counts as not reported.
    qint64 ms = 0;
    if (__builtin_mul_overflow(qint64(ts.tv_sec), qint64(1000), &ms)
        || __builtin_add_overflow(ms, qint64(ts.tv_nsec) / 1000000, &ms))
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}
} // namespace

QString FileItem::extensionOf(QStringView nameOrPath)
{
    const qsizetype slash = nameOrPath.lastIndexOf(u'/');
    const QStringView name = slash >= 0 ? nameOrPath.mid(slash + 1) : nameOrPath;
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || dot + 1 >= name.size())
        return {};
    return name.mid(dot + 1).toString();
}

QString FileItem::pathExtension() const { return extensionOf(path); }

const QDateTime& FileItem::distantPast()
{
    static const QDateTime d(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    return d;
}

QDateTime FileItem::effectiveDate() const
{
    if (dateAdded)
        return *dateAdded;
    if (modified)
        return *modified;
    if (created)
        return *created;
    return distantPast();
}

std::optional<ContentType> FileItem::utType() const
{
    if (contentType) {
        if (auto t = ContentType::fromIdentifier(*contentType))
            return t;
    }
    return ContentType::fromExtension(pathExtension().toLower(), ContentType::data());
}

QString FileItem::kindDescription() const
{
    if (auto t = utType()) {
        const QString d = t->localizedDescription();
        if (!d.isEmpty())
            return d;
    }
    const QString ext = pathExtension();
    if (!ext.isEmpty())
        return ext.toUpper() + QStringLiteral(" File");
    return QStringLiteral("File");
}

QString FileItem::standardizedPath(const QString& path)
{
    if (path.isEmpty())
        return path;
    QString p = path;
    if (!QDir::isAbsolutePath(p))
        p = QDir::currentPath() + QLatin1Char('/') + p;
    p = QDir::cleanPath(p);
    // cleanPath keeps ".." that climbs above the root; the root's parent is the root.
    while (p == QLatin1String("/..") || p.startsWith(QLatin1String("/../")))
        p.remove(0, 3);
    return p.isEmpty() ? QStringLiteral("/") : p;
}

FileItem FileItem::fromPath(const QString& path)
{
    FileItem item;
    item.path = standardizedPath(path);
    const qsizetype slash = item.path.lastIndexOf('/');
    item.name = slash >= 0 ? item.path.mid(slash + 1) : item.path;
    item.categories = FileCategory::classify(item.path, std::nullopt, false);
    return item;
}

std::optional<FileItem> FileItem::fromDisk(const QString& path)
{
    // A NUL character ends the name at the system call: such a path names no file.
    if (path.isEmpty() || path.contains(QChar(0)))
        return std::nullopt;
    const QString std = standardizedPath(path);
    const QByteArray encoded = QFile::encodeName(std);
    const qsizetype slash = std.lastIndexOf('/');
    return fromDiskAt(AT_FDCWD, encoded.constData(), std, slash >= 0 ? std.mid(slash + 1) : std);
}

std::optional<FileItem> FileItem::fromDiskAt(int dirFd, const char* entryName, QString path, QString name)
{
    struct statx st {};
    const unsigned mask = STATX_TYPE | STATX_SIZE | STATX_BLOCKS | STATX_MTIME | STATX_ATIME | STATX_BTIME | STATX_CTIME;
    if (::statx(dirFd, entryName, AT_STATX_SYNC_AS_STAT, mask, &st) != 0)
        return std::nullopt;

    FileItem item;
    item.path = std::move(path);
    item.name = std::move(name);

    const bool isDir = (st.stx_mask & STATX_TYPE) && S_ISDIR(st.stx_mode);
    const bool isRegular = (st.stx_mask & STATX_TYPE) && S_ISREG(st.stx_mode);
    if (auto t = ContentType::forFileName(item.name, isDir))
        item.contentType = t->identifier();

    item.isScreenCapture = FileCategory::looksLikeScreenshot(item.name) && item.contentType
        && ContentType::fromIdentifier(*item.contentType)->conformsTo(ContentType::image());

    // Folders and other non-regular entries report no size of their own.
    if (isRegular && (st.stx_mask & STATX_SIZE))
        item.size = qint64(st.stx_size);
    else if (isRegular && (st.stx_mask & STATX_BLOCKS))
        item.size = qint64(st.stx_blocks) * 512;

    if (st.stx_mask & STATX_BTIME)
        item.created = toDate(st.stx_btime);
    if (st.stx_mask & STATX_MTIME)
        item.modified = toDate(st.stx_mtime);
    if (st.stx_mask & STATX_ATIME)
        item.lastOpened = toDate(st.stx_atime);
    // When the file arrived in its folder: its birth time, else the last change
    // of its inode (a move into the folder sets it).
    if (st.stx_mask & STATX_BTIME)
        item.dateAdded = toDate(st.stx_btime);
    else if (st.stx_mask & STATX_CTIME)
        item.dateAdded = toDate(st.stx_ctime);

    item.categories = FileCategory::classify(item.path, item.contentType, item.isScreenCapture);
    return item;
}

bool FileItem::operator==(const FileItem& o) const
{
    return path == o.path && size == o.size && modified == o.modified && name == o.name;
}
