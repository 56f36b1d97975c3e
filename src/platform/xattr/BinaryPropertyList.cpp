/*
 * Converts between a list of strings and a binary property list whose root is an array of strings.
 * Reading starts from the 32-byte trailer at the end, which gives the integer widths, the object
 * count, the root and the place of the offset table. A Reader then resolves each reference through
 * that table to a marker byte, a length and the contents. Writing runs the other way: header, root
 * array, strings, offset table, trailer, noting each object's offset as it is appended.
 */
#include "BinaryPropertyList.h"

#include <QByteArray>

#include <cstdint>

namespace {

constexpr qsizetype headerSize = 8;
constexpr qsizetype trailerSize = 32;

// An unsigned big-endian integer of `width` bytes (1 to 8) at `at`; the
// caller has checked the bounds.
quint64 bigEndian(QByteArrayView data, qsizetype at, int width)
{
    quint64 v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | quint8(data[at + i]);
    return v;
}

bool validWidth(int width) { return width == 1 || width == 2 || width == 4 || width == 8; }

struct Reader {
    QByteArrayView data;
    int offsetSize = 0;
    int refSize = 0;
    quint64 objectCount = 0;
    qsizetype offsetTable = 0;

    // Where object `ref` starts, inside the object area; -1 when out of bounds.
    qsizetype objectOffset(quint64 ref) const
    {
        // stringArray has checked that objectCount entries fit between the table and the trailer,
        // so this test alone keeps the read of the entry in bounds.
        if (ref >= objectCount)
            return -1;
        const qsizetype entry = offsetTable + qsizetype(ref) * offsetSize;
        const quint64 offset = bigEndian(data, entry, offsetSize);
        // Objects lie after the header and before the table, so the marker byte at a returned
        // offset can be read without another check.
        if (offset < quint64(headerSize) || offset >= quint64(offsetTable))
            return -1;
        return qsizetype(offset);
    }

    // The length that follows a marker whose low nibble is `nibble` at `at`
    // (0xF: an integer object follows); sets `body` to where the contents start.
    bool length(qsizetype at, int nibble, quint64& count, qsizetype& body) const
    {
        body = at + 1;
        if (nibble != 0xF) {
            count = quint64(nibble);
            return true;
        }
        if (body >= offsetTable)
            return false;
        const quint8 marker = quint8(data[body]);
        if ((marker & 0xF0) != 0x10)
            return false;
        // The low nibble is a power of two: 0x11 means a 2-byte count. Widths above 8 would not
        // fit bigEndian's result and are refused.
        const int width = 1 << (marker & 0x0F);
        if (width > 8 || body + 1 + width > offsetTable)
            return false;
        count = bigEndian(data, body + 1, width);
        body += 1 + width;
        return true;
    }

    std::optional<QString> string(quint64 ref) const
    {
        const qsizetype at = objectOffset(ref);
        if (at < 0)
            return std::nullopt;
        const quint8 marker = quint8(data[at]);
        const int type = marker >> 4;
        if (type != 0x5 && type != 0x6)
            return std::nullopt;
        quint64 count = 0;
        qsizetype body = 0;
        if (!length(at, marker & 0x0F, count, body))
            return std::nullopt;
        const quint64 room = quint64(offsetTable - body);
        if (type == 0x5) {
            if (count > room)
                return std::nullopt;
            return QString::fromLatin1(data.data() + body, qsizetype(count));
        }
        // Here count is in 2-byte units. Dividing the room, rather than doubling a count taken
        // from the input, cannot overflow.
        if (count > room / 2)
            return std::nullopt;
        QString out(qsizetype(count), Qt::Uninitialized);
        for (qsizetype i = 0; i < qsizetype(count); ++i)
            out[i] = QChar(char16_t(bigEndian(data, body + 2 * i, 2)));
        return out;
    }
};

} // namespace

