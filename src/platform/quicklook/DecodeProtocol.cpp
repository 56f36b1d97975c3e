/*
 * Turns requests and replies of the decoding helper into bytes and back. A one-shot request
 * travels as command-line arguments. A long-lived run takes its limits from arguments and then
 * reads framed requests. Every frame opens with eight magic bytes that tell its kind, followed by
 * little-endian 32-bit fields and a payload: pixels, UTF-8 text or a path. The reader passes what
 * it has received so far to the matching expected...Bytes function, which answers nullopt for
 * "read on", -1 for "give up", or the size of the whole frame. The decode functions then take
 * exactly that many bytes and check them again.
 */
#include "DecodeProtocol.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>

namespace DecodeProtocol {

namespace {

// Nine chars hold eight characters and the terminating zero; only the first eight are sent or
// compared.
constexpr char kMagic[9] = "SLVDEC1\n";
constexpr int kFields = (headerBytes - 8) / 4;
// The order is the order on the wire: encodeReply() puts its eight values in this sequence, so a
// field added or moved here has to be added or moved there too.
enum Field { fStatus, fFormat, fWidth, fHeight, fSourceWidth, fSourceHeight, fPageCount, fPixelBytes };
static_assert(kFields == fPixelBytes + 1);

// The largest page count and source side believed.
constexpr quint32 kMaximumPageCount = 10'000'000;
constexpr quint32 kMaximumSourceSide = 1'000'000;

// Also the list of formats that may cross the pipe: 0 means the format is not one of them, which
// makes encodeReply() convert and replyBytes() refuse.
int bytesPerPixel(quint32 format)
{
    switch (format) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied: return 4;
    case QImage::Format_Grayscale8: return 1;
    default: return 0;
    }
}

// Both bounds are included. Text that is not a whole number, or does not fit 64 bits, gives
// nullopt just like a number out of range.
std::optional<qint64> number(const QString& text, qint64 minimum, qint64 maximum)
{
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    if (!ok || n < minimum || n > maximum)
        return std::nullopt;
    return n;
}

// The fields in host byte order, indexed by Field; nothing but the magic has been checked yet, so
// the values go through replyBytes() before use.
struct Header {
    quint32 field[kFields];
};

// The header's fields when its magic is right (the caller checks the size).
std::optional<Header> readHeader(const QByteArray& bytes)
{
    if (bytes.size() < headerBytes || std::memcmp(bytes.constData(), kMagic, 8) != 0)
        return std::nullopt;
    Header h;
    for (int i = 0; i < kFields; ++i)
        h.field[i] = qFromLittleEndian<quint32>(bytes.constData() + 8 + 4 * i);
    return h;
}

// The whole reply's size for a header, -1 when it is not acceptable for `box`.
qint64 replyBytes(const Header& h, QSize box)
{
    const quint32 status = h.field[fStatus];
    // Comes before any cast to Status, so decodeReply() never makes a Status out of a number past
    // the last one.
    if (status > quint32(Status::refused))
        return -1;
    if (h.field[fPageCount] > kMaximumPageCount || h.field[fSourceWidth] > kMaximumSourceSide
        || h.field[fSourceHeight] > kMaximumSourceSide)
        return -1;
    // A reply without a picture is the bare header: a width, height or pixel count beside such a
    // status makes it unacceptable.
    if (status != quint32(Status::ok))
        return h.field[fWidth] == 0 && h.field[fHeight] == 0 && h.field[fPixelBytes] == 0 ? headerBytes : -1;
    const int bpp = bytesPerPixel(h.field[fFormat]);
    const quint32 w = h.field[fWidth];
    const quint32 ht = h.field[fHeight];
    if (bpp == 0 || w < 1 || ht < 1 || w > quint32(box.width()) || ht > quint32(box.height()))
        return -1;
    // Computed in 64 bits, so large sides cannot wrap round to a small number that matches the
    // 32-bit field. A 200x100 ARGB32 picture gives 200 * 100 * 4 = 80000 bytes, and with the
    // 40-byte header a reply of 80040.
    const qint64 pixels = qint64(w) * ht * bpp;
    if (h.field[fPixelBytes] != pixels)
        return -1;
    return headerBytes + pixels;
}

} // namespace

