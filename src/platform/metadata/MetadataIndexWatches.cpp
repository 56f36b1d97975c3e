// The watch budget: inotify watches for folders, at most a bounded share of
// the per-user limit, shared with the whole desktop.

#include "MetadataIndexPrivate.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <sys/inotify.h>

namespace {

constexpr quint32 kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB
    | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

int systemWatchLimit()
{
    QFile f(QStringLiteral("/proc/sys/fs/inotify/max_user_watches"));
    if (!f.open(QIODevice::ReadOnly))
        return 8192;
    bool ok = false;
    const int v = f.readAll().trimmed().toInt(&ok);
    return ok && v > 0 ? v : 8192;
}

} // namespace

int MetadataIndexPrivate::defaultWatchBudget()
{
    return systemWatchLimit() / 4;
}

int MetadataIndexPrivate::addWatch(const QByteArray& path, uint32_t folder, uint32_t generation, bool followLink)
{
    if (m_inotifyFd < 0)
        return -1;
    if (m_watchCount.fetch_add(1) >= m_watchBudget.load()) {
        m_watchCount.fetch_sub(1);
        watchesRanOut();
        return -1;
    }
    const int wd = ::inotify_add_watch(m_inotifyFd, path.constData(), kWatchMask | (followLink ? 0 : IN_DONT_FOLLOW));
    if (wd < 0) {
        const int err = errno;
        m_watchCount.fetch_sub(1);
        if (err == ENOSPC) { // the system limit is reached: stop asking
            m_watchBudget.store(std::min(m_watchBudget.load(), m_watchCount.load()));
            watchesRanOut();
        }
        return -1;
    }
    std::lock_guard l(m_watchMutex);
    auto it = m_watchToFolder.find(wd);
    if (it != m_watchToFolder.end()) {
        // The same folder reached twice (a second scope over it, a bind mount):
        // the watch stays with its first folder.
        m_watchCount.fetch_sub(1);
        return -1;
    }
    m_watchToFolder.insert(wd, {folder, generation});
    return wd;
}

void MetadataIndexPrivate::removeWatches(const std::vector<qint32>& watches)
{
    for (qint32 wd : watches) {
        bool mine = false;
        {
            std::lock_guard l(m_watchMutex);
            mine = m_watchToFolder.remove(wd) > 0;
        }
        if (mine) {
            m_watchCount.fetch_sub(1);
            if (m_inotifyFd >= 0)
                ::inotify_rm_watch(m_inotifyFd, wd);
        }
    }
}

void MetadataIndexPrivate::watchesRanOut()
{
    // Said once: the library shows it too (the index banner, with the remedy).
    if (m_watchesRanOut.exchange(true))
        return;
    qWarning().noquote() << QStringLiteral("File index: the inotify watch limit is reached (%1 watches held); folders "
                                           "past it are re-checked every %2 s. To watch them all, raise the limit: "
                                           "sudo sysctl fs.inotify.max_user_watches=524288")
                                .arg(m_watchCount.load())
                                .arg(m_options.recheckIntervalMs / 1000.0);
}

void MetadataIndexPrivate::setWatchBudget(int budget)
{
    m_watchBudget.store(budget >= 0 ? budget : defaultWatchBudget());
}

void MetadataIndex::setWatchBudget(int budget)
{
    d->setWatchBudget(budget);
}
