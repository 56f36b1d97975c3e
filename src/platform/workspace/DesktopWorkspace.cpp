#include "Workspace.h"

#include "platform/concurrency/BackgroundWork.h"
#include "platform/contenttypes/MimeApps.h"
#include "platform/workspace/FreedesktopTrash.h"
#include "platform/workspace/ProgramFiles.h"
#include "platform/workspace/UserOpener.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMutex>
#include <QPointer>

namespace {

const QString kFileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString kFileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");

// How handing a URL to the desktop ended.
enum class HandOff {
    opened,       // the opener took it (xdg-open exited with 0), or Qt's opener said it did
    noOpener,     // nothing here opens URLs: no xdg-open, and Qt's opener opened nothing
    openerFailed, // xdg-open ran and said it could not open it
};

// Hands `url` to the program's opener (UserOpener) when it is there and
// xdg-open is installed, else to Qt's (or a test's URL handler); `done` gets
// how it ended, never once `context` is gone (a null context: always).
void handOn(const QUrl& url, QObject* context, std::function<void(HandOff)> done)
{
    const auto throughQt = [url] { return QDesktopServices::openUrl(url) ? HandOff::opened : HandOff::noOpener; };
    UserOpener* opener = UserOpener::installed();
    if (!opener)
        return done(throughQt());
    opener->open(url, context, [throughQt, done = std::move(done)](UserOpener::Outcome outcome) {
        switch (outcome) {
        case UserOpener::Outcome::opened: return done(HandOff::opened);
        case UserOpener::Outcome::failed: return done(HandOff::openerFailed);
        case UserOpener::Outcome::missing: return done(throughQt());
        }
    });
}

// Opens the folders that hold the files, each once, in order of first
// appearance; tells `done` whether the desktop opened any of them once each
// hand-off ended.
void openParentFolders(const QList<QUrl>& urls, QObject* context, std::function<void(Workspace::RevealStatus)> done)
{
    QList<QUrl> folders;
    for (const QUrl& url : urls) {
        const QUrl parent = QUrl::fromLocalFile(QFileInfo(url.toLocalFile()).absolutePath());
        if (!folders.contains(parent))
            folders.append(parent);
    }
    struct Pending {
        qsizetype left = 0;
        bool opened = false;
        std::function<void(Workspace::RevealStatus)> done;
    };
    auto pending = std::make_shared<Pending>(Pending{folders.size(), false, std::move(done)});
    for (const QUrl& folder : std::as_const(folders))
        handOn(folder, context, [pending](HandOff handOff) {
            pending->opened = pending->opened || handOff == HandOff::opened;
            if (--pending->left == 0)
                pending->done(pending->opened ? Workspace::RevealStatus::shown
                                              : Workspace::RevealStatus::noFileManager);
        });
}

class DesktopWorkspace final : public Workspace {
public:
    void open(const QUrl& url) override
    {
        // Programs are never started from here, whoever asks.
        if (url.isLocalFile() && ProgramFiles::isProgram(url.toLocalFile()))
            return;
        handOn(url, nullptr, [](HandOff) {});
    }

    void openFile(const QString& path, QObject* context, std::function<void(OpenStatus)> done) override
    {
        if (!QFileInfo::exists(path))
            return done(OpenStatus::missing);
        if (ProgramFiles::isProgram(path))
            return done(OpenStatus::refused);
        // xdg-open fails on its own, unseen, for a file no application
        // takes: the desktop's associations are looked at first, off this
        // thread.
        m_work.run(
            Background::Pool::disk, context, [path, check = applicationCheck()] { return check(path); },
            [path, context, done = std::move(done)](bool found) {
                if (!found)
                    return done(OpenStatus::noApplication);
                handOn(QUrl::fromLocalFile(path), context, [done](HandOff handOff) {
                    switch (handOff) {
                    case HandOff::opened: return done(OpenStatus::opened);
                    case HandOff::noOpener: return done(OpenStatus::failed);
                    case HandOff::openerFailed: return done(OpenStatus::openerFailed);
                    }
                });
            });
    }

    void reveal(const QList<QUrl>& urls) override
    {
        reveal(urls, nullptr, [](RevealStatus) {});
    }

