#include "support/ImageFixtures.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>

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
    if (!writer.write(img))
        return {};
    // Start of frame: FFC0 (baseline) or FFC2 (progressive), length (2),
    // precision (1), height (2), width (2).
    const qsizetype sof = bytes.indexOf(progressive ? QByteArray("\xff\xc2", 2) : QByteArray("\xff\xc0", 2));
    if (sof < 0)
        return {};
    qToBigEndian<quint16>(height, bytes.data() + sof + 5);
    qToBigEndian<quint16>(width, bytes.data() + sof + 7);
    return bytes;
}

} // namespace TestSupport
