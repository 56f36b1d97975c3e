#include "ThemePicture.h"

#include "platform/files/OutsideFile.h"
#include "platform/quicklook/ImageDecoder.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>

namespace ThemePicture {

QByteArray read(const QString& file)
{
    OutsideFile::Result read = OutsideFile::read(file, kCap);
    if (!read.ok())
        return {};
    if (QFileInfo(file).suffix().compare(QLatin1String("svg"), Qt::CaseInsensitive) == 0) {
        // The SVG reader opens the file an image element names (a pipe
        // there would hold it for ever); a theme's drawing embeds none.
        static const QRegularExpression names(QStringLiteral("<\\s*([\\w.-]+:)?image[\\s/>]|<!ENTITY"),
                                              QRegularExpression::CaseInsensitiveOption);
        if (names.match(QString::fromUtf8(read.bytes)).hasMatch())
            return {};
    }
    return std::move(read.bytes);
}

QImage decode(const QByteArray& bytes, const QString& file, int side, Fit fit)
{
    if (bytes.isEmpty())
        return {};
    side = std::max(side, 1);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QFileInfo(file).suffix().toLower().toLatin1();
    QImageReader reader(&buffer, format);
    // The size is read from the header, before anything is decoded.
    const QSize natural = reader.size();
    const bool drawing = format == "svg" || format == "svgz";
    if (!drawing
        && (!natural.isValid() || natural.isEmpty()
            || std::max(natural.width(), natural.height()) > std::max(kMaxDeclaredSide, side)))
        return {};
    // Decoded at the size drawn: a drawing at that size, a larger picture
    // scaled down as it is read (a colour map read whole and scaled after,
    // within the side checked above).
    if (natural.isValid() && !natural.isEmpty() && (drawing || natural.width() > side || natural.height() > side)
        && ImageDecoder::scaledReadKeepsColours(reader))
        reader.setScaledSize(natural.scaled(side, side, Qt::KeepAspectRatio));
    QImage img = reader.read();
    if (img.isNull())
        return {};
    const bool larger = img.width() > side || img.height() > side;
    if (img.size() != QSize(side, side) && (larger || fit == Fit::exactly))
        img = ImageDecoder::smoothlyScaled(std::move(img), QSize(side, side));
    return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace ThemePicture
