/*
 * Finds a ready-made picture of a file in the desktop's shared thumbnail folders. The lookup
 * spells the file's path as a URI, hashes that into an entry name and tries it in each folder of
 * sufficient size, smallest first. An entry counts only when the texts inside its PNG agree with
 * the URI and the caller's stamp, and the first one that also decodes is returned. The existence
 * check walks the same folders and names without opening an entry, so its yes does not promise
 * that the lookup will succeed.
 */
#include "FreedesktopThumbnailCache.h"

#include "platform/files/OutsideFile.h"

#include "platform/quicklook/FileStamp.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QUrl>
#include <QtEndian>

namespace {
struct SizeFolder {
    const char* name;
    int side;
};
// Ascending order matters: the searches stop at the first match, so a minimum of 200 skips
// "normal" and tries "large" before the bigger ones. A minimum above 1024 matches no folder.
constexpr SizeFolder kFolders[] = {{"normal", 128}, {"large", 256}, {"x-large", 512}, {"xx-large", 1024}};

// Bytes a desktop file URI keeps unescaped in its path, besides letters and digits.
bool keptInPath(char c)
{
    static constexpr char kept[] = "!$&'()*+,-./:=@_~";
    for (const char* k = kept; *k; ++k) {
        if (*k == c)
            return true;
    }
    return false;
}
// The largest entry file read; real entries are a few hundred kilobytes.
constexpr qint64 kMaximumEntryBytes = 16 * 1024 * 1024;
// The most text one compressed chunk may inflate to.
constexpr int kMaximumTextBytes = 64 * 1024;

// Compressed text chunks bigger than this are skipped: deflate expands at
// most about a thousandfold, so what one can inflate to stays a few megabytes.
constexpr qsizetype kMaximumCompressedTextBytes = 4 * 1024;

// An empty result stands alike for a stream that is too long, damaged or really empty.
QByteArray inflate(const QByteArray& zlibStream)
{
    if (zlibStream.size() > kMaximumCompressedTextBytes)
        return {};
    // qUncompress wants the expected size in front; it is only a first guess.
    QByteArray framed(4, '\0');
    qToBigEndian<quint32>(quint32(kMaximumTextBytes), framed.data());
    framed += zlibStream;
    QByteArray out = qUncompress(framed);
    // qUncompress enlarges its buffer when the announced size is too small, so the limit has to be
    // checked on what came out.
    return out.size() <= kMaximumTextBytes ? out : QByteArray();
}
} // namespace

QString FreedesktopThumbnailCache::rootPath()
{
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    // A relative value is ignored like an empty one; otherwise the folder would depend on the
    // working directory.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.cache");
    return base + QStringLiteral("/thumbnails");
}

// The result is hashed into a file name, so one differently escaped byte misses the entry.
// Escaping works on the encoded bytes, not on characters: the two bytes C3 A9 become "%C3%A9".
QString FreedesktopThumbnailCache::fileUri(const QString& absolutePath)
{
    const QByteArray bytes = QFile::encodeName(absolutePath);
    QByteArray out("file://");
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char c : bytes) {
        // Where char is signed, a byte above 127 would be negative and index outside the hex
        // digits.
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || keptInPath(c)) {
            out.append(c);
        } else {
            out.append('%');
            out.append(hex[u >> 4]);
            out.append(hex[u & 0xF]);
        }
    }
    return QString::fromLatin1(out);
}

// Programs differ in which characters they escape, and each spelling hashes to another entry name.
// Qt's form is added only when it differs, so that no entry is tried twice.
QStringList FreedesktopThumbnailCache::candidateUris(const QString& absolutePath)
{
    QStringList uris{fileUri(absolutePath)};
    const QString qtForm = QString::fromLatin1(QUrl::fromLocalFile(absolutePath).toEncoded());
    if (!uris.contains(qtForm))
        uris.append(qtForm);
    return uris;
}

QString FreedesktopThumbnailCache::entryFileName(const QString& uri)
{
    return QString::fromLatin1(QCryptographicHash::hash(uri.toUtf8(), QCryptographicHash::Md5).toHex())
        + QStringLiteral(".png");
}

