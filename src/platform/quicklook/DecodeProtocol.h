#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// What the application and the decoding helper (`selvane-decode`) say to each
// other. The request is the helper's argument list:
//
//   selvane-decode [--memory-mb=N] [--time-ms=N] -- MODE PATH WIDTHxHEIGHT PAGE
//
// MODE is "thumbnail" (the desktop's thumbnail cache, else the image or the
// first PDF page), "preview" (the image, or the PDF page PAGE counted from 0,
// with the source's size and page count) or "image" (the file as an image
// whatever its name says, e.g. a thumbnailer's output). The picture is scaled
// to fit WIDTH × HEIGHT pixels. Two modes recognise text instead of giving a
// picture: "text" (the text of an image or PDF, for the text index; the box
// is unused) and "words" (the words of the image scaled to fit the box, each
// with its box in that picture's pixels, for selecting text on the picture).
//
// The reply, on standard output, is a fixed header of little-endian 32-bit
// fields followed by the pixels, row after row with no padding:
//
//   "SLVDEC1\n" status format width height sourceWidth sourceHeight pageCount pixelBytes
//
// (a source size of 0 × 0 is unknown); status 0 is a picture, 1 a file that could not be read, 2 one whose
// announced size was refused (no pixels follow either); format is a QImage
// format among RGB32, ARGB32, ARGB32_Premultiplied and Grayscale8. The
// application checks the header against what it asked for before it takes the
// pixels, so a reply can never be bigger than the box it asked for.
//
// The reply of "text" and "words" is
//
//   "SLVTXT1\n" status width height textBytes   then textBytes of UTF-8
//
// (status 0 text, 1 unreadable; width × height the recognised picture for
// "words", else 0 × 0). A "words" text holds one word a line, "x y w h\tword".
//
// The helper also has a long-lived form, so that what it loads (the
// recognition engine, the image formats) is made once for many files and no
// file pays for starting a process:
//
//   selvane-decode [--memory-mb=N] [--time-ms=N] [--background] --serve
//
// reads requests from standard input, one after the other, each
//
//   "SLVREQ1\n" mode width height pathBytes   then pathBytes of the file's path
//
// (little-endian 32-bit fields; mode "text", "words" or "image" by its number
// in Mode; the path in the file system's encoding), and answers each before it
// reads the next: "text" and "words" with a text reply, "image" with a picture
// reply fitting WIDTH × HEIGHT (each at least 1). Its address space is limited
// for its whole life, its processor time afresh for each file;
// "--background" runs it at idle priority. It ends when its input ends.
namespace DecodeProtocol {

// The two helper programs, installed side by side: the picture helper the
// application starts, and the one it goes on as for PDF pages and text
// (see DecodeHelper).
constexpr const char* pictureHelperName = "selvane-decode";
constexpr const char* documentsHelperName = "selvane-decode-documents";

enum class Mode { thumbnail, preview, image, text, words };
enum class Status : quint32 { ok = 0, unreadable = 1, refused = 2 };

struct Request {
    Mode mode = Mode::thumbnail;
    QString path;
    QSize box;
    int page = 0;
    // The helper's address space (RLIMIT_AS); 0 leaves it unlimited.
    qint64 memoryBytes = 0;
    // The helper's time: its processor time limit (RLIMIT_CPU) and the deadline
    // of PDF rendering; 0 leaves it unlimited.
    std::chrono::milliseconds time{0};
};

struct Reply {
    Status status = Status::unreadable;
    QImage image;
    // The source's own size when known (invalid otherwise).
    QSize sourceSize;
    int pageCount = 0;
};

constexpr int headerBytes = 40;
// The largest box side a request may ask for.
constexpr int maximumSide = 16384;

QString modeName(Mode mode);
std::optional<Mode> modeFromName(const QString& name);

QStringList arguments(const Request& request);
// Nothing when the arguments are not a well-formed request.
std::optional<Request> parseArguments(const QStringList& arguments);

// The header and pixels for a reply (the image converted to one of the formats
// the protocol carries).
QByteArray encodeReply(const Reply& reply);

// The reply's whole size once its header has arrived: nothing while fewer than
// headerBytes are there, -1 when the header is malformed or announces a
// picture that does not fit `box`.
std::optional<qint64> expectedReplyBytes(const QByteArray& received, QSize box);
// The reply, when `bytes` is exactly one well-formed reply fitting `box`. The
// image keeps the buffer rather than copying it where it can.
std::optional<Reply> decodeReply(QByteArray bytes, QSize box);

// The largest text reply accepted.
constexpr qint64 maximumTextBytes = qint64(4) << 20;
constexpr int textHeaderBytes = 24;

struct TextReply {
    Status status = Status::unreadable;
    QString text;
    // The picture the words were recognised in ("words").
    QSize size;
};
QByteArray encodeTextReply(const TextReply& reply);
// As expectedReplyBytes, for a text reply.
std::optional<qint64> expectedTextReplyBytes(const QByteArray& received);
std::optional<TextReply> decodeTextReply(const QByteArray& bytes);

// The long-lived helper.
struct Serving {
    // Its address space (RLIMIT_AS); 0 leaves it unlimited.
    qint64 memoryBytes = 0;
    // The processor time one file may take; 0 leaves it unlimited.
    std::chrono::milliseconds time{0};
    // Idle scheduling and disk priority, at the lowest nice level.
    bool background = false;
};
QStringList servingArguments(const Serving& serving);
// The long-lived helper's exit code when what it needs could not be started
// (as a shell's for a command it cannot run): no file is to blame.
constexpr int notStartedExitCode = 127;
// Nothing when the arguments are not a well-formed "--serve" run.
std::optional<Serving> parseServingArguments(const QStringList& arguments);

constexpr int requestHeaderBytes = 24;
constexpr qint64 maximumPathBytes = 65536;
// A request of the "text", "words" or "image" mode (path, mode and box of
// `request`).
QByteArray encodeServingRequest(const Request& request);
// As expectedReplyBytes, for a request.
std::optional<qint64> expectedRequestBytes(const QByteArray& received);
// The request, when `bytes` is exactly one well-formed request of those modes.
std::optional<Request> decodeServingRequest(const QByteArray& bytes);

} // namespace DecodeProtocol
