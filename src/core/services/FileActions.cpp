#include "FileActions.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSet>

std::function<void(const QUrl&)> FileActions::thumbnailsInvalidator;
std::function<void(LibraryStore*, const QList<QUrl>&)> FileActions::storeRemovalNotifier;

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

} // namespace

void FileActions::open(const QList<FileItem>& items)
{
    for (const FileItem& item : items)
        QDesktopServices::openUrl(item.url());
}

void FileActions::revealInFinder(const QList<FileItem>& items)
{
    if (items.isEmpty())
        return;
    QList<QUrl> urls;
    QStringList uris;
    for (const FileItem& item : items) {
        urls.append(item.url());
        uris.append(QString::fromUtf8(item.url().toEncoded()));
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openParentFolders(urls);
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kFileManagerService, kFileManagerPath, kFileManagerService, QStringLiteral("ShowItems"));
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

void FileActions::copyPaths(const QList<FileItem>& items)
{
    // The clipboard exists only in a GUI application.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    QStringList paths;
    paths.reserve(items.size());
    for (const FileItem& item : items)
        paths.append(item.path);
    QGuiApplication::clipboard()->setText(paths.join(QLatin1Char('\n')), QClipboard::Clipboard);
}

FileActions::TrashResult FileActions::moveToTrash(const QList<FileItem>& items, LibraryStore* store)
{
    TrashResult result;
    for (const FileItem& item : items) {
        const QUrl url = item.url();
        QFile file(item.path);
        if (file.moveToTrash()) {
            result.trashed.append(url);
            if (thumbnailsInvalidator)
                thumbnailsInvalidator(url);
        } else {
            QString error = file.errorString();
            if (error.isEmpty() || error == QLatin1String("Unknown error"))
                error = QStringLiteral("The file could not be moved to the Trash.");
            result.failed.append({url, error});
        }
    }
    if (store && storeRemovalNotifier)
        storeRemovalNotifier(store, result.trashed);
    return result;
}
