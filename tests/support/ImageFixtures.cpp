/*
 * Makes image files for tests byte by byte, so that their headers, sizes and tables can be chosen
 * freely, and offers the checks that go with them. The PNG makers share one path: they lay out a
 * header and the pixel data, and pngChunk frames each part with its length and checksum. The JPEG
 * maker patches a file that a real encoder wrote, and the cursor maker computes its offsets from
 * the counts it is given. The icon theme changes Qt's application-wide icon settings and puts them
 * back in its destructor. The byte count is read per thread, to show which thread did the reading.
 */
#include "support/ImageFixtures.h"

#include "support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QtEndian>

#include <cstdlib>

#include <unistd.h>

namespace TestSupport {

QByteArray jpegAnnouncing(quint16 width, quint16 height, bool progressive)
{
    QImage img(16, 16, QImage::Format_RGB32);
    img.fill(Qt::gray);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    // An empty result means the encoder failed, or below, that no frame header of the wanted kind
    // was found.
    if (!writer.write(img))
        return {};
    // Start of frame: FFC0 (baseline) or FFC2 (progressive), length (2),
    // precision (1), height (2), width (2).
    const qsizetype sof = bytes.indexOf(progressive ? QByteArray("\xff\xc2", 2) : QByteArray("\xff\xc0", 2));
    if (sof < 0)
        return {};
    // Marker, length and precision take 2 + 2 + 1 bytes, so the height is at 5 and the width at 7.
    // Only these four bytes change, and the image data stays that of 16 x 16 pixels.
    qToBigEndian<quint16>(height, bytes.data() + sof + 5);
    qToBigEndian<quint16>(width, bytes.data() + sof + 7);
    return bytes;
}

namespace {

// The checksum PNG asks for, worked out bit by bit: it starts with all bits set and is inverted at
// the end.
quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        // Subtracting the lowest bit from 0 gives a mask of all ones or all zeros, so the
        // polynomial is mixed in only when that bit was set.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Deflate bits, least significant first.
struct Bits {
    QByteArray bytes;
    quint32 pending = 0;
    int count = 0;
    void put(quint32 value, int n)
    {
        // Bits fill a byte from its low end: put(1, 1) and then put(1, 2) leave 1, 1, 0 pending,
        // which is the value 3. A byte is passed on as soon as it has eight bits.
        for (int i = 0; i < n; ++i) {
            pending |= ((value >> i) & 1u) << count;
            if (++count == 8) {
                bytes.append(char(pending));
                pending = 0;
                count = 0;
            }
        }
    }
    // A Huffman code goes most significant bit first.
    void code(quint32 value, int n)
    {
        // Sent one bit at a time from the top, so 0x30 in 8 bits lands in an aligned byte as 0x0c.
        for (int i = n - 1; i >= 0; --i)
            put((value >> i) & 1u, 1);
    }
    // To be called once, after the last bit: a byte begun is written out with its unused high bits
    // zero.
    QByteArray done()
    {
        if (count > 0)
            bytes.append(char(pending));
        count = 0;
        return bytes;
    }
};

} // namespace

// The height must be at least 1, as one byte is taken off the total below. For 5600 x 5600 the
// total is 125,445,600 bytes; each copy of 258 of them costs 13 bits, which makes some 790 KB. The
// total is 64 bits wide because it can pass 32.
QByteArray pngOfZeros(quint32 width, quint32 height)
{
    // Each row: its filter byte (none) and four zero bytes a pixel.
    const quint64 raw = quint64(height) * (1 + quint64(width) * 4);
    // One block of fixed codes: a literal zero, then copies of 258 bytes at
    // distance 1, the rest as literals.
    Bits bits;
    bits.put(1, 1); // the last block
    bits.put(1, 2); // fixed codes
    const auto literalZero = [&] { bits.code(0x30, 8); };
    // A copy at distance 1 repeats the byte before it, so one byte has to be out first.
    literalZero();
    quint64 left = raw - 1;
    for (; left >= 258; left -= 258) {
        // In the fixed table 0xc0 is symbol 280, so 0xc5 is 285, which means length 258 and takes
        // no extra bits.
        bits.code(0xc5, 8); // length 258
        bits.code(0, 5);    // distance 1
    }
    // At most 257 zeros are left here.
    for (; left > 0; --left)
        literalZero();
    bits.code(0, 7); // end of block
    // The zlib header: read as one number, 0x7801 is 30721, a multiple of 31 as the format
    // demands.
    QByteArray zlib("\x78\x01", 2);
    zlib += bits.done();
    // Adler-32 of zeros only: its sums are 1 and the count.
    QByteArray adler(4, '\0');
    qToBigEndian<quint32>((quint32(raw % 65521) << 16) | 1u, adler.data());
    zlib += adler;

    // The last three bytes stay zero: the standard compression and filter methods, and no
    // interlacing.
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(width, header.data());
    qToBigEndian<quint32>(height, header.data() + 4);
    header[8] = 8; // bits a sample
    header[9] = 6; // RGBA
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", zlib)
        + pngChunk("IEND", {});
}

QByteArray colourMapPng(QSize size, int bits, QRgb colour)
{
    // PNG allows 1, 2, 4 or 8 bits for a colour map.
    const int entries = 1 << bits;
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(size.width()), header.data());
    qToBigEndian<quint32>(quint32(size.height()), header.data() + 4);
    header[8] = char(bits);
    header[9] = 3; // a colour map
    QByteArray palette;
    // Greys in even steps from black: with 2 bits they are 0, 63 and 127, and the fourth entry is
    // the colour.
    for (int i = 0; i < entries - 1; ++i)
        palette += QByteArray(3, char(i * 255 / entries));
    palette += char(qRed(colour));
    palette += char(qGreen(colour));
    palette += char(qBlue(colour));
    // Alphas are matched to entries by position, so the opaque greys must be listed before the
    // last one.
    QByteArray alphas(entries, char(255));
    alphas[entries - 1] = char(qAlpha(colour));
    // Every pixel the last entry: all bits set, the row's last byte padded.
    const int rowBits = size.width() * bits;
    QByteArray row(1 + (rowBits + 7) / 8, char(0xff));
    row[0] = 0; // no filter
    // The unused low bits are cleared: 3 pixels of 2 bits fill 6 bits, and the byte becomes 0xfc.
    if (rowBits % 8)
        row[row.size() - 1] = char(0xff << (8 - rowBits % 8));
    QByteArray rows;
    for (int y = 0; y < size.height(); ++y)
        rows += row;
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png += pngChunk("IHDR", header) + pngChunk("PLTE", palette);
    // The alphas have to come after the palette and before the image data.
    if (qAlpha(colour) != 255)
        png += pngChunk("tRNS", alphas);
    // A zlib stream: what qCompress gives after its four bytes of length.
    return png + pngChunk("IDAT", qCompress(rows).mid(4)) + pngChunk("IEND", {});
}