QString modeName(Mode mode)
{
    switch (mode) {
    case Mode::thumbnail: return QStringLiteral("thumbnail");
    case Mode::preview: return QStringLiteral("preview");
    case Mode::image: return QStringLiteral("image");
    case Mode::text: return QStringLiteral("text");
    case Mode::words: return QStringLiteral("words");
    }
    return {};
}

// Compares with modeName(), so each spelling stands in one place. A new mode has to join this list
// as well, or its name is not recognised.
std::optional<Mode> modeFromName(const QString& name)
{
    for (Mode m : {Mode::thumbnail, Mode::preview, Mode::image, Mode::text, Mode::words}) {
        if (name == modeName(m))
            return m;
    }
    return std::nullopt;
}

QStringList arguments(const Request& request)
{
    QStringList args;
    // Whole megabytes, rounded down, but at least 1 because the parser refuses 0: 300 KB is sent
    // as 1, 2.5 MB as 2. A limit of zero or less is left out altogether.
    if (request.memoryBytes > 0)
        args << QStringLiteral("--memory-mb=%1").arg(std::max<qint64>(1, request.memoryBytes / (1024 * 1024)));
    if (request.time.count() > 0)
        args << QStringLiteral("--time-ms=%1").arg(request.time.count());
    // The "--" ends the options, so a path that itself begins with "--" is still read as a path.
    args << QStringLiteral("--") << modeName(request.mode) << request.path
         << QStringLiteral("%1x%2").arg(request.box.width()).arg(request.box.height()) << QString::number(request.page);
    return args;
}

// Reverses arguments(): options in any order, "--", then exactly mode, path, box and page. An
// unknown option or a value out of range refuses the whole line; of an option given twice, the
// last counts.
std::optional<Request> parseArguments(const QStringList& arguments)
{
    Request r;
    qsizetype i = 0;
    for (; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        if (a == QLatin1String("--")) {
            ++i;
            break;
        }
        if (a.startsWith(QLatin1String("--memory-mb="))) {
            // 12 is the length of "--memory-mb=". The upper bound of 2^30 MB makes at most 2^50
            // bytes, so the multiplication below cannot overflow.
            const auto mb = number(a.mid(12), 1, qint64(1) << 30);
            if (!mb)
                return std::nullopt;
            r.memoryBytes = *mb * 1024 * 1024;
        } else if (a.startsWith(QLatin1String("--time-ms="))) {
            const auto ms = number(a.mid(10), 1, qint64(24) * 3600 * 1000);
            if (!ms)
                return std::nullopt;
            r.time = std::chrono::milliseconds(*ms);
        } else {
            return std::nullopt;
        }
    }
    // Without a "--" the loop runs to the end or stops at an unknown argument, so nothing is left
    // to count and the line is refused.
    if (arguments.size() - i != 4)
        return std::nullopt;
    const auto mode = modeFromName(arguments.at(i));
    r.path = arguments.at(i + 1);
    // "256x128" splits into two sides; "256" or "256x128x1" gives another count and is refused
    // below.
    const QStringList sides = arguments.at(i + 2).split(u'x');
    const auto page = number(arguments.at(i + 3), 0, kMaximumPageCount);
    if (!mode || r.path.isEmpty() || sides.size() != 2 || !page)
        return std::nullopt;
    const auto w = number(sides.at(0), 1, maximumSide);
    const auto h = number(sides.at(1), 1, maximumSide);
    if (!w || !h)
        return std::nullopt;
    r.mode = *mode;
    r.box = QSize(int(*w), int(*h));
    r.page = int(*page);
    return r;
}

