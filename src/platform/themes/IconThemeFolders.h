#pragma once

#include "platform/files/OutsideFile.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// The folders of the desktop's icon themes, looked at before anything reads a
// theme from them. Qt's icon loader reads a theme's files on the GUI thread,
// blocking and without a limit: a pipe would stop the application before its
// window, a file of gigabytes fill its memory, an index declaring tens of
// thousands of folders make every look-up walk them all. So every theme of
// every folder is looked at first, with OutsideFile (which opens no pipe), on
// the disk pool: a folder in which one theme is not fit is left out, with a
// warning, and the rest of the desktop's themes are used as before. The icon
// themes' pictures are then found and read by IconThemeFiles, each read
// checked: Qt's own icon loader is given none of these folders. (The cursor
// libraries are given copies of their own: CursorThemes.)
class IconThemeFolders {
public:
    IconThemeFolders() = delete;

    // A theme file that must not be read.
    struct Refusal {
        QString file;
        OutsideFile::Status status = OutsideFile::Status::NotRegular;
        // For an index of icons that declares more than kMaxFolders
        // folders: how many (its status is Read then).
        qsizetype folders = 0;
        bool operator==(const Refusal&) const = default;
    };
    // The first theme file in `folder` (holding a theme in each of its
    // subfolders) that is not fit; none when every theme's files
    // are absent or regular files under their caps (and its index declares
    // no more than kMaxFolders folders), or when the folder cannot be
    // listed (nothing is found there either). Qt's resources (":/...") are
    // Qt's own and never refused.
    static std::optional<Refusal> refusalIn(const QString& folder);

    struct Sorted {
        QStringList kept;
        // The folders left out, each with the reason as a line of the log.
        QStringList leftOut;
        QStringList reasons;
    };
    // Looks at `folders` on the disk pool, and waits at most `wait` for the
    // answer (less when the start's waits end sooner: StartWaits): a folder
    // not looked at by then (its file system hangs) is left out too.
    static Sorted sort(const QStringList& folders, std::chrono::milliseconds wait);

    // Once per process, on the GUI thread, once the application object is
    // made and before the first icon is drawn or a window is shown: the
    // folders Qt's icon loader looks in by default (the home's .icons and
    // every XDG data folder's "icons"), named without looking at them here,
    // each looked at on the disk pool. The sound ones
    // become themeFolders(), and Qt's icon loader keeps only its own
    // resources (":/..."); each folder left out is logged once. The cursor
    // libraries are then given checked copies (CursorThemes::useCopies).
    // Later calls do nothing.
    static void useSoundFolders();
    // The icon-theme folders IconThemeFiles looks in: the sound ones once
    // useSoundFolders() ran, Qt's own before.
    static QStringList themeFolders();

    // An index.theme is a few tens of kilobytes.
    static constexpr qint64 kIndexCap = 1024 * 1024;
    // A cache lists every picture of a theme: a few hundred kilobytes for the
    // largest themes installed, a few megabytes for the largest known.
    static constexpr qint64 kCacheCap = 32 * 1024 * 1024;
    // Installed themes declare a hundred to some six hundred folders; every
    // look-up of a name walks them all where a theme has no cache.
    static constexpr qsizetype kMaxFolders = 4000;
    // Looking at every theme takes a few milliseconds; only a file system
    // that does not answer takes this long.
    static constexpr std::chrono::milliseconds kWait{5000};
};
