#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class InotifyFolderWatch;
class QTimer;

// Tells its owner on the GUI thread that a folder's contents changed, once per
// burst of changes: 0.6 s (the debounce interval) after the last of a series
// of events closer together than that.
//
// It reacts to entries being added to the folder, removed from it or renamed
// in it, to a file in it closed after writing (its final size), and to the
// folder itself being moved or deleted; it does not look
// into subfolders. After a move it keeps following the moved folder; after a
// deletion it stops on its own (a new watcher can be made for the path).
// Events come from the platform's folder watch on the GUI thread.
class FolderWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int kDebounceMs = 600;

    // Starts watching a folder; nothing when it cannot be watched (missing,
    // not accessible). `onChange` runs on the GUI thread, and not once `context`
    // is gone. May be called on any thread; the watcher belongs to the GUI thread.
    // `debounceMs` is the quiet time that ends a burst.
    static std::unique_ptr<FolderWatcher> create(const QUrl& folder, QObject* context, std::function<void()> onChange,
                                                 int debounceMs = kDebounceMs);

    // Stops watching. A notification already pending is still delivered once.
    ~FolderWatcher() override;

    // Whether the folder is still watched (false once it was deleted).
    bool isWatching() const;
    // The quiet time that ends a burst, in milliseconds.
    int debounceMs() const;

private:
    FolderWatcher(std::unique_ptr<InotifyFolderWatch> watch, QObject* context, std::function<void()> onChange,
                  int debounceMs);
    void start();
    void fire();

    InotifyFolderWatch* m_watch = nullptr; // a child
    QTimer* m_debounce = nullptr;
    QPointer<QObject> m_context;
    const bool m_hasContext;
    const std::function<void()> m_onChange;
};
