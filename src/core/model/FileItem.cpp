/*
 * Builds file records and derives from them what the library shows and sorts by. fromDisk
 * standardizes a path, reads the file's facts and hands both to fromFacts, which settles the type,
 * the screen-capture flag, the categories and the shown name in that order, as later steps use
 * earlier results. fromPath fills a bare record from the text of the path, so its categories rest
 * on the extension.
 */
#include "FileItem.h"

#include "platform/contenttypes/DesktopEntry.h"
#include "platform/metadata/ScreenCaptureRule.h"

#include <QDir>
#include <QFile>

namespace {
std::optional<QDateTime> toDate(const std::optional<qint64>& ms)
{
    // An unknown time stays empty instead of turning into 1970.
    if (!ms)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC);
}
} // namespace

QString FileItem::extensionOf(QStringView nameOrPath)
{
    // The name is cut out first, so that the dot of a folder, as in "v1.2/readme", is not taken
    // for the start of an extension.
    const qsizetype slash = nameOrPath.lastIndexOf(u'/');
    const QStringView name = slash >= 0 ? nameOrPath.mid(slash + 1) : nameOrPath;
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot that opens or ends the name makes no extension: ".profile" and "notes." both give "".
    // "a.tar.gz" gives "gz", the part after the last dot.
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
    // An identifier that yields no type falls through to the extension, just like a missing one.
    if (contentType) {
        if (auto t = ContentType::fromIdentifier(*contentType))
            return t;
    }
    return ContentType::fromExtension(pathExtension().toLower(), ContentType::data());
}

bool FileItem::isFolder() const
{
    const std::optional<ContentType> type = utType();
    return type && type->conformsTo(ContentType::folder());
}

QString FileItem::kindDescription() const
{
    if (auto t = utType()) {
        const QString d = t->localizedDescription();
        if (!d.isEmpty())
            return d;
    }
    // With no description from the type, "data.xyz" reads "XYZ File".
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
    // cleanPath leaves a relative path relative, so it is anchored to the current directory first.
    if (!QDir::isAbsolutePath(p))
        p = QDir::currentPath() + QLatin1Char('/') + p;
    p = QDir::cleanPath(p);
    // cleanPath keeps ".." that climbs above the root; the root's parent is the root.
    while (p == QLatin1String("/..") || p.startsWith(QLatin1String("/../")))
        p.remove(0, 3);
    // "/.." loses its three characters above and is empty here, which means the root; "/../etc"
    // has become "/etc".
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
    QString clean = standardizedPath(path);
    // The facts' name views these bytes: they must outlive the facts.
    const QByteArray encoded = QFile::encodeName(clean);
    const std::optional<FileFacts> facts = FileFacts::read(encoded, FileFacts::followLinks);
    if (!facts)
        return std::nullopt;
    const qsizetype slash = clean.lastIndexOf('/');
    QString name = slash >= 0 ? clean.mid(slash + 1) : clean;
    bool inCaptureFolder = false;
    // The folder's name lies between the last two slashes: in "/home/Shots/x.png" they stand at 5
    // and 11, which gives the five characters "Shots". A file directly under the root has its
    // slash at 0 and no named folder, so the flag stays false.
    if (slash > 0) {
        const qsizetype before = clean.lastIndexOf('/', slash - 1);
        inCaptureFolder =
            ScreenCaptureRule::isCaptureFolderName(QStringView(clean).sliced(before + 1, slash - before - 1).toUtf8());
    }
    // `clean` and `name` are moved from and must not be read after this call.
    return fromFacts(*facts, std::move(clean), std::move(name), inCaptureFolder);
}

FileItem FileItem::fromFacts(const FileFacts& facts, QString path, QString name, bool inCaptureFolder)
{
    FileItem item;
    item.path = std::move(path);
    item.name = std::move(name);

    const std::optional<ContentType> type = ContentType::forFileName(item.name, facts.isFolder());
    if (type)
        item.contentType = type->identifier();
    item.isScreenCapture = ScreenCaptureRule::isScreenCapture(
        facts.name, !facts.isFolder() && type && type->conformsTo(ContentType::image()), inCaptureFolder);

    item.size = facts.size;
    item.created = toDate(facts.created);
    item.modified = toDate(facts.modified);
    item.lastOpened = toDate(facts.accessed);
    item.dateAdded = toDate(facts.added);

    item.categories = FileCategory::classify(item.path, item.contentType, item.isScreenCapture);
    // Comes last because it may replace the file name: the type had to be found from the name on
    // disk, and a desktop entry's own Name need not carry an extension.
    item.name = displayName(item.path, item.name, item.contentType, item.modified);
    return item;
}

QString FileItem::displayName(const QString& path, const QString& fileName, const std::optional<QString>& contentType,
                              const std::optional<QDateTime>& modified)
{
    static const QString desktopEntry = QStringLiteral("org.freedesktop.desktop-entry");
    // An empty optional differs from every value, so a file without a type keeps its file name.
    if (contentType != desktopEntry)
        return fileName;
    return DesktopEntry::displayName(path, modified ? modified->toMSecsSinceEpoch() : 0);
}

// Other fields, such as lastOpened or categories, may differ between equal records. Equal records
// share a path, and so the hash, which uses the path alone.
bool FileItem::operator==(const FileItem& o) const { return path == o.path && version() == o.version(); }
