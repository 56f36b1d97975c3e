#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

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
// A cursor file as the cursor libraries read it: one image chunk of
// side x side pixels (nominal size `side`, hot spot at `hot`) for each of
// `frames`, each listed once in the table, and then `repeats` more table
// entries that all point at the first image (the libraries decode each entry
// on its own: 65,536 of them at one 64 x 64 image decode to 1 GB).
QByteArray cursorFile(quint32 side, int frames = 1, int repeats = 0, quint32 hot = 0);
// An icon theme `name`, in a temporary folder of its own, made Qt's icon
// theme (its only search path) while this lives: its generic text icon (the
// last one every file's type is looked for under) is a 512-pixel picture of
// noise (some 850 KB) with a green middle, so that reading it shows in the
// reading thread's count of bytes read. Nothing of it is listed or kept yet.
class NoisyTextIconTheme {
public:
    explicit NoisyTextIconTheme(const QString& name);
    ~NoisyTextIconTheme();
    NoisyTextIconTheme(const NoisyTextIconTheme&) = delete;
    NoisyTextIconTheme& operator=(const NoisyTextIconTheme&) = delete;

    // The picture's path; empty when the theme could not be written.
    const QString& picture() const { return m_picture; }

private:
    QTemporaryDir m_folder;
    QString m_picture;
    QStringList m_searchPaths;
    QString m_themeName;
};
// The bytes the calling thread has read so far through read(2) and its kind
// (the kernel's count for the thread); -1 when the kernel does not tell.
qint64 bytesReadByThisThread();
} // namespace TestSupport
