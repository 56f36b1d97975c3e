#pragma once

#include <QByteArray>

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
// One PNG chunk: its length, type, data and the CRC of type and data.
QByteArray pngChunk(const char* type, const QByteArray& data);
} // namespace TestSupport
