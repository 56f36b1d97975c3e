/*
 * Turns bursts of folder events into single callbacks. Each change from the inotify watch restarts
 * a single-shot timer, and its timeout calls the owner through fire(). The watch and the timer are
 * children of the watcher, so they move to the GUI thread with it, and reading starts there.
 */
#include "FolderWatcher.h"

#include "platform/watcher/InotifyFolderWatch.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

std::unique_ptr<FolderWatcher> FolderWatcher::create(const QUrl& folder, QObject* context,
                                                     std::function<void()> onChange, int debounceMs)
{
    // An empty callback is refused here because fire() calls it without checking.
    if (!folder.isLocalFile() || !onChange)
        return nullptr;
    std::unique_ptr<InotifyFolderWatch> watch = InotifyFolderWatch::open(folder.toLocalFile());
    if (!watch)
        return nullptr;
    return std::unique_ptr<FolderWatcher>(
        new FolderWatcher(std::move(watch), context, std::move(onChange), debounceMs));
}

FolderWatcher::FolderWatcher(std::unique_ptr<InotifyFolderWatch> watch, QObject* context,
                             std::function<void()> onChange, int debounceMs)
    : m_context(context), m_hasContext(context != nullptr), m_onChange(std::move(onChange))
{
    m_debounce = new QTimer(this);
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(std::max(0, debounceMs));
    connect(m_debounce, &QTimer::timeout, this, &FolderWatcher::fire);

    m_watch = watch.release();
    // Ownership passes from the unique_ptr to the Qt parent, which deletes the watch along with
    // the watcher.
    m_watch->setParent(this);
    // Trailing edge: every event restarts the delay.
    connect(m_watch, &InotifyFolderWatch::changed, m_debounce, qOverload<>(&QTimer::start));

    // Without an application object the current thread stands in for the GUI thread, and reading
    // starts at once.
    QThread* gui = QCoreApplication::instance() ? QCoreApplication::instance()->thread() : QThread::currentThread();
    if (QThread::currentThread() == gui) {
        start();
    } else {
        // Made elsewhere: hand the watcher to the GUI thread and start reading
        // there. Events that come meanwhile wait in the inotify queue.
        moveToThread(gui);
        QMetaObject::invokeMethod(this, &FolderWatcher::start, Qt::QueuedConnection);
    }
}

FolderWatcher::~FolderWatcher()
{
    // With a 600 ms delay and the last event 200 ms ago, about 400 ms remain, and a separate timer
    // waits them out with its own copy of the callback.
    if (m_debounce->isActive()) {
        // The pending notification outlives the watcher, not its owner.
        const int remaining = std::max(0, m_debounce->remainingTime());
        auto onChange = m_onChange;
        // m_hasContext tells "no context given" from "context gone": the first falls back to the
        // application, the second leaves a null target and drops the notification.
        QObject* target = m_hasContext ? m_context.data() : QCoreApplication::instance();
        if (target)
            QTimer::singleShot(remaining, target, [onChange] { onChange(); });
    }
    m_watch->stop();
}

bool FolderWatcher::isWatching() const { return m_watch->isActive(); }

int FolderWatcher::debounceMs() const { return m_debounce->interval(); }

void FolderWatcher::start() { m_watch->start(); }

void FolderWatcher::fire()
{
    if (m_hasContext && !m_context)
        return;
    m_onChange();
}