// Damaged input ends the walk and yields the texts gathered so far. A key that occurs twice keeps
// its later value, and checksums are not verified.
QHash<QString, QString> FreedesktopThumbnailCache::pngTexts(const QByteArray& png)
{
    QHash<QString, QString> texts;
    if (!png.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)))
        return texts;
    qsizetype pos = 8;
    // A chunk has 12 bytes around its data: length, type and checksum, 4 each.
    while (pos + 12 <= png.size()) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + pos);
        const QByteArray type = png.mid(pos + 4, 4);
        // The loop condition keeps this subtraction from going negative, and comparing against
        // what remains avoids adding a length of up to 4 GB to the position.
        if (length > quint32(png.size() - pos - 12))
            break;
        const QByteArray data = png.mid(pos + 8, qsizetype(length));
        // Moved on before the chunk is examined, so that a skipped chunk cannot be read again
        // endlessly.
        pos += 12 + qsizetype(length);
        if (type == "IEND")
            break;
        const qsizetype nul = data.indexOf('\0');
        if (nul <= 0)
            continue;
        const QString key = QString::fromLatin1(data.left(nul));
        if (type == "tEXt") {
            texts.insert(key, QString::fromLatin1(data.mid(nul + 1)));
        } else if (type == "zTXt") {
            // The byte after the key is the compression method; 0, deflate, is the only one
            // handled.
            if (nul + 1 < data.size() && data.at(nul + 1) == 0)
                texts.insert(key, QString::fromLatin1(inflate(data.mid(nul + 2))));
        } else if (type == "iTXt") {
            // key \0 compressed method language \0 translated key \0 text (UTF-8)
            if (nul + 3 > data.size())
                continue;
            const bool compressed = data.at(nul + 1) != 0;
            const qsizetype lang = data.indexOf('\0', nul + 3);
            const qsizetype translated = lang < 0 ? -1 : data.indexOf('\0', lang + 1);
            if (translated < 0)
                continue;
            const QByteArray text = data.mid(translated + 1);
            texts.insert(key, QString::fromUtf8(compressed ? inflate(text) : text));
        }
    }
    return texts;
}

bool FreedesktopThumbnailCache::hasEntryFile(const QString& absolutePath, int minimumSide)
{
    if (absolutePath.isEmpty())
        return false;
    const QString root = rootPath();
    const QStringList uris = candidateUris(absolutePath);
    for (const SizeFolder& folder : kFolders) {
        if (folder.side < minimumSide)
            continue;
        for (const QString& uri : uris) {
            if (QFileInfo(root + u'/' + QLatin1String(folder.name) + u'/' + entryFileName(uri)).isFile())
                return true;
        }
    }
    return false;
}

// The stamp must be one that follows symbolic links if the entry is to be matched against the
// target's time and size. A null image means that no entry passed every check.
QImage FreedesktopThumbnailCache::lookup(const QString& absolutePath, const FileStamp& stamp, int minimumSide,
                                         QSize box, const ImageDecoder::Limits& limits)
{
    if (!stamp.exists || absolutePath.isEmpty())
        return {};
    const QString root = rootPath();
    const QStringList uris = candidateUris(absolutePath);
    // Entries record whole seconds, so a rewrite within the same second goes unnoticed unless the
    // size text differs.
    const QString mtime = QString::number(stamp.modificationSecs());
    for (const SizeFolder& folder : kFolders) {
        if (folder.side < minimumSide)
            continue;
        for (const QString& uri : uris) {
            const QString entry = root + u'/' + QLatin1String(folder.name) + u'/' + entryFileName(uri);
            OutsideFile::Result file = OutsideFile::read(entry, kMaximumEntryBytes);
            if (!file.ok())
                continue;
            QByteArray bytes = std::move(file.bytes);
            const QHash<QString, QString> texts = pngTexts(bytes);
            // A missing text reads as an empty string, which equals neither value, so an entry
            // lacking one of them is passed over.
            if (texts.value(QStringLiteral("Thumb::URI")) != uri
                || texts.value(QStringLiteral("Thumb::MTime")) != mtime)
                continue;
            const QString size = texts.value(QStringLiteral("Thumb::Size"));
            // The size text is optional: its absence is accepted, but a wrong size rejects the
            // entry.
            if (!size.isEmpty() && size != QString::number(stamp.size))
                continue;
            // The buffer reads from these bytes without owning them, so they have to outlive the
            // reader.
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer, "png");
            ImageDecoder::Result r = ImageDecoder::decode(reader, box, limits);
            // An entry that matches but does not decode leaves the search going, on to the other
            // spelling or a larger folder.
            if (r.status == ImageDecoder::Status::ok)
                return r.image;
        }
    }
    return {};
}
