/*
 * Turns changes of the library's lists into per-file signals by comparing paths and versions with
 * those last seen. listsChanged() arms a zero-interval timer, compare() hands the lists and the
 * known map to compareLists() on a worker, and applyFound() takes the new map back and emits.
 * m_running and m_again keep it to one comparison at a time, and didRemove() may cut in while one
 * runs. These members have no lock, so everything but the static compareLists() belongs on the
 * object's thread.
 */
#include "LibraryEvents.h"

#include <QFileInfo>
#include <QMetaMethod>
#include <QSet>
#include <QTimer>

#include <utility>

LibraryEvents::LibraryEvents(std::function<QList<QList<FileItem>>()> listed, QObject* parent)
    : QObject(parent), m_listed(std::move(listed))
{
    m_compare = new QTimer(this);
    m_compare->setSingleShot(true);
    m_compare->setInterval(0);
    connect(m_compare, &QTimer::timeout, this, &LibraryEvents::compare);
}

bool LibraryEvents::isFollowed() const
{
    // filesTrashed is not asked about: a listener of that signal alone starts no comparison.
    return isSignalConnected(QMetaMethod::fromSignal(&LibraryEvents::filesAdded))
        || isSignalConnected(QMetaMethod::fromSignal(&LibraryEvents::filesChanged))
        || isSignalConnected(QMetaMethod::fromSignal(&LibraryEvents::filesRemoved));
}

bool LibraryEvents::isComparing() const { return m_running || m_compare->isActive(); }

void LibraryEvents::listsChanged()
{
    if (!isFollowed())
        return;
    if (m_running)
        m_again = true;
    else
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
    for (const QUrl& u : urls) {
        const QString path = FileItem::standardizedPath(u.toLocalFile());
        // While a comparison runs m_known is empty, having been handed over, so this removes
        // nothing then and the path must be remembered for applyFound().
        m_known.remove(path);
        if (m_running)
            m_goneMeanwhile.insert(path);
    }
    emit filesRemoved(urls);
}

void LibraryEvents::compare()
{
    if (!isFollowed()) {
        m_known.clear();
        return;
    }
    if (m_running) {
        m_again = true;
        return;
    }
    m_running = true;
    m_again = false;
    m_goneMeanwhile.clear();
    // The captures are filled here, on the object's thread, before the work is queued; the worker
    // then touches no member.
    m_work.run(
        Background::Pool::disk, this,
        [lists = m_listed(), known = std::exchange(m_known, {})]() mutable {
            return compareLists(lists, std::move(known));
        },
        [this](const Found& found) { applyFound(found); });
}

LibraryEvents::Found LibraryEvents::compareLists(const QList<QList<FileItem>>& lists, Known known)
{
    Found found;
    qsizetype count = 0;
    for (const QList<FileItem>& list : lists)
        count += list.size();
    Known& now = found.known;
    now.reserve(count);
    for (const QList<FileItem>& list : lists) {
        for (const FileItem& item : list) {
            if (now.contains(item.path))
                continue;
            const FileItem::Version version = item.version();
            now.insert(item.path, version);
            // With a and b known at version 1, lists holding a at version 2 and c give a as
            // changed and c as added; b goes on to the disk check below.
            const auto was = known.constFind(item.path);
            if (was == known.cend())
                found.added.append(item);
            else if (!(*was == version))
                found.changed.append(item);
        }
    }
    // A file still on disk is not reported but does leave the known map, so it counts as added if
    // it returns to a list.
    for (auto it = known.cbegin(); it != known.cend(); ++it) {
        if (now.contains(it.key()))
            continue;
        // Off the lists: removed only when the file is gone too (no link is followed).
        const QFileInfo info(it.key());
        if (!info.exists() && !info.isSymLink())
            found.removed.append(QUrl::fromLocalFile(it.key()));
    }
    return found;
}

void LibraryEvents::applyFound(Found found)
{
    m_running = false;
    m_known = std::move(found.known);
    // A file told gone while the comparison ran stays gone, whatever the
    // lists it compared said.
    if (!m_goneMeanwhile.isEmpty()) {
        for (const QString& path : std::as_const(m_goneMeanwhile))
            m_known.remove(path);
        const auto gone = [this](const FileItem& item) { return m_goneMeanwhile.contains(item.path); };
        found.added.removeIf(gone);
        found.changed.removeIf(gone);
        // didRemove() has already told of these, so a second filesRemoved is held back.
        found.removed.removeIf([this](const QUrl& url) { return m_goneMeanwhile.contains(url.toLocalFile()); });
        m_goneMeanwhile.clear();
    }
    // The state is settled before the first signal, so a slot may call listsChanged() or
    // didRemove() from here on.
    if (m_again)
        m_compare->start();
    if (!found.added.isEmpty())
        emit filesAdded(found.added);
    if (!found.changed.isEmpty())
        emit filesChanged(found.changed);
    if (!found.removed.isEmpty())
        emit filesRemoved(found.removed);
}
