#pragma once

#include "platform/quicklook/FileStamp.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

class QObject;

// What the desktop does with files for the application (NSWorkspace's part):
// open, show in the file manager, put paths on the clipboard, move to the
// Trash. `desktop()` is the real one; tests hand in their own.
class Workspace {
public:
    struct TrashOutcome {
        bool trashed = false;
        QString error;       // when not trashed: what the file system reported
        QString trashedPath; // when trashed: where the file is in the Trash (empty when unknown)
    };

    // How opening one local file ended.
    enum class OpenStatus {
        opened,        // handed to the desktop's default handler
        missing,       // no file at the path
        refused,       // a program (ProgramFiles): never started by the application
        noApplication, // no application of the desktop's opens files of its kind
        failed,        // the desktop has nothing that opens files (no xdg-open)
        openerFailed,  // the desktop's opener (xdg-open) ran and could not open it
    };

    // How showing files in the file manager ended.
    enum class RevealStatus {
        shown,         // a file manager was asked to show them, or their folders were opened
        noFileManager, // no file manager answered and nothing opens their folders
    };

    virtual ~Workspace() = default;

    // Hands the URL to the desktop to open with its default application; the
    // outcome is not examined.
    virtual void open(const QUrl& url) = 0;
    // Opens a local file with its default application, after checking that it
    // is there, is not a program and has an application; only then is it
    // handed on (`open`, which never goes through a shell). `done` gets the
    // outcome on `context`'s thread, never once `context` is gone: here at
    // once; the desktop's workspace looks for an application for the file's
    // kind off that thread first.
    virtual void openFile(const QString& path, QObject* context, std::function<void(OpenStatus)> done);
    // Shows the files selected in the file manager with one request; where no
    // file manager answers, opens each distinct parent folder instead.
    virtual void reveal(const QList<QUrl>& urls) = 0;
    // The same, telling `done` how it ended on `context`'s thread, never once
    // `context` is gone: here at once; the desktop's workspace once the file
    // manager answered or the folders were handed on.
    virtual void reveal(const QList<QUrl>& urls, QObject* context, std::function<void(RevealStatus)> done);
    // Hands a web address to the desktop's browser; `done` gets false when
    // there is none to hand it to or it could not open the address, on
    // `context`'s thread, never once `context` is gone. Here it goes to
    // `open`, and `done` gets true at once.
    virtual void openLink(const QUrl& url, QObject* context, std::function<void(bool opened)> done);
    // Replaces the clipboard with plain text.
    virtual void copyText(const QString& text) = 0;
    // Makes the home Trash when it is missing; false when there is none.
    virtual bool prepareTrash() = 0;
    // Moves one file to the Trash; on failure it stays where it was.
    virtual TrashOutcome moveToTrash(const QString& path) = 0;
    // The same for a file the user confirmed as `confirmed` describes it: it
    // moves only while it is that file, and what moved is checked after the
    // move (one that is not is put back and reported). A workspace of a test's
    // own moves it as moveToTrash does.
    virtual TrashOutcome moveConfirmedToTrash(const QString& path, const FileStamp& confirmed)
    {
        Q_UNUSED(confirmed);
        return moveToTrash(path);
    }

    // The desktop's workspace: the program's opener (UserOpener) or else
    // QDesktopServices, the FileManager1 bus service, the clipboard and the
    // freedesktop Trash.
    static Workspace& desktop();

    // How the desktop's workspace tells whether an application opens the file
    // at a path (MimeApps, with the user's folders); called off the window's
    // thread. Tests put their own answer in place, which gives the one before.
    using ApplicationCheck = std::function<bool(const QString& path)>;
    static ApplicationCheck applicationCheck();
    static ApplicationCheck setApplicationCheck(ApplicationCheck check);
};
