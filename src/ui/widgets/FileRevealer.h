#pragma once

#include "core/model/FileItem.h"
#include "platform/workspace/Workspace.h"

#include <QList>
#include <QString>

#include <functional>

class BrowserState;
class QObject;

// Show in File Manager from the main window and the panels: the files go to
// the file manager through the workspace; when none shows them, the failure
// names the files and why.
class FileRevealer {
public:
    FileRevealer() = delete;

    // Shows the files (nothing for an empty list); a failure goes to `state`'s
    // toast.
    static void reveal(const QList<FileItem>& items, BrowserState& state, Workspace& workspace = Workspace::desktop());
    // Shows the files and tells `done` the failure's text ("" when they were
    // shown), on `context`'s thread, never once `context` is gone.
    static void revealNow(const QList<FileItem>& items, QObject* context, std::function<void(const QString&)> done,
                          Workspace& workspace = Workspace::desktop());
    // "Couldn’t show “a.txt” in the file manager: …" for the files.
    static QString failureMessage(const QList<FileItem>& items);
};