std::optional<QStringList> BinaryPropertyList::stringArray(QByteArrayView data)
{
    // The least size is 41 bytes: header, one object byte and trailer. It keeps the trailer reads
    // below in bounds.
    if (data.size() < headerSize + 1 + trailerSize || !data.startsWith("bplist0"))
        return std::nullopt;
    Reader r;
    r.data = data;
    const qsizetype trailer = data.size() - trailerSize;
    r.offsetSize = quint8(data[trailer + 6]);
    r.refSize = quint8(data[trailer + 7]);
    r.objectCount = bigEndian(data, trailer + 8, 8);
    const quint64 top = bigEndian(data, trailer + 16, 8);
    const quint64 tableOffset = bigEndian(data, trailer + 24, 8);
    if (!validWidth(r.offsetSize) || !validWidth(r.refSize))
        return std::nullopt;
    // The offset table lies between the objects and the trailer.
    if (tableOffset <= quint64(headerSize) || tableOffset >= quint64(trailer))
        return std::nullopt;
    r.offsetTable = qsizetype(tableOffset);
    // Division again avoids overflow with a huge count. This bound is what objectOffset relies on.
    if (r.objectCount == 0 || r.objectCount > quint64(trailer - r.offsetTable) / quint64(r.offsetSize))
        return std::nullopt;

    const qsizetype root = r.objectOffset(top);
    if (root < 0)
        return std::nullopt;
    const quint8 marker = quint8(data[root]);
    if ((marker >> 4) != 0xA)
        return std::nullopt;
    quint64 count = 0;
    qsizetype body = 0;
    if (!r.length(root, marker & 0x0F, count, body))
        return std::nullopt;
    // Checked before reserve, so a forged count cannot ask for more memory than the references
    // present in the input justify.
    if (count > quint64(r.offsetTable - body) / quint64(r.refSize))
        return std::nullopt;

    QStringList out;
    out.reserve(qsizetype(count));
    for (qsizetype i = 0; i < qsizetype(count); ++i) {
        std::optional<QString> s = r.string(bigEndian(data, body + i * r.refSize, r.refSize));
        // One element that is not a readable string discards the whole result; no partial list is
        // returned.
        if (!s)
            return std::nullopt;
        out << std::move(*s);
    }
    return out;
}

namespace {

void appendBigEndian(QByteArray& out, quint64 v, int width)
{
    for (int i = width - 1; i >= 0; --i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

void appendMarker(QByteArray& out, int type, quint64 count)
{
    // A count of 15 already takes the long form, because the nibble 0xF announces a separate
    // integer. Three strings give 0xA3; an ASCII string of 20 characters gives 0x5F 0x10 0x14.
    if (count < 0xF) {
        out.append(char((type << 4) | int(count)));
        return;
    }
    out.append(char((type << 4) | 0xF));
    if (count <= 0xFF) {
        out.append(char(0x10));
        appendBigEndian(out, count, 1);
    } else if (count <= 0xFFFF) {
        out.append(char(0x11));
        appendBigEndian(out, count, 2);
    } else {
        out.append(char(0x13));
        appendBigEndian(out, count, 8);
    }
}

int widthFor(quint64 v) { return v <= 0xFF ? 1 : v <= 0xFFFF ? 2 : v <= 0xFFFFFFFFu ? 4 : 8; }

} // namespace

QByteArray BinaryPropertyList::encodeStringArray(const QStringList& strings)
{
    // The root array is object 0 and string i is object i + 1, so the highest reference is one
    // below this count and fits refSize.
    const quint64 objects = quint64(strings.size()) + 1;
    const int refSize = widthFor(objects);
    QByteArray out("bplist00");
    QList<quint64> offsets;
    offsets << quint64(out.size());
    appendMarker(out, 0xA, quint64(strings.size()));
    for (qsizetype i = 0; i < strings.size(); ++i)
        appendBigEndian(out, quint64(i + 1), refSize);
    for (const QString& s : strings) {
        offsets << quint64(out.size());
        bool ascii = true;
        for (QChar c : s)
            ascii = ascii && c.unicode() < 0x80;
        if (ascii) {
            appendMarker(out, 0x5, quint64(s.size()));
            out.append(s.toLatin1());
        } else {
            // The length counts UTF-16 code units, so a character outside the basic plane counts
            // as two, as the reader expects.
            appendMarker(out, 0x6, quint64(s.size()));
            for (QChar c : s)
                appendBigEndian(out, c.unicode(), 2);
        }
    }
    const quint64 table = quint64(out.size());
    // Every object starts before the table, so a width that holds the table's offset holds them
    // all. For the single string "a", the objects start at 8 and 10, the table at 12, and one byte
    // is enough.
    const int offsetSize = widthFor(table);
    for (quint64 o : offsets)
        appendBigEndian(out, o, offsetSize);
    // Six zero bytes, two widths and three 8-byte integers make up the 32-byte trailer; the root's
    // index is 0 because it was written first.
    out.append(QByteArray(6, '\0'));
    out.append(char(offsetSize));
    out.append(char(refSize));
    appendBigEndian(out, objects, 8);
    appendBigEndian(out, 0, 8);
    appendBigEndian(out, table, 8);
    return out;
}
