/*
 * Turns lists of file items into requests to a Workspace, which does the actual desktop work.
 * Opening, revealing and copying pass on URLs or paths, while moving to the Trash goes file by
 * file and sorts the outcomes into a result. Thumbnail and store updates go through the core
 * hooks, and a hook that is not set is skipped.
 */
#include "FileActions.h"

#include "core/hooks/CoreHooks.h"
#include "core/library/LibraryStore.h"
#include "core/services/ThumbnailService.h"

void FileActions::open(const QList<FileItem>& items, Workspace& workspace)
{
    for (const FileItem& item : items)
        workspace.open(item.url());
}

void FileActions::revealInFinder(const QList<FileItem>& items, Workspace& workspace)
{
    // The callback does nothing but must exist: the full overload calls it directly for an empty
    // list, and calling an empty std::function throws.
    revealInFinder(
        items, nullptr, [](Workspace::RevealStatus) {}, workspace);
}

void FileActions::revealInFinder(const QList<FileItem>& items, QObject* context,
                                 std::function<void(Workspace::RevealStatus)> done, Workspace& workspace)
{
    if (items.isEmpty())
        return done(Workspace::RevealStatus::shown);
    QList<QUrl> urls;
    urls.reserve(items.size());
    for (const FileItem& item : items)
        urls.append(item.url());
    workspace.reveal(urls, context, std::move(done));
}

void FileActions::copyPaths(const QList<FileItem>& items, Workspace& workspace)
{
    QStringList paths;
    paths.reserve(items.size());
    for (const FileItem& item : items)
        paths.append(item.path);
    workspace.copyText(paths.join(QLatin1Char('\n')));
}

FileActions::TrashResult FileActions::moveToTrash(const QList<FileItem>& items, LibraryStore* store,
                                                  Workspace& workspace)
{
    // The empty braces make an empty ConfirmedAs, which turns off the confirmation step in the
    // overload below.
    return moveToTrash(items, store, {}, workspace);
}

FileActions::TrashResult FileActions::moveToTrash(const QList<FileItem>& items, LibraryStore* store,
                                                  const ConfirmedAs& confirmedAs, Workspace& workspace)
{
    TrashResult result;
    // Holding the shared pointer keeps one set of hooks alive and in use for the whole batch.
    const std::shared_ptr<const CoreHooks> hooks = CoreHooks::current();
    // Without the home Trash nothing is moved: every file stays where it is.
    const bool trashAvailable = items.isEmpty() || workspace.prepareTrash();
    for (const FileItem& item : items) {
        const QUrl url = item.url();
        if (!trashAvailable) {
            result.failed.append({url, QStringLiteral("The Trash folder is not available.")});
            continue;
        }
        std::optional<FileStamp> confirmed;
        // The assignment inside the condition is intended: it keeps the stamp for the move below.
        // Without a confirmedAs the stamp stays empty, which selects the plain move.
        if (confirmedAs && !(confirmed = confirmedAs(item)))
            continue;
        const Workspace::TrashOutcome outcome =
            confirmed ? workspace.moveConfirmedToTrash(item.path, *confirmed) : workspace.moveToTrash(item.path);
        if (outcome.trashed) {
            result.trashed.append(url);
            // Appended in step with the URL, even when the path is empty, so that entry i of both
            // lists describes the same file.
            result.landed.append(outcome.trashedPath);
            if (hooks->thumbnailsInvalidator)
                hooks->thumbnailsInvalidator(url);
        } else {
            QString error = outcome.error;
            if (error.isEmpty() || error == QLatin1String("Unknown error"))
                error = QStringLiteral("The file could not be moved to the Trash.");
            result.failed.append({url, error});
        }
    }
    // Told once after the loop, with the whole batch, rather than per file.
    if (store && hooks->storeRemovalNotifier)
        hooks->storeRemovalNotifier(store, result.trashed, result.landed);
    return result;
}
