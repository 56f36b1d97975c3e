#include "LibraryEvents.h"

#include <QFileInfo>
#include <QMetaMethod>
#include <QSet>
#include <QTimer>

LibraryEvents::LibraryEvents(Listing listed, QObject* parent)
    : QObject(parent), m_listed(std::move(listed))
{
    m_compare = new QTimer(this);
    m_compare->setSingleShot(true);
    m_compare->setInterval(0);
    connect(m_compare, &QTimer::timeout, this, &LibraryEvents::compare);
}

bool LibraryEvents::isFollowed() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&LibraryEvents::filesAdded))
        || isSignalConnected(QMetaMethod::fromSignal(&LibraryEvents::filesChanged))
        || isSignalConnected(QMetaMethod::fromSignal(&LibraryEvents::filesRemoved));
}

void LibraryEvents::listsChanged()
{
    if (isFollowed())
        m_compare->start();
}

void LibraryEvents::didTrash(const QList<Trashed>& files)
{
    if (files.isEmpty())
        return;
    emit filesTrashed(files);
    QList<QUrl> urls;
    urls.reserve(files.size());
    for (const Trashed& t : files)
        urls.append(t.url);
    didRemove(urls);
}

void LibraryEvents::didRemove(const QList<QUrl>& urls)
{
    if (urls.isEmpty())
        return;
    for (const QUrl& u : urls)
        m_known.remove(FileItem::standardizedPath(u.toLocalFile()));
    emit filesRemoved(urls);
}

void LibraryEvents::compare()
{
    if (!isFollowed()) {
        m_known.clear();
        return;
    }
    QHash<QString, FileItem::Version> now;
    now.reserve(m_known.size());
    QList<FileItem> added;
    QList<FileItem> changed;
    m_listed([&](const FileItem& item) {
        if (now.contains(item.path))
            return;
        const FileItem::Version version = item.version();
        now.insert(item.path, version);
        const auto was = m_known.constFind(item.path);
        if (was == m_known.cend())
            added.append(item);
        else if (!(*was == version))
            changed.append(item);
    });
    QList<QUrl> removed;
    for (auto it = m_known.cbegin(); it != m_known.cend(); ++it) {
        if (now.contains(it.key()))
            continue;
        // Off the lists: removed only when the file is gone too (no link is followed).
        const QFileInfo info(it.key());
        if (!info.exists() && !info.isSymLink())
            removed.append(QUrl::fromLocalFile(it.key()));
    }
    m_known = std::move(now);
    if (!added.isEmpty())
        emit filesAdded(added);
    if (!changed.isEmpty())
        emit filesChanged(changed);
    if (!removed.isEmpty())
        emit filesRemoved(removed);
}
