/*
 * Asks the workspace to show files in the file manager and words the failure when they were not
 * shown, with reveal() adding a toast on top of revealNow(), whose callback gets an empty text for
 * success.
 */
#include "FileRevealer.h"

#include "core/model/BrowserState.h"
#include "core/model/Fmt.h"
#include "core/services/FileActions.h"
#include "ui/widgets/FileOpener.h"

#include <QPointer>

void FileRevealer::revealNow(const QList<FileItem>& items, QObject* context, std::function<void(const QString&)> done,
                             Workspace& workspace)
{
    FileActions::revealInFinder(
        items, context,
        [items, done = std::move(done)](Workspace::RevealStatus status) {
            // Any status other than `shown` gives the same text; the callback keeps its own copy
            // of the list to build it.
            done(status == Workspace::RevealStatus::shown ? QString() : failureMessage(items));
        },
        workspace);
}

void FileRevealer::reveal(const QList<FileItem>& items, BrowserState& state, Workspace& workspace)
{
    if (items.isEmpty())
        return;
    revealNow(
        items, &state,
        [guard = QPointer<BrowserState>(&state)](const QString& failure) {
            if (guard && !failure.isEmpty())
                guard->requestToast(failure, QStringLiteral("exclamationmark.triangle.fill"), FileOpener::toastSeconds);
        },
        workspace);
}

QString FileRevealer::failureMessage(const QList<FileItem>& items)
{
    // One file is named and several are counted; an empty list would count as 0 items, which
    // reveal() rules out beforehand.
    const QString what = items.size() == 1 ? FileOpener::quotedName(items.first().name)
                                           : Fmt::number(items.size()) + QStringLiteral(" items");
    return QStringLiteral("Couldn\u2019t show ") + what
        + QStringLiteral(" in the file manager: no file manager is installed");
}
