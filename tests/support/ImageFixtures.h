#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

namespace TestSupport {
// A real small JPEG (16×16) whose frame header announces another size, so a
// decoder believes the announced size until it reads the data. A progressive
// one makes the decoder hold every coefficient of that size in memory (about
// 3 bytes a pixel) before the first pixel comes out.
QByteArray jpegAnnouncing(quint16 width, quint16 height, bool progressive = false);
// A true PNG of width x height transparent pixels (8-bit RGBA) that decodes to
// all of them: its data is a run of zeros, compressed some 160 times
// (5600 x 5600 pixels: 120 MB decoded from under 800 KB).
QByteArray pngOfZeros(quint32 width, quint32 height);
// A PNG of `size` in one colour, `colour`, the last entry of a colour map of
// 2^`bits` entries (the others grey), with its alpha in a transparency chunk
// when it is not opaque: the bytes as drawing programs save a plain fill.
QByteArray colourMapPng(QSize size, int bits, QRgb colour);
// The first pixel of `image` that is not `colour` within the rounding of
// premultiplied alpha ("pixel 3,4 is #..., not #..."); empty when none.
QString firstPixelUnlike(const QImage& image, QRgb colour);
// One PNG chunk: its length, type, data and the CRC of type and data.
QByteArray pngChunk(const char* type, const QByteArray& data);
} // namespace TestSupport
