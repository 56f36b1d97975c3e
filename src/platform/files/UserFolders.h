#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <chrono>

// The user's folders the desktop names in user-dirs.dirs, under the user's
// configuration folder (XDG_DESKTOP_DIR="$HOME/Desktop", ...). Qt's
// QStandardPaths opens that file as it is, blocking and whole, at every
// question: a pipe there would hold the window for ever, a file of hundreds of
// megabytes for tens of seconds. Here it is read as every file of the
// desktop's is (a regular file only, opened without waiting, at most kCap
// bytes), once, again only when it changes, and each entry is taken by the
// file's own rule (a value is "$HOME/…" or an absolute path; anything else
// stands for the usual folder), where Qt takes a relative path, "$HOMEWORK"
// and a mangled name that is not UTF-8 as they come.
namespace UserFolders {

enum class Folder { desktop, documents, downloads, pictures, videos, music };

// The file is a few hundred bytes.
inline constexpr qint64 kCap = 64 * 1024;
// How long a question waits for the read prepare() started.
inline constexpr std::chrono::milliseconds kWait{2000};

// Starts reading the file on the disk pool; the application does it as it
// starts, so that its window's thread finds it read. Once the application
// object is made.
void prepare();

// The folder's path: the file's entry ("$HOME" standing for the home
// folder), or the home folder's Desktop, Documents, Downloads, Pictures,
// Videos or Music where it has none that names a folder. On any thread; the
// window's thread, once prepare() read the file, looks at no file (a change
// is seen a moment later, once the disk pool looked again), and waits for
// the first read at most kWait, less when the start's waits end sooner
// (StartWaits).
QString path(Folder folder);

// The folder's path by the entries of `file` (a user-dirs.dirs) for the home
// folder `home`.
QString pathIn(const QByteArray& file, Folder folder, const QString& home);

} // namespace UserFolders
