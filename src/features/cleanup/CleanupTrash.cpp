#include "CleanupTrash.h"

#include "core/services/FileActions.h"
#include "features/cleanup/CleanupSafety.h"
#include "features/cleanup/SmartCleanup.h"
#include "platform/workspace/FreedesktopTrash.h"

#include <QFileInfo>
#include <QHash>

CleanupTrash::Candidate CleanupTrash::previewed(const FileItem& item)
{
    return Candidate{item, FileStamp::of(item.path)};
}

bool CleanupTrash::isUnchanged(const QString& path, const FileStamp& stamp)
{
    // The same regular file, as the duplicates' move checks it: device, inode,
    // size, modification and change time (a file edited in place with its
    // modification time put back has a new change time).
    if (!stamp.exists || !stamp.isRegularFile)
        return false;
    return FileStamp::of(path) == stamp;
}

CleanupTrash::Result CleanupTrash::trash(const QList<Candidate>& candidates, LibraryStore* store, SmartCleanup* engine,
                                         Workspace& workspace)
{
    Result result;
    QList<FileItem> items;
    QHash<QString, FileStamp> shown;
    items.reserve(candidates.size());
    for (const Candidate& c : candidates) {
        items.append(c.item);
        shown.insert(c.item.path, c.stamp);
    }
    // The rule and the recheck come last before the move, file by file; the
    // move checks what it moved against the same stamp.
    const auto confirmedAs = [&](const FileItem& item) -> std::optional<FileStamp> {
        const FileStamp stamp = shown.value(item.path);
        if (CleanupSafety::isSafeToTrash(item.path) && isUnchanged(item.path, stamp)) {
            // A link is judged by the file it points to and moves as itself:
            // the move checks the link it was given now.
            const FileStamp entry = FileStamp::ofEntry(item.path);
            return entry.isSymLink ? entry : stamp;
        }
        ++result.failed;
        return std::nullopt;
    };
    const FileActions::TrashResult moved = FileActions::moveToTrash(items, store, confirmedAs, workspace);
    result.trashed = moved.trashed;
    result.landed = moved.landed;
    result.failed += int(moved.failed.size());
    QSet<QString> paths;
    for (const QUrl& url : moved.trashed)
        paths.insert(url.toLocalFile());
    for (const FileItem& item : items) {
        if (paths.contains(item.path))
            result.bytes += item.size;
    }
    if (engine)
        engine->didTrash(moved.trashed);
    return result;
}

void CleanupTrash::revealInTrash(const QStringList& landed, Workspace& workspace)
{
    QList<QUrl> found;
    for (const QString& path : landed) {
        if (!path.isEmpty() && QFileInfo::exists(path))
            found.append(QUrl::fromLocalFile(path));
    }
    if (!found.isEmpty()) {
        workspace.reveal(found);
        return;
    }
    const QString trash = FreedesktopTrash::homeTrash();
    if (!trash.isEmpty())
        workspace.open(QUrl::fromLocalFile(trash + QStringLiteral("/files")));
}
