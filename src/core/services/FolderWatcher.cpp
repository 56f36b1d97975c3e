#include "FolderWatcher.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cerrno>

#include <sys/inotify.h>
#include <unistd.h>

namespace {
// The folder's own entries changing, and the folder itself moving or going away.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF | IN_DELETE_SELF;
} // namespace

std::unique_ptr<FolderWatcher> FolderWatcher::create(const QUrl& folder, QObject* context, std::function<void()> onChange)
{
    if (!folder.isLocalFile() || !onChange)
        return nullptr;
    const QByteArray path = QFile::encodeName(folder.toLocalFile());
    if (path.isEmpty())
        return nullptr;
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return nullptr;
    if (::inotify_add_watch(fd, path.constData(), kMask) < 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<FolderWatcher>(new FolderWatcher(fd, context, std::move(onChange)));
}

FolderWatcher::FolderWatcher(int fd, QObject* context, std::function<void()> onChange)
    : m_fd(fd), m_context(context), m_hasContext(context != nullptr), m_onChange(std::move(onChange))
{
    m_debounce = new QTimer(this);
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(kDebounceMs);
    connect(m_debounce, &QTimer::timeout, this, &FolderWatcher::fire);

    QThread* gui = QCoreApplication::instance() ? QCoreApplication::instance()->thread() : QThread::currentThread();
    if (QThread::currentThread() == gui) {
        setUpNotifier();
    } else {
        // Made elsewhere: hand the watcher to the GUI thread and start reading
        // there. Events that come meanwhile wait in the inotify queue.
        moveToThread(gui);
        QMetaObject::invokeMethod(this, &FolderWatcher::setUpNotifier, Qt::QueuedConnection);
    }
}

FolderWatcher::~FolderWatcher()
{
    if (m_debounce->isActive()) {
        // The pending notification outlives the watcher, not its owner.
        const int remaining = std::max(0, m_debounce->remainingTime());
        auto onChange = m_onChange;
        QObject* target = m_hasContext ? m_context.data() : QCoreApplication::instance();
        if (target)
            QTimer::singleShot(remaining, target, [onChange] { onChange(); });
    }
    stopWatching();
}

void FolderWatcher::setUpNotifier()
{
    if (m_fd < 0 || m_notifier)
        return;
    m_notifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &FolderWatcher::readEvents);
    // Anything that arrived before the notifier existed.
    readEvents();
}

void FolderWatcher::readEvents()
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
        schedule();
    if (gone)
        stopWatching();
}

void FolderWatcher::schedule()
{
    // Trailing edge: every event restarts the delay.
    m_debounce->start();
}

void FolderWatcher::fire()
{
    if (m_hasContext && !m_context)
        return;
    m_onChange();
}

void FolderWatcher::stopWatching()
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
