#include "Workspace.h"

#include "platform/concurrency/BackgroundWork.h"
#include "platform/contenttypes/MimeApps.h"
#include "platform/workspace/FreedesktopTrash.h"
#include "platform/workspace/ProgramFiles.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMutex>
#include <QPointer>
#include <QSet>

namespace {

const QString kFileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString kFileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");

// Opens the folders that hold the files, each once, in order of first
// appearance; false when the desktop opened none of them.
bool openParentFolders(const QList<QUrl>& urls)
{
    QSet<QString> seen;
    bool opened = false;
    for (const QUrl& url : urls) {
        const QString parent = QFileInfo(url.toLocalFile()).absolutePath();
        if (seen.contains(parent))
            continue;
        seen.insert(parent);
        opened = QDesktopServices::openUrl(QUrl::fromLocalFile(parent)) || opened;
    }
    return opened;
}

Workspace::RevealStatus folderStatus(const QList<QUrl>& urls)
{
    return openParentFolders(urls) ? Workspace::RevealStatus::shown : Workspace::RevealStatus::noFileManager;
}

class DesktopWorkspace final : public Workspace {
public:
    void open(const QUrl& url) override
    {
        // Programs are never started from here, whoever asks.
        if (url.isLocalFile() && ProgramFiles::isProgram(url.toLocalFile()))
            return;
        QDesktopServices::openUrl(url);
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
            [path, done = std::move(done)](bool found) {
                if (!found)
                    return done(OpenStatus::noApplication);
                done(QDesktopServices::openUrl(QUrl::fromLocalFile(path)) ? OpenStatus::opened : OpenStatus::failed);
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
            return done(folderStatus(urls));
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
                             const RevealStatus status = w->isError() ? folderStatus(urls) : RevealStatus::shown;
                             if (!hasContext || guard)
                                 done(status);
                         });
    }

    bool openLink(const QUrl& url) override
    {
        if (url.isLocalFile())
            return false;
        return QDesktopServices::openUrl(url);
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

bool Workspace::openLink(const QUrl& url)
{
    open(url);
    return true;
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