QByteArray encodeReply(const Reply& reply)
{
    QImage image;
    Status status = reply.status;
    if (status == Status::ok) {
        image = reply.image;
        // An ok status without a picture is sent as unreadable, since the receiver refuses an ok
        // reply with sides of 0.
        if (image.isNull()) {
            status = Status::unreadable;
        } else if (bytesPerPixel(quint32(image.format())) == 0) {
            // Other formats, such as indexed colour, become 32-bit ones the receiver accepts;
            // premultiplied alpha is used only where there is an alpha channel to keep.
            image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                  : QImage::Format_RGB32);
        }
    }
    const int bpp = status == Status::ok ? bytesPerPixel(quint32(image.format())) : 0;
    const qint64 rowBytes = qint64(image.width()) * bpp;
    const qint64 pixelBytes = status == Status::ok ? rowBytes * image.height() : 0;

    QByteArray out;
    out.reserve(headerBytes + pixelBytes);
    out.append(kMagic, 8);
    auto put = [&out](quint32 v) {
        char b[4];
        qToLittleEndian<quint32>(v, b);
        out.append(b, 4);
    };
    const QSize source = reply.sourceSize.isValid() ? reply.sourceSize : QSize(0, 0);
    put(quint32(status));
    put(status == Status::ok ? quint32(image.format()) : 0);
    put(status == Status::ok ? quint32(image.width()) : 0);
    put(status == Status::ok ? quint32(image.height()) : 0);
    put(quint32(std::max(0, source.width())));
    put(quint32(std::max(0, source.height())));
    put(quint32(std::max(0, reply.pageCount)));
    put(quint32(pixelBytes));
    // Row by row, because QImage pads each row to a multiple of 4 bytes and the reply carries no
    // padding: a greyscale row 5 pixels wide takes 8 bytes in memory and 5 here.
    for (int y = 0; status == Status::ok && y < image.height(); ++y)
        out.append(reinterpret_cast<const char*>(image.constScanLine(y)), rowBytes);
    return out;
}

// `box` has to be the one the request was made with, as a picture larger than it yields -1.
// Nothing received yet counts as a good start and yields nullopt.
std::optional<qint64> expectedReplyBytes(const QByteArray& received, QSize box)
{
    if (received.size() < 8) {
        // A wrong start is known before the whole header is there.
        if (std::memcmp(received.constData(), kMagic, size_t(received.size())) != 0)
            return -1;
        return std::nullopt;
    }
    if (std::memcmp(received.constData(), kMagic, 8) != 0)
        return -1;
    if (received.size() < headerBytes)
        return std::nullopt;
    const auto h = readHeader(received);
    return h ? replyBytes(*h, box) : -1;
}

std::optional<Reply> decodeReply(QByteArray bytes, QSize box)
{
    const auto h = readHeader(bytes);
    // Short input, trailing bytes and an unacceptable header (-1) all fail this one comparison;
    // the casts and copies below rely on it.
    if (!h || replyBytes(*h, box) != bytes.size())
        return std::nullopt;
    Reply r;
    r.status = Status(h->field[fStatus]);
    // Zero on either side stands for an unknown source size, which is how encodeReply() writes an
    // invalid one.
    if (h->field[fSourceWidth] > 0 && h->field[fSourceHeight] > 0)
        r.sourceSize = QSize(int(h->field[fSourceWidth]), int(h->field[fSourceHeight]));
    r.pageCount = int(h->field[fPageCount]);
    if (r.status != Status::ok)
        return r;

    const int w = int(h->field[fWidth]);
    const int ht = int(h->field[fHeight]);
    const auto format = QImage::Format(h->field[fFormat]);
    const qsizetype rowBytes = qsizetype(w) * bytesPerPixel(h->field[fFormat]);
    const uchar* pixels = reinterpret_cast<const uchar*>(bytes.constData()) + headerBytes;
    // QImage wants 32-bit aligned rows: 32-bit formats have them, greyscale only when the width
    // divides by 4. To profit from this branch, the caller has to move its buffer in, since a
    // second reference makes isDetached() false.
    if (rowBytes % 4 == 0 && reinterpret_cast<quintptr>(pixels) % 4 == 0 && bytes.isDetached()) {
        // The image keeps the received buffer instead of a copy of it (a
        // buffer shared with someone else would be copied anyway).
        auto* keep = new QByteArray(std::move(bytes));
        // The array moved to the heap still owns the same bytes, and the cleanup function deletes
        // it once the last image sharing them is gone.
        uchar* own = reinterpret_cast<uchar*>(keep->data()) + headerBytes;
        r.image = QImage(
            own, w, ht, rowBytes, format, [](void* p) { delete static_cast<QByteArray*>(p); }, keep);
    } else {
        QImage image(w, ht, format);
        if (image.isNull())
            return std::nullopt;
        for (int y = 0; y < ht; ++y)
            std::memcpy(image.scanLine(y), pixels + qsizetype(y) * rowBytes, size_t(rowBytes));
        r.image = std::move(image);
    }
    if (r.image.isNull())
        return std::nullopt;
    return r;
}

