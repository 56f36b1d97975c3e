#include "FileActions.h"

#include "core/hooks/CoreHooks.h"
#include "core/library/LibraryStore.h"
#include "core/services/ThumbnailService.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>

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

// Makes sure the home Trash folder ($XDG_DATA_HOME/Trash) exists. Without it
// QFile::moveToTrash does not fail: it makes "files" and "info" folders in the
// current working directory and moves the file there, so it would vanish from
// its folder into a place no file manager restores from.
bool ensureHomeTrash()
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty())
        return false;
    const QString trash = dataHome + QStringLiteral("/Trash");
    if (QFileInfo(trash).isDir())
        return true;
    QDir().mkpath(dataHome);
    QDir().mkdir(trash, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return QFileInfo(trash).isDir();
}

// Rewrites the restore information of a file just moved to the Trash. Qt 6.4
// writes the original path into the .trashinfo file as raw text, so a name with a
// line break breaks the file and the file manager cannot restore it; the
// freedesktop format wants it percent-encoded. An absolute path is valid for
// every Trash folder.
void writeTrashInfo(const QString& trashedLocation, const QString& originalPath)
{
    const QFileInfo trashed(trashedLocation);
    const QString infoPath = QDir::cleanPath(trashed.absolutePath() + QStringLiteral("/../info/") + trashed.fileName()
                                             + QStringLiteral(".trashinfo"));
    if (!QFileInfo::exists(infoPath))
        return;
    QSaveFile info(infoPath);
    if (!info.open(QIODevice::WriteOnly))
        return;
    const QByteArray path = QFile::encodeName(QFileInfo(originalPath).absoluteFilePath()).toPercentEncoding("/");
    info.write("[Trash Info]\nPath=" + path + "\nDeletionDate="
               + QDateTime::currentDateTime().toString(Qt::ISODate).left(19).toUtf8() + "\n");
    info.commit();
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
    const std::shared_ptr<const CoreHooks> hooks = CoreHooks::current();
    const bool trashAvailable = items.isEmpty() || ensureHomeTrash();
    for (const FileItem& item : items) {
        const QUrl url = item.url();
        if (!trashAvailable) {
            result.failed.append({url, QStringLiteral("The Trash folder is not available.")});
            continue;
        }
        QFile file(item.path);
        if (file.moveToTrash()) {
            writeTrashInfo(file.fileName(), item.path);
            result.trashed.append(url);
            if (hooks->thumbnailsInvalidator)
                hooks->thumbnailsInvalidator(url);
        } else {
            QString error = file.errorString();
            if (error.isEmpty() || error == QLatin1String("Unknown error"))
                error = QStringLiteral("The file could not be moved to the Trash.");
            result.failed.append({url, error});
        }
    }
    if (store && hooks->storeRemovalNotifier)
        hooks->storeRemovalNotifier(store, result.trashed);
    return result;
}
