#pragma once

#include "core/model/FileItem.h"
#include "platform/quicklook/FileStamp.h"
#include "platform/workspace/Workspace.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

class LibraryStore;
class SmartCleanup;

// The one trash step of every clean-up removal (the review sheet and the
// automatic clean-up): applies the safety rule once more, checks just before
// each move that the file is still the one the user was shown, moves what
// passes to the Trash through FileActions and tells the suggestion engine.
// Nothing is ever deleted.
class CleanupTrash {
public:
    CleanupTrash() = delete;

    // A file as it was shown: its record and what the disk said then.
    struct Candidate {
        FileItem item;
        FileStamp stamp;
    };
    struct Result {
        QList<QUrl> trashed; // moved, in the order given
        QStringList landed;  // where each of `trashed` is in the Trash (empty when unknown)
        qint64 bytes = 0;    // the sizes of the moved files
        int failed = 0;      // given and not moved (refused, changed or failed)
        bool operator==(const Result&) const = default;
    };

    // The candidate for a file as the disk has it now.
    static Candidate previewed(const FileItem& item);
    // Whether the file is still what `stamp` saw: there, not a folder, same
    // size, modification time, device and inode.
    static bool isUnchanged(const QString& path, const FileStamp& stamp);

    // Moves the candidates that the safety rule allows and that did not change
    // since they were shown; the moved ones leave the cards of `engine` (which
    // may be none) and the given store (which may be none) is told, with
    // where each landed.
    static Result trash(const QList<Candidate>& candidates, LibraryStore* store, SmartCleanup* engine,
                        Workspace& workspace = Workspace::desktop());

    // Shows the moved files where they landed in the Trash (`landed`, the
    // exact files); when none of them is there any more, opens the Trash.
    static void revealInTrash(const QStringList& landed, Workspace& workspace = Workspace::desktop());
};