namespace {
constexpr char kTextMagic[9] = "SLVTXT1\n";
}

// Text is sent only with an ok status, and is cut to the limit in bytes, not characters, because
// the receiver refuses a longer one.
QByteArray encodeTextReply(const TextReply& reply)
{
    QByteArray text = reply.status == Status::ok ? reply.text.toUtf8() : QByteArray();
    if (text.size() > maximumTextBytes)
        text.truncate(maximumTextBytes);
    QByteArray out(kTextMagic, 8);
    auto put = [&out](quint32 v) {
        char b[4];
        qToLittleEndian<quint32>(v, b);
        out.append(b, 4);
    };
    // Text replies know two outcomes, so refused goes out as unreadable; expectedTextReplyBytes()
    // rejects any status above that.
    put(quint32(reply.status == Status::ok ? Status::ok : Status::unreadable));
    put(quint32(std::max(0, reply.size.width())));
    put(quint32(std::max(0, reply.size.height())));
    put(quint32(text.size()));
    out.append(text);
    return out;
}

// Compares as much of the magic as has arrived, so a wrong start is known from its first wrong
// byte. The limits are checked before the size is returned, which keeps the reader from waiting
// for, or storing, more than maximumTextBytes of text.
std::optional<qint64> expectedTextReplyBytes(const QByteArray& received)
{
    const qsizetype n = std::min<qsizetype>(received.size(), 8);
    if (std::memcmp(received.constData(), kTextMagic, size_t(n)) != 0)
        return -1;
    if (received.size() < textHeaderBytes)
        return std::nullopt;
    const quint32 status = qFromLittleEndian<quint32>(received.constData() + 8);
    const quint32 w = qFromLittleEndian<quint32>(received.constData() + 12);
    const quint32 h = qFromLittleEndian<quint32>(received.constData() + 16);
    const quint32 bytes = qFromLittleEndian<quint32>(received.constData() + 20);
    if (status > quint32(Status::unreadable) || bytes > maximumTextBytes || w > quint32(maximumSide)
        || h > quint32(maximumSide))
        return -1;
    return textHeaderBytes + qint64(bytes);
}

std::optional<TextReply> decodeTextReply(const QByteArray& bytes)
{
    const std::optional<qint64> expected = expectedTextReplyBytes(bytes);
    if (!expected || *expected != bytes.size())
        return std::nullopt;
    TextReply r;
    r.status = Status(qFromLittleEndian<quint32>(bytes.constData() + 8));
    r.size = QSize(int(qFromLittleEndian<quint32>(bytes.constData() + 12)),
                   int(qFromLittleEndian<quint32>(bytes.constData() + 16)));
    r.text = QString::fromUtf8(bytes.constData() + textHeaderBytes, bytes.size() - textHeaderBytes);
    return r;
}

QStringList servingArguments(const Serving& serving)
{
    QStringList args;
    if (serving.memoryBytes > 0)
        args << QStringLiteral("--memory-mb=%1").arg(std::max<qint64>(1, serving.memoryBytes / (1024 * 1024)));
    if (serving.time.count() > 0)
        args << QStringLiteral("--time-ms=%1").arg(serving.time.count());
    if (serving.background)
        args << QStringLiteral("--background");
    // Has to stay last: parseServingArguments() looks for it only there.
    args << QStringLiteral("--serve");
    return args;
}

