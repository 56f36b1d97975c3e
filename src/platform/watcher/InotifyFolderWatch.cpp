#include "InotifyFolderWatch.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>

#include <sys/inotify.h>
#include <unistd.h>

namespace {
// The folder's own entries changing, and the folder itself moving or going away.
// IN_CLOSE_WRITE: a file written in place (a download tool's) is listed
// again at its final size.
constexpr uint32_t kMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF | IN_DELETE_SELF | IN_CLOSE_WRITE;
} // namespace

std::unique_ptr<InotifyFolderWatch> InotifyFolderWatch::open(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    if (path.isEmpty())
        return nullptr;
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return nullptr;
    if (::inotify_add_watch(fd, path.constData(), kMask) < 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<InotifyFolderWatch>(new InotifyFolderWatch(fd));
}

InotifyFolderWatch::InotifyFolderWatch(int fd) : m_fd(fd) {}

InotifyFolderWatch::~InotifyFolderWatch() { stop(); }

void InotifyFolderWatch::start()
{
    if (m_fd < 0 || m_notifier)
        return;
    m_notifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &InotifyFolderWatch::readEvents);
    // Anything that arrived before the notifier existed.
    readEvents();
}

void InotifyFolderWatch::stop()
{
    if (m_notifier) {
        m_notifier->setEnabled(false);
        delete m_notifier;
        m_notifier = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void InotifyFolderWatch::readEvents()
{
    if (m_fd < 0)
        return;
    alignas(struct inotify_event) char buf[4096];
    bool changed = false;
    bool gone = false;
    for (;;) {
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t off = 0; off < n;) {
            const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + off);
            off += ssize_t(sizeof(struct inotify_event) + ev->len);
            if (ev->mask & IN_IGNORED) {
                // The watch ended: the folder was deleted (or its file system unmounted).
                gone = true;
                continue;
            }
            changed = true;
        }
    }
    if (changed)
        emit this->changed();
    if (gone) {
        stop();
        emit ended();
    }
}
