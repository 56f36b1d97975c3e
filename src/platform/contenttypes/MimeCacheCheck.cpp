/*
 * Follows a MIME cache from its header into the lists and trees it points to, and refuses it at
 * the first offset, count or string that leaves the given bytes. Cache makes the bounded reads,
 * the list and tree functions build on them, and isSound runs those on the nine offsets after the
 * version. unsoundCaches applies this to the files on disk. apply turns a bad result into an
 * environment variable and warnings.
 */
#include "MimeCacheCheck.h"

#include "platform/files/OutsideFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtEndian>

#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

// Reads the cache's big-endian words, every access checked against its size.
class Cache {
public:
    // Only the pointer and the size are kept, so the byte array has to outlive this object.
    explicit Cache(const QByteArray& bytes) : m_data(bytes.constData()), m_size(quint64(bytes.size())) {}

    // Subtracting after the comparison avoids a sum that could wrap around. With 100 bytes, offset
    // 96 and length 4 fit, and offset 97 does not; an empty range at offset 100 fits.
    bool fits(quint64 offset, quint64 length) const { return offset <= m_size && length <= m_size - offset; }
    bool u32(quint64 offset, quint32* out) const
    {
        if (!fits(offset, 4))
            return false;
        *out = qFromBigEndian<quint32>(m_data + offset);
        return true;
    }
    bool u16(quint64 offset, quint16* out) const
    {
        if (!fits(offset, 2))
            return false;
        *out = qFromBigEndian<quint16>(m_data + offset);
        return true;
    }
    // A NUL-ended string starts at `offset`.
    bool string(quint64 offset) const
    {
        // The search is limited to the bytes left, so a string without its NUL fails instead of
        // running past the end.
        return offset < m_size && std::memchr(m_data + offset, 0, size_t(m_size - offset)) != nullptr;
    }
    // A table at `offset`: a count, then `count` records of `recordBytes`
    // after `headerBytes` (the count included).
    bool table(quint64 offset, quint64 headerBytes, quint64 recordBytes, quint32* count) const
    {
        // The product is taken in 64 bits: a count of 2^30 with records of 4 bytes would wrap to 0
        // in 32 bits and seem to fit. The count is written even when the table turns out not to
        // fit.
        return u32(offset, count) && fits(offset, headerBytes)
            && fits(offset + headerBytes, quint64(*count) * recordBytes);
    }
    // Each of `fields` words of every record is a string offset.
    bool stringRecords(quint64 first, quint32 count, quint64 recordBytes, std::initializer_list<int> stringFields) const
    {
        for (quint32 i = 0; i < count; ++i) {
            for (int field : stringFields) {
                quint32 at = 0;
                // Fields count in words of four bytes: field 1 of record 2, with records of 12
                // bytes, is at first + 28.
                if (!u32(first + i * recordBytes + quint64(field) * 4, &at) || !string(at))
                    return false;
            }
        }
        return true;
    }
    quint64 size() const { return m_size; }

private:
    const char* m_data;
    quint64 m_size;
};

// Aliases, literals, globs, icons: a counted list of records of string offsets
// (and numbers).
bool stringList(const Cache& c, quint32 offset, quint64 recordBytes, std::initializer_list<int> stringFields)
{
    quint32 count = 0;
    return c.table(offset, 4, recordBytes, &count)
        && c.stringRecords(quint64(offset) + 4, count, recordBytes, stringFields);
}

bool parentList(const Cache& c, quint32 offset)
{
    quint32 count = 0;
    if (!c.table(offset, 4, 8, &count))
        return false;
    for (quint32 i = 0; i < count; ++i) {
        quint32 type = 0, parents = 0, n = 0;
        const quint64 record = quint64(offset) + 4 + quint64(i) * 8;
        if (!c.u32(record, &type) || !c.string(type) || !c.u32(record + 4, &parents))
            return false;
        // Each record points to a counted list of its own, whose records are a single string
        // offset, hence 4 bytes and field 0. The nesting ends there, so no budget is needed as in
        // the trees.
        if (!c.table(parents, 4, 4, &n) || !c.stringRecords(quint64(parents) + 4, n, 4, {0}))
            return false;
    }
    return true;
}

// The reverse suffix tree: nodes of three words; a node with character 0 is
// a leaf (type, weight), any other has children. Every node is visited once
// at most as often as the file has room for nodes, so a cycle ends the walk.
bool suffixTree(const Cache& c, quint32 offset)
{
    quint32 roots = 0, first = 0;
    if (!c.u32(offset, &roots) || !c.u32(quint64(offset) + 4, &first))
        return false;
    // A node takes 12 bytes, so a cache of 120 bytes has room for 10 and gets a budget of 11; the
    // twelfth visit fails. A node reached by two ways is counted twice.
    quint64 budget = c.size() / 12 + 1;
    struct Range {
        quint64 first;
        quint32 count;
    };
    // A list of ranges still to visit replaces recursion, so a deep tree cannot exhaust the call
    // stack. The order of visits does not matter, as one bad node is enough to fail.
    std::vector<Range> pending{{first, roots}};
    while (!pending.empty()) {
        // Copied, not referenced: the push_back below may move the vector's storage.
        const Range r = pending.back();
        pending.pop_back();
        if (!c.fits(r.first, quint64(r.count) * 12))
            return false;
        for (quint32 i = 0; i < r.count; ++i) {
            if (budget-- == 0)
                return false;
            const quint64 node = r.first + quint64(i) * 12;
            quint32 character = 0, second = 0, third = 0;
            if (!c.u32(node, &character) || !c.u32(node + 4, &second) || !c.u32(node + 8, &third))
                return false;
            // The meaning of the other two words depends on this one: in a leaf the second is a
            // string offset, in other nodes it is the number of children and the third is where
            // they start. With no children the third word is not followed.
            if (character == 0) {
                if (!c.string(second))
                    return false;
            } else if (second > 0) {
                pending.push_back({third, second});
            }
        }
    }
    return true;
}

