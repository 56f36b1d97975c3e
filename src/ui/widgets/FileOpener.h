#pragma once

#include "core/model/FileItem.h"
#include "platform/workspace/Workspace.h"

#include <QList>
#include <QPair>
#include <QString>

class BrowserState;
class QMessageBox;
class QWidget;

// Opening files from the main window: each file goes to the desktop's default
// application through the workspace, which refuses programs and reports files
// that are gone. More than `confirmAbove` files at once are opened only after
// the user agrees; whatever did not open is named in a toast.
class FileOpener {
public:
    FileOpener() = delete;

    static constexpr int confirmAbove = 20;
    static constexpr double toastSeconds = 2.5;

    struct Result {
        int opened = 0;
        QList<QPair<FileItem, Workspace::OpenStatus>> failed;
    };

    // Opens the files (nothing for an empty list). With more than
    // `confirmAbove` files it asks first in a window-modal message box over
    // `parent`, which it returns (null when it did not ask); the files open
    // when the user accepts. Failures go to `state`'s toast.
    static QMessageBox* open(const QList<FileItem>& items, BrowserState& state, QWidget* parent,
                             Workspace& workspace = Workspace::desktop());

    // Opens the files now, in order, and tells what became of them.
    static Result openNow(const QList<FileItem>& items, Workspace& workspace = Workspace::desktop());
    // The toast's text for the failures ("" when there are none).
    static QString failureMessage(const Result& result);
    // "Open 25 files?"
    static QString confirmationTitle(qsizetype count);
};
