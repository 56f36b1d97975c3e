#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>

// The cursor themes the X and Wayland cursor libraries could open, followed
// as they follow them. Asked for a cursor, a library joins each theme name to
// each cursor folder (XCURSOR_PATH's, in order; a name's leading slashes are
// dropped, ".." is kept, so "../elsewhere" and "/../x" lead out of the
// folder), opens <folder>/<name>/cursors/<cursor> and, when it is not there,
// <folder>/<name>/index.theme for the names its first "Inherits" line lists
// (separated by ';', ',', ':' or white space; an empty list names the folder
// itself), and goes on with those, blocking on each file, on the GUI thread.
// So every theme reachable that way from the names a library may be asked for
// (each theme in the folders, "default", XCURSOR_THEME) is looked at, its
// index and every file under its cursors/, with OutsideFile: a cursor folder
// through which one that is not fit is reached is left out, and the rest
// looked at again without it.
namespace CursorThemes {

// The names the first Inherits line of `index` lists, as the libraries read
// it (lines of at most 8191 bytes).
QStringList inherited(const QByteArray& index);

// The theme folder a library makes of a cursor folder and a theme name.
QString themeFolder(const QString& folder, const QString& theme);

struct Followed {
    QStringList kept;
    // One line for the log for each folder left out.
    QStringList reasons;
};
// The cursor folders of `folders` through which no file that is not fit is
// reached from `names` or any theme in the folders.
Followed follow(const QStringList& folders, const QStringList& names);

// follow() on the disk pool, waiting at most `wait`: the folders not looked
// at by then are left out too.
Followed followOnDisk(const QStringList& folders, const QStringList& names, std::chrono::milliseconds wait);

// More names than this followed from the folders is not a theme set.
inline constexpr qsizetype kMaxNames = 4096;

} // namespace CursorThemes
