#include "CursorFile.h"

#include <QtEndian>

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

quint32 word(const QByteArray& bytes, qint64 at) { return qFromLittleEndian<quint32>(bytes.constData() + at); }

} // namespace

QString problem(const QByteArray& bytes)
{
    const qint64 size = bytes.size();
    if (size < kFileHeader || !bytes.startsWith("Xcur"))
        return QStringLiteral("it is not a cursor file");
    const qint64 header = word(bytes, 4);
    const qint64 entries = word(bytes, 12);
    if (header < kFileHeader || entries == 0 || header + entries * kEntry > size)
        return QStringLiteral("its table does not fit in it");
    // Each chunk's bytes, [start, end).
    std::vector<std::pair<qint64, qint64>> chunks;
    chunks.reserve(std::size_t(entries));
    for (qint64 i = 0; i < entries; ++i) {
        const qint64 entry = header + i * kEntry;
        const quint32 type = word(bytes, entry);
        const qint64 at = word(bytes, entry + 8);
        if (type != kImage && type != kComment)
            continue; // the libraries skip other entries
        const qint64 chunkHeader = type == kImage ? kImageHeader : kCommentHeader;
        if (at + chunkHeader > size)
            return QStringLiteral("entry %1 points past its end").arg(i);
        if (word(bytes, at + 4) != type)
            return QStringLiteral("entry %1 points at a chunk of another type").arg(i);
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
        } else {
            length = kCommentHeader + qint64(word(bytes, at + 16));
        }
        if (at + length > size)
            return QStringLiteral("entry %1 runs past its end").arg(i);
        chunks.emplace_back(at, at + length);
    }
    if (chunks.empty())
        return QStringLiteral("it holds no image");
    std::sort(chunks.begin(), chunks.end());
    for (std::size_t i = 1; i < chunks.size(); ++i)
        if (chunks[i].first < chunks[i - 1].second)
            return QStringLiteral("two of its entries share bytes (it would decode to more than its size)");
    if (chunks.front().first < header + entries * kEntry)
        return QStringLiteral("an entry points into its table");
    return {};
}

} // namespace CursorFile
