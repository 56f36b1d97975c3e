/*
 * Turns an image file into a picture that fits a box, checking the announced size, when there is
 * one, before the pixels are read. The overloads taking a path end in the one taking a reader,
 * which asks for a scaled read where that keeps the colours and afterwards shrinks whatever still
 * exceeds the box. The set of supported MIME types is the only state kept between calls.
 */
#include "ImageDecoder.h"

#include <QImageReader>
#include <QMimeType>
#include <QSet>

#include <limits>
#include <utility>

ImageDecoder::Result ImageDecoder::decode(const QString& path, QSize box, const Limits& limits)
{
    QImageReader reader(path);
    return decode(reader, box, limits);
}

ImageDecoder::Result ImageDecoder::decode(const QString& path, QSize box) { return decode(path, box, Limits()); }

ImageDecoder::Result ImageDecoder::decode(QImageReader& reader, QSize box, const Limits& limits)
{
    Result r;
    if (box.width() < 1 || box.height() < 1)
        return r;
    reader.setAutoTransform(true);
    reader.setAllocationLimit(limits.allocationLimitMB);
    if (!reader.canRead())
        return r;

    const QSize header = reader.size();
    r.sourceSize = header;
    if (header.isValid()) {
        // isValid() accepts a side of 0, so that case is refused here.
        if (header.width() < 1 || header.height() < 1 || header.width() > limits.maximumSide
            || header.height() > limits.maximumSide) {
            r.status = Status::refused;
            return r;
        }
        // Widened before multiplying: 65535 x 65535 does not fit a 32-bit int.
        const qint64 pixels = qint64(header.width()) * header.height();
        const QByteArray format = reader.format().toLower();
        const bool vector = format == "svg" || format == "svgz";
        // With the default limits 10000 x 8000, 80 million pixels, passes as JPEG and is refused
        // as PNG.
        const qint64 maximumPixels = vector       ? std::numeric_limits<qint64>::max()
            : format == "jpeg" || format == "jpg" ? limits.maximumScaledDecodePixels
                                                  : limits.maximumFullDecodePixels;
        if (pixels > maximumPixels) {
            r.status = Status::refused;
            return r;
        }
        // A colour map is read whole, within the cap above, and scaled below.
        if (scaledReadKeepsColours(reader) && (header.width() > box.width() || header.height() > box.height())) {
            QSize target = header.scaled(box, Qt::KeepAspectRatio);
            // A thin picture can round down to nothing: 20000 x 10 in a 256 x 256 box gives 256 x
            // 0, raised here to 256 x 1.
            target = target.expandedTo(QSize(1, 1));
            reader.setScaledSize(target);
        }
    }

    QImage image = reader.read();
    if (image.isNull())
        return r;
    // Rotation comes after the scaled read, so a turned 4000 x 3000 photo in a 400 x 100 box is
    // read as 133 x 100, becomes 100 x 133 and is shrunk here to 75 x 100.
    if (image.width() > box.width() || image.height() > box.height())
        image = smoothlyScaled(std::move(image), box);
    r.status = Status::ok;
    r.image = std::move(image);
    return r;
}

bool ImageDecoder::scaledReadKeepsColours(QImageReader& reader)
{
    const QImage::Format stored = reader.imageFormat();
    const bool colourMap =
        stored == QImage::Format_Mono || stored == QImage::Format_MonoLSB || stored == QImage::Format_Indexed8;
    return !colourMap || reader.format().toLower() != "png";
}

QImage ImageDecoder::smoothlyScaled(QImage image, QSize box)
{
    // Smooth scaling needs colours, not a colour map's indexes.
    if (image.depth() < 32)
        image =
            image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    return image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

bool ImageDecoder::canDecode(const QMimeType& mime)
{
    if (!mime.isValid())
        return false;
    static const QSet<QString> supported = [] {
        QSet<QString> s;
        for (const QByteArray& m : QImageReader::supportedMimeTypes())
            s.insert(QString::fromLatin1(m));
        return s;
    }();
    if (supported.contains(mime.name()))
        return true;
    // A plugin may list the same type under another of its names.
    for (const QString& alias : mime.aliases()) {
        if (supported.contains(alias))
            return true;
    }
    return false;
}