    void reveal(const QList<QUrl>& urls, QObject* context, std::function<void(RevealStatus)> done) override
    {
        if (urls.isEmpty())
            return done(RevealStatus::shown);
        QStringList uris;
        for (const QUrl& url : urls)
            uris.append(QString::fromUtf8(url.toEncoded()));

        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return openParentFolders(urls, context, std::move(done));
        QDBusMessage call = QDBusMessage::createMethodCall(kFileManagerService, kFileManagerPath, kFileManagerService,
                                                           QStringLiteral("ShowItems"));
        call << uris << QString();
        // Asynchronous, so a file manager that is slow to start does not block the
        // interface. No file manager on the bus, one that refuses, or none that
        // answers within the time a file manager takes to be started for the
        // call, ends in an error reply: then open the folders.
        constexpr int kStartedWithinMs = 25000;
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kStartedWithinMs));
        const QPointer<QObject> guard(context);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [urls, guard, hasContext = context != nullptr, done](QDBusPendingCallWatcher* w) {
                             w->deleteLater();
                             if (hasContext && !guard)
                                 return;
                             if (!w->isError())
                                 return done(RevealStatus::shown);
                             openParentFolders(urls, guard.data(), done);
                         });
    }

    void openLink(const QUrl& url, QObject* context, std::function<void(bool)> done) override
    {
        if (url.isLocalFile())
            return done(false);
        handOn(url, context, [done = std::move(done)](HandOff handOff) { done(handOff == HandOff::opened); });
    }

    void copyText(const QString& text) override
    {
        // The clipboard exists only in a GUI application.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return;
        QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    }

    bool prepareTrash() override { return FreedesktopTrash::makeHomeTrash(); }

    TrashOutcome moveToTrash(const QString& path) override
    {
        const FreedesktopTrash::Outcome outcome = FreedesktopTrash::moveToTrash(path);
        return {outcome.trashed, outcome.error, outcome.trashedPath};
    }

    TrashOutcome moveConfirmedToTrash(const QString& path, const FileStamp& confirmed) override
    {
        const FreedesktopTrash::Outcome outcome = FreedesktopTrash::moveToTrash(path, &confirmed);
        return {outcome.trashed, outcome.error, outcome.trashedPath};
    }

private:
    // The look at a file's associations reads the file's start, which can
    // hang on a network mount; it holds nothing of this object's, so the end
    // does not wait for it past the quit's bound.
    Background::WorkGroup m_work{Background::quitWait};
};

} // namespace

void Workspace::openFile(const QString& path, QObject*, std::function<void(OpenStatus)> done)
{
    if (!QFileInfo::exists(path))
        return done(OpenStatus::missing);
    if (ProgramFiles::isProgram(path))
        return done(OpenStatus::refused);
    open(QUrl::fromLocalFile(path));
    done(OpenStatus::opened);
}

void Workspace::reveal(const QList<QUrl>& urls, QObject*, std::function<void(RevealStatus)> done)
{
    reveal(urls);
    done(RevealStatus::shown);
}

void Workspace::openLink(const QUrl& url, QObject*, std::function<void(bool)> done)
{
    open(url);
    done(true);
}

namespace {
// The installed application check, and the lock it is read and changed under.
struct InstalledApplicationCheck {
    QMutex mutex;
    Workspace::ApplicationCheck check = [](const QString& path) {
        return MimeApps::hasApplicationForFile(path, MimeApps::current());
    };
};

InstalledApplicationCheck& installedApplicationCheck()
{
    static InstalledApplicationCheck installed;
    return installed;
}
} // namespace

Workspace::ApplicationCheck Workspace::applicationCheck()
{
    InstalledApplicationCheck& installed = installedApplicationCheck();
    const QMutexLocker lock(&installed.mutex);
    return installed.check;
}

Workspace::ApplicationCheck Workspace::setApplicationCheck(ApplicationCheck check)
{
    InstalledApplicationCheck& installed = installedApplicationCheck();
    const QMutexLocker lock(&installed.mutex);
    return std::exchange(installed.check, std::move(check));
}

Workspace& Workspace::desktop()
{
    static DesktopWorkspace workspace;
    return workspace;
}
