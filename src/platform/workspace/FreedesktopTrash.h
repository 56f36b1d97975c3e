#pragma once

#include "platform/quicklook/FileStamp.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Moving files to the freedesktop Trash, so that the desktop's file manager
// lists them and can restore them.
//
// A file on the file system of the home Trash ($XDG_DATA_HOME/Trash) goes
// there; a file on another file system goes to the Trash of that file system's
// top folder ($topdir/.Trash/$uid when $topdir/.Trash is an administrator's
// sticky folder, else $topdir/.Trash-$uid). A file is only ever renamed, never
// copied: where no Trash folder on its file system can be used, the file stays
// where it is and the failure is reported.
//
// Each move first writes the restore information completely under a
// temporary name in info/, then claims a name by renaming (or linking) it to
// info/<name>.trashinfo without replacing anything, then renames the file to
// files/<name>; when the rename fails the restore information is removed
// again. So a move cut short (the process killed) never leaves an empty or
// partial .trashinfo; it can leave one whose file is still in place, and such
// stale information (older than a minute, its files/<name> missing) is
// removed, with our own stray temporary files, the first time a process uses
// that Trash. Every step is bounded: a fixed number of names is tried, and a
// failure other than a name clash ends the attempt at once.
//
// Nothing goes through a link: a symbolic link is moved as itself; a Trash
// folder, its "files" or its "info" that is a link (or not the user's) is not
// used; restore information is only ever made under a new name, never
// written over what is there; and only regular files are removed from info/.
//
// A move the user confirmed for a file as it was shown (`confirmed`) is
// checked twice: right before the rename, the file at the path must be that
// one (device, inode, type, size, modification and change time, the entry
// itself, not where a link leads); after it, what was moved must still be
// (the rename itself changes the change time, so that is not compared). A
// file put at the path between the check and the rename, or changed then,
// is put back where it was, without replacing anything there, and its
// restore information removed; the move is reported as changed since it was
// shown. Where it cannot go back it stays in the Trash, and the report says
// where; one taken out of the Trash before it could go back (the Trash
// emptied meanwhile) is reported as in neither place, and its restore
// information goes.
class FreedesktopTrash {
public:
    struct Outcome {
        bool trashed = false;
        QString error;       // when not trashed: what went wrong
        QString trashedPath; // when trashed: where the file is now (…/files/<name>)
        QString infoPath;    // when trashed: its restore information (…/info/<name>.trashinfo)
    };

    // Names tried per file: the file's own name (shortened where it must be),
    // then "<stem>.2<.ext>" … up to kNumberedNames, then kRandomNames names with
    // a random part.
    static constexpr int kNumberedNames = 64;
    static constexpr int kRandomNames = 32;
    // The longest tail after the last dot that counts as an extension (bytes).
    static constexpr int kMaxExtensionBytes = 32;

    FreedesktopTrash() = delete;

    // $XDG_DATA_HOME/Trash; empty when there is no data folder.
    static QString homeTrash();
    // Makes the home Trash with its "files" and "info" folders (0700) where they
    // are missing; false when that cannot be done, or when a symbolic link is
    // in the place of any of them.
    static bool makeHomeTrash(QString* error = nullptr);

    // Moves one file (or folder, or symbolic link itself) to the Trash of its
    // file system. The home Trash is made first when missing; without it
    // nothing is moved. With `confirmed`, only that file moves (see above).
    static Outcome moveToTrash(const QString& path, const FileStamp* confirmed = nullptr);

    // --- Building blocks (used by moveToTrash; public for tests) ---

    // The Trash folder of a top folder (mount point) for the current user, made
    // when missing: $topdir/.Trash/$uid where $topdir/.Trash is a real folder
    // (not a link) with the sticky bit, else $topdir/.Trash-$uid. Each must be a
    // real folder owned by the user. Empty when neither can be used.
    static QString topDirectoryTrash(const QString& topDir);
    // Moves `path` into the Trash folder `trashDir` (which has "files" and
    // "info", all three the user's own folders, none a link), writing `pathKey` as the restore path (absolute for the home
    // Trash, relative to the top folder for a top-folder Trash).
    static Outcome moveInto(const QString& trashDir, const QString& path, const QByteArray& pathKey,
                            const FileStamp* confirmed = nullptr);
    // The name tried at attempt `attempt` (0 first) for a file named `name`,
    // at most `maxBytes` bytes long: the extension (the part from the last dot,
    // when short) is kept and the part before it is cut on a UTF-8 character
    // boundary. Empty when no name fits.
    static QByteArray candidateName(const QByteArray& name, int attempt, int maxBytes);
    // The text of a .trashinfo file: the path percent-encoded, the date in
    // local time as YYYY-MM-DDThh:mm:ss.
    static QByteArray infoContents(const QByteArray& pathKey, const QDateTime& deletionDate);
    // Removes from the Trash folder `trashDir` what an interrupted move left:
    // restore information whose files/<name> does not exist, and temporary
    // information files of ours, each when last changed at least `minAgeSecs`
    // ago (a move under way in another process is never disturbed). Returns
    // how many files were removed.
    static int removeStaleInformation(const QString& trashDir, qint64 minAgeSecs = kStaleAgeSecs);
    static constexpr qint64 kStaleAgeSecs = 60;

    // The steps of one move, for tests that stop a move between two of them.
    // `checked`: the file at the path was found to be the one confirmed, and
    // is renamed next; `moved`: it was renamed, and what moved is checked next.
    enum class Step { infoWritten, nameClaimed, checked, moved };
    // Called at each step of moveInto when set (tests only; a hook that throws
    // stands for a process killed there).
    using StepHook = void (*)(Step);
    static void setStepHook(StepHook hook);
};
