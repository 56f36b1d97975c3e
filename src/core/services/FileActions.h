#pragma once

#include "core/model/FileItem.h"
#include "platform/workspace/Workspace.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class LibraryStore;

// The four things every screen does with files: open, reveal in the file
// manager, copy the paths, move to the Trash. Nothing here ever deletes a file:
// removal is a move to the freedesktop Trash, from which the file manager can
// restore it. Each action goes through a `Workspace`, the desktop's unless a
// test hands in its own.
class FileActions {
public:
    struct Failure {
        QUrl url;
        QString error; // what the file system reported
    };
    struct TrashResult {
        QList<QUrl> trashed;   // the files now in the Trash, in the order given
        QStringList landed;    // where each of `trashed` is in the Trash (empty when unknown)
        QList<Failure> failed; // the files that stayed where they were, in the order given
    };

    FileActions() = delete;

    // Opens each file with its default application, one request per file; the
    // outcome is not examined.
    static void open(const QList<FileItem>& items, Workspace& workspace = Workspace::desktop());
    // Shows the files selected in the file manager with one request
    // (org.freedesktop.FileManager1.ShowItems); where no file manager answers,
    // opens each distinct parent folder instead.
    static void revealInFinder(const QList<FileItem>& items, Workspace& workspace = Workspace::desktop());
    // The same, telling `done` how it ended on `context`'s thread (never once
    // `context` is gone); an empty list is shown at once.
    static void revealInFinder(const QList<FileItem>& items, QObject* context,
                               std::function<void(Workspace::RevealStatus)> done,
                               Workspace& workspace = Workspace::desktop());
    // Replaces the clipboard with the paths as plain text, one per line, no line
    // feed after the last.
    static void copyPaths(const QList<FileItem>& items, Workspace& workspace = Workspace::desktop());
    // Moves each file to the Trash, in order. A file that cannot be moved is
    // reported in `failed` and left alone; nothing is retried or rolled back.
    // The home Trash is made first; when it cannot be, every file is reported
    // as failed. Each trashed file's cached thumbnails are dropped, and a given
    // store is told which files went (also when none did), through the core hooks
    // (CoreHooks::thumbnailsInvalidator, CoreHooks::storeRemovalNotifier).
    static TrashResult moveToTrash(const QList<FileItem>& items, LibraryStore* store = nullptr,
                                   Workspace& workspace = Workspace::desktop());
    // The same for files the user confirmed: `confirmedAs` is asked right
    // before each file moves for the file as it was shown and checked. A
    // file it gives nothing for stays where it is and is in neither list; one
    // that is no longer that file when it moves stays (or is put back) and is
    // reported as changed since it was shown (Workspace::moveConfirmedToTrash).
    using ConfirmedAs = std::function<std::optional<FileStamp>(const FileItem&)>;
    static TrashResult moveToTrash(const QList<FileItem>& items, LibraryStore* store, const ConfirmedAs& confirmedAs,
                                   Workspace& workspace = Workspace::desktop());
};
