#pragma once

#include "platform/files/OutsideFile.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// The folders Qt's own icon loader looks in for icon themes, looked at before
// Qt is told of them. Qt reads a theme's index.theme whole and opens its
// icon-theme.cache on the GUI thread, blocking and without a limit: a pipe in
// either place would stop the application before its window, a file of
// gigabytes fill its memory. So every theme of every folder is looked at
// first, with OutsideFile (which opens no pipe and reads nothing here), on
// the disk pool: a folder in which one theme's index or cache is not a
// regular file under its cap is left out of Qt's folders, with a warning,
// and the rest of the desktop's themes are used as before.
class IconThemeFolders {
public:
    IconThemeFolders() = delete;

    // A theme file Qt must not be given.
    struct Refusal {
        QString file;
        OutsideFile::Status status = OutsideFile::Status::NotRegular;
        bool operator==(const Refusal&) const = default;
    };
    // The first theme file in `folder` (one of Qt's search paths, holding a
    // theme in each of its subfolders) that is not fit for Qt; none when
    // every theme's index and cache is absent or a regular file under its
    // cap, or when the folder cannot be listed (Qt finds nothing there
    // either). Qt's resources (":/...") are Qt's own and never refused.
    static std::optional<Refusal> refusalIn(const QString& folder);

    struct Sorted {
        QStringList kept;
        // The folders left out, each with the reason as a line of the log.
        QStringList leftOut;
        QStringList reasons;
    };
    // Looks at `folders` on the disk pool and waits at most `wait` for the
    // answer: a folder not looked at by then (its file system hangs) is left
    // out too.
    static Sorted sort(const QStringList& folders, std::chrono::milliseconds wait);

    // The folders the X and Wayland cursor libraries look in for cursor
    // themes: XCURSOR_PATH's, or else the ones both libraries look in
    // without it. They read a cursor theme's index.theme (for the themes it
    // inherits) on the GUI thread, blocking, when the first window is shown.
    static QStringList cursorFolders();

    // Once per process, on the GUI thread, once the application object is
    // made and before the first icon is asked of Qt or a window is shown:
    // Qt's theme folders, every XDG data folder's "icons" (which Qt does not
    // know of outside a desktop session) and the cursor folders, each looked
    // at. The sound ones become Qt's theme folders, and Qt's fallback folders
    // keep only the sound ones; when a cursor folder is left out, XCURSOR_PATH
    // names the others (the cursor libraries read it at their first cursor).
    // Each folder left out is logged once. Later calls do nothing.
    static void useSoundFolders();

    // An index.theme is a few tens of kilobytes.
    static constexpr qint64 kIndexCap = 1024 * 1024;
    // A cache lists every picture of a theme: a few hundred kilobytes for the
    // largest themes installed, a few megabytes for the largest known.
    static constexpr qint64 kCacheCap = 32 * 1024 * 1024;
    // Looking at every theme takes a few milliseconds; only a file system
    // that does not answer takes this long.
    static constexpr std::chrono::milliseconds kWait{5000};
};