QString firstPixelUnlike(const QImage& image, QRgb colour)
{
    // This format holds colours not multiplied by alpha, which is where the rounding shows. A
    // colour channel may be off by 2, but alpha must match exactly.
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    const auto near = [](int a, int b) { return std::abs(a - b) <= 2; };
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x)
            if (const QRgb p = pixels.pixel(x, y); !(near(qRed(p), qRed(colour)) && near(qGreen(p), qGreen(colour))
                                                     && near(qBlue(p), qBlue(colour)) && qAlpha(p) == qAlpha(colour)))
                return QStringLiteral("pixel %1,%2 is #%3, not #%4")
                    .arg(x)
                    .arg(y)
                    .arg(p, 8, 16, QLatin1Char('0'))
                    .arg(colour, 8, 16, QLatin1Char('0'));
    return {};
}

// The type must have four characters. The checksum leaves the length out, and a chunk without data
// is 12 bytes long.
QByteArray pngChunk(const char* type, const QByteArray& data)
{
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), out.data());
    const QByteArray typed = QByteArray(type, 4) + data;
    out += typed;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(crc32(typed), crc.data());
    return out + crc;
}

QByteArray cursorFile(quint32 side, int frames, int repeats, quint32 hot)
{
    // Cursor files are little-endian, unlike the PNG chunks above.
    const auto words = [](std::initializer_list<quint32> values) {
        QByteArray out;
        for (const quint32 value : values) {
            char bytes[4];
            qToLittleEndian<quint32>(value, bytes);
            out.append(bytes, 4);
        }
        return out;
    };
    constexpr quint32 kImage = 0xfffd0002;
    const quint32 entries = quint32(frames + repeats);
    // The file header takes 16 bytes and each table entry 12, so the first image follows the
    // table. With side 2, one frame and two repeats, the image starts at 16 + 36 = 52 and is 36 +
    // 16 = 52 bytes long: 104 in all.
    const quint32 first = 16 + entries * 12;
    const quint32 chunk = 36 + side * side * 4;
    QByteArray out = "Xcur" + words({16, 0x10000, entries});
    // Entries beyond the frames get index 0 and so the offset of the first image, which adds table
    // entries but no pixels.
    for (quint32 i = 0; i < entries; ++i)
        out += words({kImage, side, first + (i < quint32(frames) ? i : 0) * chunk});
    // The nine words are the 36 bytes of the image's header, and the same type and size stand in
    // its table entry, so the two must be changed together.
    for (int i = 0; i < frames; ++i)
        out += words({36, kImage, side, 1, side, side, hot, hot, 50}) + QByteArray(int(side * side * 4), '\x7f');
    return out;
}

