#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// A cursor file as the X and Wayland cursor libraries decode it: a header
// ("Xcur", its length, a version, the number of entries), a table of entries
// (type, nominal size, position) and, at each position, a chunk: an image
// (its header, width, height, hot spot, delay, then width x height pixels of
// four bytes) or a comment. The libraries allocate every image the table
// lists for the size they load, each entry on its own: a table of 65,536
// entries pointing at one 128 x 128 image in a file of 850 KB decodes to
// 4 GB. So a file is handed to them only when each entry's chunk lies in the
// file, is of the type and nominal size its entry says (the libraries refuse
// the file otherwise), no two chunks share a byte (what they decode to is
// then no more than the file), and each frame is at most kMaxSide pixels a
// side with its hot spot inside it. A cursor of one size is made of every
// frame of that size, each sent to the X server when it is first shown: a
// size has at most kMaxFrames frames of kMaxSizeBytes in all.
namespace CursorFile {

// Why `bytes` must not be decoded, or an empty string when it may.
QString problem(const QByteArray& bytes);

// Whether the X cursor library's own reader reads every image and comment
// of the file at `path` (one passed problem() first: the reader allocates
// what the table lists).
bool libraryReads(const QString& path);

// Installed cursors are 24 to 96 pixels a side, the largest known 256.
inline constexpr quint32 kMaxSide = 1024;
// Installed files are a few kilobytes to 4 MB (an animated cursor in five
// sizes).
inline constexpr qint64 kCap = 16 * 1024 * 1024;
// Animated cursors have up to a hundred or so frames a size.
inline constexpr qsizetype kMaxFrames = 256;
// The pixels of one size: one frame of kMaxSide a side, or 60 frames of 128.
inline constexpr qint64 kMaxSizeBytes = qint64(kMaxSide) * kMaxSide * 4;
// The libraries' own limits: entries in a table, bytes in a comment.
inline constexpr qint64 kMaxEntries = 0x10000;
inline constexpr quint32 kMaxComment = 0x100000;

} // namespace CursorFile
