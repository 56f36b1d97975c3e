#include "IndexWatches.h"

#include "platform/files/FileFacts.h"

#include <QDebug>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

constexpr quint32 kFolderWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB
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

// inotify takes a path only, and looking a deep path up again (copied in,
// walked a component at a time) costs most of a watch. A thread that has its
// own working folder can name an open folder as "." instead: the crawl's
// threads each take one (unshare(CLONE_FS) affects the calling thread only)
// and step into each folder they watch. The thread stays there until its next
// folder, or until it steps out to the root when it runs out of work
// (`leaveWatchedFolder`), so that no folder (nor its file system) stays held.
thread_local bool t_inWatchedFolder = false;

int rootFolder()
{
    static const int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd;
}

int watchOpenFolder(int inotifyFd, int folderFd, quint32 mask)
{
    thread_local const bool ownWorkingFolder = rootFolder() >= 0 && ::unshare(CLONE_FS) == 0;
    if (!ownWorkingFolder || ::fchdir(folderFd) != 0)
        return -2;
    t_inWatchedFolder = true;
    return ::inotify_add_watch(inotifyFd, ".", mask);
}

} // namespace

IndexWatches::IndexWatches(IndexCore& core, int budget, int recheckIntervalMs)
    : m_core(core), m_recheckIntervalMs(recheckIntervalMs)
{
    m_budget.store(budget >= 0 ? budget : defaultBudget());
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

IndexWatches::~IndexWatches() { close(); }

void IndexWatches::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void IndexWatches::leaveWatchedFolder()
{
    if (!t_inWatchedFolder)
        return;
    t_inWatchedFolder = false;
    if (::fchdir(rootFolder()) != 0)
        qWarning("metadata index: a crawl thread could not leave a folder it watched");
}

int IndexWatches::defaultBudget() { return systemWatchLimit() / 4; }

void IndexWatches::setBudget(int budget) { m_budget.store(budget >= 0 ? budget : defaultBudget()); }

int IndexWatches::addWatch(const QByteArray& path, uint32_t folder, uint32_t generation, bool followLink,
                           int openFolder)
{
    if (m_fd < 0)
        return -1;
    if (m_count.fetch_add(1) >= m_budget.load()) {
        m_count.fetch_sub(1);
        noteRanOut();
        return -1;
    }
    int wd = openFolder >= 0 ? watchOpenFolder(m_fd, openFolder, kFolderWatchMask) : -2;
    if (wd == -2)
        wd = ::inotify_add_watch(m_fd, path.constData(), kFolderWatchMask | (followLink ? 0 : IN_DONT_FOLLOW));
    if (wd < 0) {
        const int err = errno;
        m_count.fetch_sub(1);
        if (err == ENOSPC) { // the system limit is reached: stop asking
            m_budget.store(std::min(m_budget.load(), m_count.load()));
            noteRanOut();
        }
        return -1;
    }
    std::lock_guard l(m_mutex);
    auto it = m_watchToFolder.find(wd);
    if (it != m_watchToFolder.end()) {
        // The same folder reached twice (a second scope over it, a bind mount):
        // the watch stays with its first folder.
        m_count.fetch_sub(1);
        return -1;
    }
    m_watchToFolder.insert(wd, {folder, generation});
    return wd;
}

void IndexWatches::removeWatches(const std::vector<qint32>& watches)
{
    for (qint32 wd : watches) {
        bool mine = false;
        {
            std::lock_guard l(m_mutex);
            mine = m_watchToFolder.remove(wd) > 0;
        }
        if (mine) {
            m_count.fetch_sub(1);
            if (m_fd >= 0)
                ::inotify_rm_watch(m_fd, wd);
        }
    }
}

std::optional<std::pair<uint32_t, uint32_t>> IndexWatches::folderOf(int wd, bool released)
{
    std::lock_guard l(m_mutex);
    auto it = m_watchToFolder.find(wd);
    if (it == m_watchToFolder.end())
        return std::nullopt;
    const std::pair<uint32_t, uint32_t> target = *it;
    if (released) {
        m_watchToFolder.erase(it);
        m_count.fetch_sub(1);
    }
    return target;
}

void IndexWatches::noteRanOut()
{
    // Said once: the library shows it too (the index banner, with the remedy).
    if (m_ranOut.exchange(true))
        return;
    qWarning().noquote() << QStringLiteral("File index: the inotify watch limit is reached (%1 watches held); folders "
                                           "past it are re-checked every %2 s. To watch them all, raise the limit: "
                                           "sudo sysctl fs.inotify.max_user_watches=524288")
                                .arg(m_count.load())
                                .arg(m_recheckIntervalMs / 1000.0);
}

int IndexWatches::addExtraWatch(const QByteArray& path, quint32 mask, int& error)
{
    const int wd = ::inotify_add_watch(m_fd, path.constData(), mask);
    error = wd < 0 ? errno : 0;
    return wd;
}

void IndexWatches::removeExtraWatch(int wd)
{
    if (wd >= 0 && m_fd >= 0)
        ::inotify_rm_watch(m_fd, wd);
}

bool IndexWatches::hasUnwatchedFolders() const
{
    std::shared_lock l(m_core.lock);
    const IndexStore& store = m_core.store;
    // (A missing scope is looked for when it is asked for again, not by the
    // re-check.)
    for (uint32_t f = 0; f < store.folderSlots(); ++f) {
        const IndexFolder& folder = store.folder(f);
        if (folder.isLive() && folder.watch < 0 && (folder.flags & IndexFolder::listed)
            && !(folder.flags & IndexFolder::missing))
            return true;
    }
    return false;
}

std::vector<quint64> IndexWatches::foldersToRelist() const
{
    struct Candidate {
        uint32_t folder;
        uint32_t generation;
        QByteArray path;
        qint64 modifiedNs;
    };
    std::vector<Candidate> candidates;
    {
        std::shared_lock l(m_core.lock);
        const IndexStore& store = m_core.store;
        for (uint32_t f = 0; f < store.folderSlots(); ++f) {
            const IndexFolder& folder = store.folder(f);
            if (!folder.isLive() || folder.watch >= 0 || !(folder.flags & IndexFolder::listed))
                continue;
            candidates.push_back(Candidate{f, folder.generation, store.folderPath(f), folder.modifiedNs});
        }
    }
    std::vector<quint64> relist;
    const bool roomForWatches = m_count.load() < m_budget.load();
    for (const Candidate& c : candidates) {
        const std::optional<FileFacts> facts =
            c.path.isEmpty() ? std::nullopt : FileFacts::read(c.path, FileFacts::followLinks | FileFacts::noAutomount);
        if (!facts)
            continue;
        // A folder whose entries changed is listed again; so is any folder
        // while watches are free again, so that it gets one.
        if (facts->modifiedNs != c.modifiedNs || roomForWatches)
            relist.push_back(IndexStore::ref(c.folder, c.generation));
    }
    return relist;
}

void IndexWatches::fallBackToRecheck(const QSet<quint64>& lost)
{
    IndexStore& store = m_core.store;
    for (quint64 ref : lost) {
        const uint32_t f = IndexStore::refId(ref);
        if (f < store.folderSlots() && store.folder(f).isLive()
            && store.folder(f).generation == IndexStore::refGeneration(ref)) {
            store.folder(f).watch = -1;
            store.folder(f).flags |= IndexFolder::polled;
        }
    }
}
