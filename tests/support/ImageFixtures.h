#pragma once

#include <QByteArray>

namespace TestSupport {
// A real small JPEG (16×16) whose frame header announces another size, so a
// decoder believes the announced size until it reads the data. A progressive
// one makes the decoder hold every coefficient of that size in memory (about
// 3 bytes a pixel) before the first pixel comes out.
QByteArray jpegAnnouncing(quint16 width, quint16 height, bool progressive = false);
} // namespace TestSupport
