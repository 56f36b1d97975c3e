#include "Workspace.h"

#include "platform/workspace/FreedesktopTrash.h"
#include "platform/workspace/ProgramFiles.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSet>

namespace {

const QString kFileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString kFileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");

// Opens the folders that hold the files, each once, in order of first appearance.
void openParentFolders(const QList<QUrl>& urls)
{
    QSet<QString> seen;
    for (const QUrl& url : urls) {
        const QString parent = QFileInfo(url.toLocalFile()).absolutePath();
        if (seen.contains(parent))
            continue;
        seen.insert(parent);
        QDesktopServices::openUrl(QUrl::fromLocalFile(parent));
    }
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

    OpenStatus openFile(const QString& path) override
    {
        const QFileInfo info(path);
        if (!info.exists())
            return OpenStatus::missing;
        if (ProgramFiles::isProgram(path))
            return OpenStatus::refused;
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path)) ? OpenStatus::opened : OpenStatus::failed;
    }

    void reveal(const QList<QUrl>& urls) override
    {
        if (urls.isEmpty())
            return;
        QStringList uris;
        for (const QUrl& url : urls)
            uris.append(QString::fromUtf8(url.toEncoded()));

        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            openParentFolders(urls);
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(kFileManagerService, kFileManagerPath, kFileManagerService,
                                                           QStringLiteral("ShowItems"));
        call << uris << QString();
        // Asynchronous, so a file manager that is slow to start does not block the
        // interface. No file manager on the bus, or one that refuses, ends in an
        // error reply: then open the folders.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [urls](QDBusPendingCallWatcher* w) {
            if (w->isError())
                openParentFolders(urls);
            w->deleteLater();
        });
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
};

} // namespace

Workspace::OpenStatus Workspace::openFile(const QString& path)
{
    if (!QFileInfo::exists(path))
        return OpenStatus::missing;
    if (ProgramFiles::isProgram(path))
        return OpenStatus::refused;
    open(QUrl::fromLocalFile(path));
    return OpenStatus::opened;
}

Workspace& Workspace::desktop()
{
    static DesktopWorkspace workspace;
    return workspace;
}