// Qt's present settings are saved before anything can fail, so the destructor has them to restore
// even after an early return.
NoisyTextIconTheme::NoisyTextIconTheme(const QString& name)
    : m_searchPaths(QIcon::themeSearchPaths()), m_themeName(QIcon::themeName())
{
    const QString root = m_folder.path();
    if (!m_folder.isValid()
        || writeFile(root + u'/' + name + QStringLiteral("/index.theme"),
                     "[Icon Theme]\nName=" + name.toUtf8()
                         + "\nDirectories=512x512/mimetypes\n\n[512x512/mimetypes]\nSize=512\nType=Fixed\n")
               .isEmpty())
        return;
    QImage img(512, 512, QImage::Format_RGB32);
    // A fixed seed gives the same noise on every run. Noise hardly compresses, so the file stays
    // near 512 x 512 x 3 bytes.
    QRandomGenerator random(74);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, random.generate() | 0xff000000u);
    // The green square is 128 pixels wide and centred, from 192 to 319.
    for (int y = 192; y < 320; ++y)
        for (int x = 192; x < 320; ++x)
            img.setPixelColor(x, y, Qt::green);
    const QString picture = root + u'/' + name + QStringLiteral("/512x512/mimetypes/text-x-generic.png");
    if (!QDir().mkpath(QFileInfo(picture).path()) || !img.save(picture))
        return;
    // Set only once the picture is on disk. Qt is switched to the theme after that, so a failed
    // theme leaves Qt's settings as they were.
    m_picture = picture;
    QIcon::setThemeSearchPaths({root});
    QIcon::setThemeName(name);
}

// This body runs before the members are destroyed, so Qt stops looking in the temporary folder
// before the folder is removed.
NoisyTextIconTheme::~NoisyTextIconTheme()
{
    QIcon::setThemeSearchPaths(m_searchPaths);
    QIcon::setThemeName(m_themeName);
}

// Meant for comparing two calls: the reading of the count file is itself counted, so the later
// figure includes a few bytes of the earlier call.
qint64 bytesReadByThisThread()
{
    QFile io(QStringLiteral("/proc/self/task/%1/io").arg(::gettid()));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = io.readAll();
    const qsizetype at = text.indexOf("rchar:");
    if (at < 0)
        return -1;
    // The number starts after the six characters of the label and runs to the line's end, or to
    // the end of the text when no line break follows.
    const qsizetype end = text.indexOf('\n', at);
    return text.mid(at + 6, end < 0 ? -1 : end - at - 6).trimmed().toLongLong();
}

} // namespace TestSupport
