#pragma once

#include <QImage>
#include <QSize>
#include <QString>

class QImageReader;
class QMimeType;

// Bounded decoding of image files that may come from anywhere.
//
// The size an image announces in its header is checked before any pixel is
// decoded: absurd dimensions are refused outright; JPEG, which decodes at an
// eighth of its size when asked for a small picture, may be bigger than the
// formats that decode the whole bitmap before scaling it (PNG, GIF, BMP, ...);
// vector images render at the asked size. The reader's allocation limit
// catches whatever the header did not say. Safe to call from any thread.
class ImageDecoder {
public:
    struct Limits {
        // No side of a decodable image may be longer than this.
        int maximumSide = 65535;
        // Formats that decode the whole bitmap before scaling are refused
        // above this many pixels (about 200 MB as 32-bit pixels).
        qint64 maximumFullDecodePixels = 50'000'000;
        // JPEG is refused above this many pixels (a progressive JPEG keeps all
        // its coefficients in memory while decoding, about 3 bytes a pixel).
        qint64 maximumScaledDecodePixels = 100'000'000;
        // Passed to QImageReader::setAllocationLimit (megabytes).
        int allocationLimitMB = 256;
    };

    enum class Status { ok, unreadable, refused };

    struct Result {
        Status status = Status::unreadable;
        QImage image;
        // The image's own size as its header gives it (invalid when unknown).
        QSize sourceSize;
    };

    // Decodes the file scaled down to fit in `box` keeping its aspect ratio
    // (never enlarged), with EXIF orientation applied.
    static Result decode(const QString& path, QSize box, const Limits& limits);
    static Result decode(const QString& path, QSize box);
    // The same for a reader already set up (its device or file name).
    static Result decode(QImageReader& reader, QSize box, const Limits& limits);

    // Whether the reader may decode its picture scaled (setScaledSize) and
    // keep its colours: not a PNG with a colour map, which the PNG reader's
    // own scaled read turns into noise (one bit a pixel, or with a
    // transparent entry); such a picture is read whole and scaled after
    // (smoothlyScaled).
    static bool scaledReadKeepsColours(QImageReader& reader);
    // `image` scaled smoothly to `box` keeping its aspect ratio, in colours
    // (a colour map's indexes are not scaled).
    static QImage smoothlyScaled(QImage image, QSize box);

    // Whether QImageReader has a plugin for this MIME type (or one it inherits).
    static bool canDecode(const QMimeType& mime);
};
