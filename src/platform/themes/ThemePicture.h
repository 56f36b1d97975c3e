#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// A picture file of an icon theme (IconThemeFiles names it), read as every
// file of the desktop's is (a regular file only, opened without waiting, at
// most kCap bytes) and decoded from memory, on any thread.
namespace ThemePicture {

// A theme's picture is a few kilobytes to a megabyte; a larger file is not one.
inline constexpr qint64 kCap = 8 * 1024 * 1024;
// The largest side a theme's raster picture may declare: installed
// application icons go to 512 pixels, a few to 1024. A small file can declare
// far more (a PNG of one colour compresses 5600 x 5600 pixels to 135 KB) and
// would take seconds and 120 MB to decode; it is refused from its header.
inline constexpr int kMaxDeclaredSide = 1024;

// The file's bytes; empty when it is not a regular file under the cap, or
// when it is a drawing that names another file (an embedded picture by path,
// an entity): decoding it would open that file as it is, blocking.
QByteArray read(const QString& file);

enum class Fit {
    exactly,   // scaled to fit the square, up or down
    notLarger, // a smaller picture keeps its own size
};
// The picture of `bytes` (read from `file`, whose suffix gives the format)
// in a square of `side` pixels, decoded at that size (a drawing drawn at it);
// null when it does not decode, or when its header declares no size or a side
// above both kMaxDeclaredSide and `side`.
QImage decode(const QByteArray& bytes, const QString& file, int side, Fit fit = Fit::exactly);

inline QImage image(const QString& file, int side, Fit fit = Fit::exactly)
{
    return decode(read(file), file, side, fit);
}

} // namespace ThemePicture
