#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <stop_token>

// The cursor theme the X and Wayland cursor libraries show, given to them as
// copies. Asked for a cursor, a library joins the theme's name (up to its
// first ':') to each cursor folder (XCURSOR_PATH's, in order; leading slashes
// are dropped and ".." is kept, so "../elsewhere" leads out of the folder),
// opens <folder>/<name>/cursors/<cursor> and, where it is not there, the
// themes the first "Inherits" line of the first <folder>/<name>/index.theme
// lists, then the same from "default"; blocking, on the window's thread,
// each time a cursor is first shown, and decoding every frame its table
// lists. The name comes from XCURSOR_THEME, the X resources (the server's or
// ~/.Xdefaults) or the desktop's settings. So the libraries are given no
// folder of the user's: the cursors Qt asks for of the theme they would show
// are read on the disk pool as outside files, each checked as a cursor file
// (CursorFile), and the fit ones copied into a folder of the program's own,
// as one theme inheriting nothing; XCURSOR_PATH names that folder alone and
// XCURSOR_THEME that theme. Every name Qt asks for is there, drawn where the
// theme has none fit: Qt's X11 support never falls back on the theme name
// of the desktop's settings, which would lead out of the folder. A file
// changed after the check is never the one a library opens.
namespace CursorThemes {

// The names the first Inherits line of `index` lists, as the libraries read
// it (lines of at most 8191 bytes).
QStringList inherited(const QByteArray& index);

// The theme folder a library makes of a cursor folder and a theme name.
QString themeFolder(const QString& folder, const QString& theme);

// A theme name as the libraries take it: up to its first ':'.
QString themeName(const QByteArray& value);

// The value X gives "Xcursor.theme" in the resource database `resources`
// (the text of ~/.Xdefaults or the server's RESOURCE_MANAGER): the most
// specific entry that matches, the last of equals; empty when none does.
QString resourceTheme(const QByteArray& resources);

// The theme folders a library looks in for a cursor of `theme` (empty: no
// theme) through `folders`, in its order: the theme's, the ones it inherits,
// then "default"'s. An index that is not a regular file under its cap is
// read as none, with a line in `reasons`.
QStringList searchOrder(const QStringList& folders, const QString& theme, QStringList* reasons);

// Makes the folder of copies `into` (with a "cursors" folder) holding, under
// the first name Qt's X11 support asks for, a drawn cursor of every shape
// it has none of (CursorShapes). False when some could not be made.
bool makeFolder(const QString& into);

struct Copied {
    // The cursors copied.
    int files = 0;
    // The bytes written.
    qint64 bytes = 0;
    // One line for the log for each cursor or index left out.
    QStringList reasons;
};
// Copies into the folder `into` (made when missing, with a "cursors"
// folder) each cursor Qt's X11 support asks for (CursorShapes::names) that
// a library would find for `theme` through `folders`: the first fit one of
// each name in searchOrder(); a file that is not a regular file under
// CursorFile::kCap, not a sound cursor file, or one the X cursor library's
// own reader does not read, is left out as if absent, as is one that would
// take the copies past kMaxCopied bytes. Each copy is written under a
// passing name, read back by the library and only then renamed into place:
// a library never reads one half written, nor one it refuses. The folder is
// made first (makeFolder); a shape whose names the theme has none of is then
// given the theme's cursor of the nearest shape, or keeps the drawn one.
// Ends early, with what is copied by then, once `stop` is requested.
Copied copy(const QStringList& folders, const QString& theme, const QString& into, std::stop_token stop = {});

// More themes than this followed from one name is not a theme set.
inline constexpr qsizetype kMaxThemes = 4096;

// What the copies may take of the runtime folder (a memory file system) in
// all: an installed theme's cursors take 2 to 12 MB.
inline constexpr qint64 kMaxCopied = 32 * 1024 * 1024;

// The name of the theme of copies.
inline constexpr char kOwnTheme[] = "selvane";

// The folders the X and Wayland cursor libraries look in for cursor themes
// with XCURSOR_PATH set to `path`: its folders, or the ones both libraries
// look in when it is empty.
QStringList cursorFolders(const QByteArray& path);

// First thing in main(), while the process has one thread (the environment
// is changed here, and changing it while another thread reads it is not
// safe): keeps the user's XCURSOR_PATH and XCURSOR_THEME, for useCopies(),
// and points the libraries at the folder of copies that useCopies() makes:
// XCURSOR_THEME names the theme of copies, and XCURSOR_PATH a descriptor of
// the process (/proc/self/fd/<n>) that is no folder until that folder is
// put there, so that nothing is found through it before. The programs the
// application starts get the user's values (UserEnvironment).
void pointLibraries();

// Once, on the window's thread, after the application object is made and
// before a window is shown: the theme the libraries would show is found
// (the user's XCURSOR_THEME, else the X resources when the platform is X11)
// and copied on the disk pool into a folder of the process's scratch
// (removed when it ends). The window waits at most `wait` for that folder
// to hold a drawn cursor of every shape, never for the copies, which are
// used as they are renamed into place; where the folder is not made by
// then, the libraries find nothing (the X server's own cursors are shown).
// Nothing when pointLibraries() did not run.
void useCopies(std::chrono::milliseconds wait);

} // namespace CursorThemes