// The helper tries this before parseArguments(). The two do not clash, because a one-shot line
// ends with its page number. Here "--serve" is accepted only at the end, and the loop stops just
// before it.
std::optional<Serving> parseServingArguments(const QStringList& arguments)
{
    if (arguments.isEmpty() || arguments.last() != QLatin1String("--serve"))
        return std::nullopt;
    Serving s;
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        if (a.startsWith(QLatin1String("--memory-mb="))) {
            const auto mb = number(a.mid(12), 1, qint64(1) << 30);
            if (!mb)
                return std::nullopt;
            s.memoryBytes = *mb * 1024 * 1024;
        } else if (a.startsWith(QLatin1String("--time-ms="))) {
            const auto ms = number(a.mid(10), 1, qint64(24) * 3600 * 1000);
            if (!ms)
                return std::nullopt;
            s.time = std::chrono::milliseconds(*ms);
        } else if (a == QLatin1String("--background")) {
            s.background = true;
        } else {
            return std::nullopt;
        }
    }
    return s;
}

namespace {
constexpr char kRequestMagic[9] = "SLVREQ1\n";

// Thumbnail and preview requests are made only through the command line; in a frame they are
// refused.
bool isServedMode(quint32 mode)
{
    return mode == quint32(Mode::text) || mode == quint32(Mode::words) || mode == quint32(Mode::image);
}
} // namespace

// Carries mode, box and path alone. Page, memory and time are not sent: the limits were given when
// the long-lived helper started.
QByteArray encodeServingRequest(const Request& request)
{
    // The name in the file system's own encoding, so the length sent below counts bytes, not
    // characters.
    const QByteArray path = QFile::encodeName(request.path);
    QByteArray out(kRequestMagic, 8);
    auto put = [&out](quint32 v) {
        char b[4];
        qToLittleEndian<quint32>(v, b);
        out.append(b, 4);
    };
    put(quint32(request.mode));
    // A negative side becomes 0 here; cast to unsigned as it is, it would turn into a huge number
    // and be refused.
    put(quint32(std::clamp(request.box.width(), 0, maximumSide)));
    put(quint32(std::clamp(request.box.height(), 0, maximumSide)));
    put(quint32(path.size()));
    out.append(path);
    return out;
}

// serve() calls this with just the header to learn how much more to read: a 12-byte path makes 24
// + 12 = 36 bytes in all. An empty path is refused, while a box of 0x0 passes for the text modes.
std::optional<qint64> expectedRequestBytes(const QByteArray& received)
{
    const qsizetype n = std::min<qsizetype>(received.size(), 8);
    if (std::memcmp(received.constData(), kRequestMagic, size_t(n)) != 0)
        return -1;
    if (received.size() < requestHeaderBytes)
        return std::nullopt;
    const quint32 mode = qFromLittleEndian<quint32>(received.constData() + 8);
    const quint32 w = qFromLittleEndian<quint32>(received.constData() + 12);
    const quint32 h = qFromLittleEndian<quint32>(received.constData() + 16);
    const quint32 bytes = qFromLittleEndian<quint32>(received.constData() + 20);
    if (!isServedMode(mode) || w > quint32(maximumSide) || h > quint32(maximumSide) || bytes < 1
        || bytes > maximumPathBytes)
        return -1;
    // A picture fits a box of at least one pixel.
    if (mode == quint32(Mode::image) && (w < 1 || h < 1))
        return -1;
    return requestHeaderBytes + qint64(bytes);
}

std::optional<Request> decodeServingRequest(const QByteArray& bytes)
{
    const std::optional<qint64> expected = expectedRequestBytes(bytes);
    if (!expected || *expected != bytes.size())
        return std::nullopt;
    const QByteArray path = bytes.mid(requestHeaderBytes);
    // A path never holds a zero byte.
    if (path.contains('\0'))
        return std::nullopt;
    // Fields the frame does not carry keep the defaults of Request; serve() fills in the time
    // afterwards.
    Request r;
    r.mode = Mode(qFromLittleEndian<quint32>(bytes.constData() + 8));
    r.box = QSize(int(qFromLittleEndian<quint32>(bytes.constData() + 12)),
                  int(qFromLittleEndian<quint32>(bytes.constData() + 16)));
    r.path = QFile::decodeName(path);
    return r;
}

} // namespace DecodeProtocol
