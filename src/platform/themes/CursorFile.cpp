/*
 * Judges a cursor file's bytes without decoding them, then has the Xcursor library load it as a
 * second test. The first test walks the table once, measures each image and comment chunk, and
 * adds up frames and pixel bytes per nominal size. It then sorts the chunks' byte ranges to find
 * any that overlap. The first fault ends the walk and is returned as a phrase.
 */
#include "CursorFile.h"

#include <QFile>
#include <QHash>
#include <QtEndian>

#include <X11/Xcursor/Xcursor.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace CursorFile {

namespace {

constexpr quint32 kImage = 0xfffd0002;
constexpr quint32 kComment = 0xfffe0001;
constexpr qint64 kFileHeader = 16;
constexpr qint64 kEntry = 12;
constexpr qint64 kImageHeader = 36;
constexpr qint64 kCommentHeader = 20;

// Works at any alignment but checks no bounds: the caller must know that the four bytes from `at`
// lie in the array.
quint32 word(const QByteArray& bytes, qint64 at) { return qFromLittleEndian<quint32>(bytes.constData() + at); }

} // namespace

QString problem(const QByteArray& bytes)
{
    const qint64 size = bytes.size();
    if (size < kFileHeader || !bytes.startsWith("Xcur"))
        return QStringLiteral("it is not a cursor file");
    // The 32-bit words are widened to 64 bits, so the sums below cannot wrap round and pass a size
    // test.
    const qint64 header = word(bytes, 4);
    const qint64 entries = word(bytes, 12);
    if (entries > kMaxEntries)
        return QStringLiteral("its table has %1 entries, more than %2").arg(entries).arg(kMaxEntries);
    // With a header of 16 bytes and two entries, the file must hold at least 16 + 2 * 12 = 40
    // bytes.
    if (header < kFileHeader || entries == 0 || header + entries * kEntry > size)
        return QStringLiteral("its table does not fit in it");
    // Each chunk's bytes, [start, end).
    std::vector<std::pair<qint64, qint64>> chunks;
    chunks.reserve(std::size_t(entries));
    // The frames and their pixels' bytes, by nominal size.
    QHash<quint32, std::pair<qsizetype, qint64>> sizes;
    for (qint64 i = 0; i < entries; ++i) {
        const qint64 entry = header + i * kEntry;
        const quint32 type = word(bytes, entry);
        const quint32 subtype = word(bytes, entry + 4);
        const qint64 at = word(bytes, entry + 8);
        if (type != kImage && type != kComment)
            continue; // the libraries skip other entries
        const qint64 chunkHeader = type == kImage ? kImageHeader : kCommentHeader;
        // This must come before any read in the chunk. The furthest word read below starts at 28
        // in an image and at 16 in a comment, both within the header length tested here.
        if (at + chunkHeader > size)
            return QStringLiteral("entry %1 points past its end").arg(i);
        if (word(bytes, at + 4) != type)
            return QStringLiteral("entry %1 points at a chunk of another type").arg(i);
        if (word(bytes, at + 8) != subtype)
            return QStringLiteral("entry %1 points at a chunk of another size or kind").arg(i);
        qint64 length = 0;
        if (type == kImage) {
            const quint32 width = word(bytes, at + 16);
            const quint32 height = word(bytes, at + 20);
            if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
                return QStringLiteral("entry %1 is a frame of %2 x %3 pixels, more than %4 a side")
                    .arg(i)
                    .arg(width)
                    .arg(height)
                    .arg(kMaxSide);
            if (word(bytes, at + 24) > width || word(bytes, at + 28) > height)
                return QStringLiteral("entry %1 has its hot spot outside its frame").arg(i);
            length = kImageHeader + qint64(width) * height * 4;
            // A size seen for the first time starts at zero frames and zero bytes. Frames of 128 x
            // 128 take 65,536 bytes each, so 64 of them reach the 4 MB limit exactly and pass, and
            // one more is refused.
            auto& [frames, pixels] = sizes[subtype];
            ++frames;
            pixels += length - kImageHeader;
            if (frames > kMaxFrames)
                return QStringLiteral("its size %1 has more than %2 frames").arg(subtype).arg(kMaxFrames);
            if (pixels > kMaxSizeBytes)
                return QStringLiteral("its size %1 decodes to more than %2 MB")
                    .arg(subtype)
                    .arg(kMaxSizeBytes / (1024 * 1024));
        } else {
            const quint32 comment = word(bytes, at + 16);
            if (comment > kMaxComment)
                return QStringLiteral("entry %1 is a comment of more than %2 bytes").arg(i).arg(kMaxComment);
            length = kCommentHeader + qint64(comment);
        }
        if (at + length > size)
            return QStringLiteral("entry %1 runs past its end").arg(i);
        chunks.emplace_back(at, at + length);
    }
    if (chunks.empty())
        return QStringLiteral("it holds no image");
    // Once sorted by start, comparing neighbours is enough, since any overlap shows up in some
    // neighbouring pair. Ranges that only touch, as [40, 100) and [100, 160), pass; two entries
    // for the same chunk do not.
    std::sort(chunks.begin(), chunks.end());
    for (std::size_t i = 1; i < chunks.size(); ++i)
        if (chunks[i].first < chunks[i - 1].second)
            return QStringLiteral("two of its entries share bytes (it would decode to more than its size)");
    // The first range has the lowest start, so this one test covers the others.
    if (chunks.front().first < header + entries * kEntry)
        return QStringLiteral("an entry points into its table");
    return {};
}

bool libraryReads(const QString& path)
{
    XcursorComments* comments = nullptr;
    XcursorImages* images = nullptr;
    // False when one image or comment the table lists is not read.
    if (!XcursorFilenameLoad(QFile::encodeName(path).constData(), &comments, &images))
        return false;
    // After a successful load the caller owns both results. Only the success matters here, so they
    // are freed at once.
    XcursorCommentsDestroy(comments);
    XcursorImagesDestroy(images);
    return true;
}

} // namespace CursorFile
