#pragma once

#include "core/model/FileItem.h"
#include "platform/workspace/Workspace.h"

#include <QList>
#include <QPair>
#include <QString>

#include <functional>

class BrowserState;
class QMessageBox;
class QObject;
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

    // Opens the files now, one after the other, and tells `done` what became
    // of them once each was handed on or failed, on `context`'s thread (never
    // once `context` is gone).
    static void openNow(const QList<FileItem>& items, QObject* context, std::function<void(const Result&)> done,
                        Workspace& workspace = Workspace::desktop());
    // The text for the failures, naming the file and why ("" when there are
    // none).
    static QString failureMessage(const Result& result);
    // A file's name as a message names it: on one line, in quotation marks.
    static QString quotedName(const QString& name);
    // "Open 25 files?"
    static QString confirmationTitle(qsizetype count);
};
