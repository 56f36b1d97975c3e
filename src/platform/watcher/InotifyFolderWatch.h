#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QSocketNotifier;

// One inotify watch on a folder: entries created in it, deleted from it or
// moved into or out of it, files in it closed after writing, and the folder
// itself being moved or deleted. It
// does not look into subfolders. Events are read through a socket notifier on
// the thread the object lives on, from start() on.
class InotifyFolderWatch : public QObject {
    Q_OBJECT
public:
    // A watch on the folder; nothing when it cannot be watched (missing, not
    // accessible, no inotify instance left). Events are queued from here on.
    static std::unique_ptr<InotifyFolderWatch> open(const QString& folder);
    ~InotifyFolderWatch() override;

    // Starts reading on the object's thread (call it there), beginning with
    // what arrived already. Nothing once the watch ended.
    void start();
    // Whether the folder is still watched (false once it was deleted or stop() ran).
    bool isActive() const { return m_fd >= 0; }
    // Ends the watch and closes its descriptor; no signal follows.
    void stop();

signals:
    // One or more events arrived (one signal per read).
    void changed();
    // The watch ended on its own: the folder was deleted, or its file system
    // unmounted (IN_IGNORED). The descriptor is closed by then.
    void ended();

private:
    explicit InotifyFolderWatch(int fd);
    void readEvents();

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
};