// Magic: matches of four words, each with a tree of matchlets of eight words
// (range start, range length, word size, value length, value, mask, children
// count, first child). Bounded like the suffix tree.
bool magicList(const Cache& c, quint32 offset)
{
    quint32 matches = 0, maxExtent = 0, first = 0;
    if (!c.u32(offset, &matches) || !c.u32(quint64(offset) + 4, &maxExtent) || !c.u32(quint64(offset) + 8, &first))
        return false;
    if (!c.fits(first, quint64(matches) * 16))
        return false;
    // The same bound as for suffixes, with 32 bytes to a matchlet. It is shared by the trees of
    // all matches, since they are walked from one pending list.
    quint64 budget = c.size() / 32 + 1;
    struct Range {
        quint64 first;
        quint32 count;
    };
    std::vector<Range> pending;
    for (quint32 i = 0; i < matches; ++i) {
        const quint64 match = quint64(first) + quint64(i) * 16;
        quint32 type = 0, count = 0, firstMatchlet = 0;
        if (!c.u32(match + 4, &type) || !c.string(type) || !c.u32(match + 8, &count)
            || !c.u32(match + 12, &firstMatchlet))
            return false;
        pending.push_back({firstMatchlet, count});
    }
    while (!pending.empty()) {
        const Range r = pending.back();
        pending.pop_back();
        if (!c.fits(r.first, quint64(r.count) * 32))
            return false;
        for (quint32 i = 0; i < r.count; ++i) {
            if (budget-- == 0)
                return false;
            const quint64 m = r.first + quint64(i) * 32;
            quint32 rangeLength = 0, valueLength = 0, value = 0, mask = 0, children = 0, firstChild = 0;
            if (!c.u32(m + 4, &rangeLength) || !c.u32(m + 12, &valueLength) || !c.u32(m + 16, &value)
                || !c.u32(m + 20, &mask) || !c.u32(m + 24, &children) || !c.u32(m + 28, &firstChild))
                return false;
            // Value and mask are raw bytes of the same length, so they need room but no NUL. A
            // mask offset of 0 means there is no mask.
            if (!c.fits(value, valueLength) || (mask != 0 && !c.fits(mask, valueLength)))
                return false;
            if (children > 0)
                pending.push_back({firstChild, children});
        }
    }
    return true;
}

} // namespace

bool MimeCacheCheck::isSound(const QByteArray& bytes)
{
    const Cache c(bytes);
    quint16 major = 0, minor = 0;
    // The version takes the first four bytes; anything shorter, an empty array included, is not
    // sound.
    if (!c.u16(0, &major) || !c.u16(2, &minor))
        return false;
    // Qt reads versions 1.1 and 1.2 only, and leaves any other alone.
    if (major != 1 || minor < 1 || minor > 2)
        return true;
    // The nine offsets fill bytes 4 to 39, so a cache of a known version needs at least 40 bytes.
    quint32 offsets[9] = {};
    for (int i = 0; i < 9; ++i)
        if (!c.u32(4 + quint64(i) * 4, &offsets[i]))
            return false;
    const quint32 aliases = offsets[0], parents = offsets[1], literals = offsets[2], suffixes = offsets[3],
                  globs = offsets[4], magic = offsets[5], namespaces = offsets[6], icons = offsets[7],
                  genericIcons = offsets[8];
    // The numbers are the record size in bytes and the words that hold string offsets. The third
    // word of a literal or glob is a plain number and is left out, while all three words of a
    // namespace record are strings.
    return stringList(c, aliases, 8, {0, 1}) && parentList(c, parents) && stringList(c, literals, 12, {0, 1})
        && suffixTree(c, suffixes) && stringList(c, globs, 12, {0, 1}) && magicList(c, magic)
        && stringList(c, namespaces, 12, {0, 1, 2}) && stringList(c, icons, 8, {0, 1})
        && stringList(c, genericIcons, 8, {0, 1});
}

QStringList MimeCacheCheck::unsoundCaches()
{
    QStringList unsound;
    // LocateDirectory is needed because locateAll looks for files by default, and "mime" is a
    // folder.
    const QStringList folders = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("mime"),
                                                          QStandardPaths::LocateDirectory);
    for (const QString& folder : folders) {
        const QString path = QDir(folder).filePath(QStringLiteral("mime.cache"));
        // Read without ReadStart: a cache cut at the cap could fail the checks merely because its
        // tail is gone.
        const OutsideFile::Result cache = OutsideFile::read(path, kMaxCacheBytes);
        // A MIME folder without a cache has nothing to check and is not reported.
        if (cache.status == OutsideFile::Status::Absent)
            continue;
        if (!cache.ok() || !isSound(cache.bytes))
            unsound << path;
    }
    return unsound;
}

QStringList MimeCacheCheck::apply()
{
    // A program started after the variable was set below inherits it, so it returns here without
    // reading the caches or repeating the warning.
    if (qEnvironmentVariableIsSet("QT_NO_MIME_CACHE"))
        return {};
    const QStringList unsound = unsoundCaches();
    if (unsound.isEmpty())
        return unsound;
    // One bad cache is enough, as the variable covers the caches of all folders, not a single one.
    qputenv("QT_NO_MIME_CACHE", "1");
    // The command named in the warning takes the MIME folder, so the file name is taken off the
    // path.
    for (const QString& path : unsound)
        qWarning().noquote() << "File types: the MIME cache" << path
                             << "is damaged and is not used; rebuild it with: update-mime-database"
                             << QFileInfo(path).absolutePath();
    return unsound;
}
