#pragma once

#include "features/cleanup/CleanupThresholds.h"
#include "features/cleanup/CleanupTrash.h"
#include "platform/concurrency/BackgroundWork.h"
#include "platform/sessionbus/BusConnection.h"

#include <QCoro/QCoroTask>

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

class LibraryStore;
class SmartCleanup;
class UserDefaults;

// The automatic clean-up: a loop that waits 10 minutes after it is started and
// then wakes every 6 hours; each time one of its two switches is on, it runs a
// pass that moves old installers in Downloads and old screenshots to the
// Trash through the clean-up trash step, writes one line to the activity log
// and, when files moved, posts a desktop notification.
class AutoCleanup : public QObject {
    Q_OBJECT

public:
    inline static const QString installersKey = QStringLiteral("cleanup.auto.installers");
    inline static const QString screenshotsKey = QStringLiteral("cleanup.auto.screenshots");
    inline static const QString notifyKey = QStringLiteral("cleanup.auto.notify");
    inline static const QString logKey = QStringLiteral("cleanup.auto.log");
    static constexpr int kLogLines = 50;
    static constexpr int kNamesPerLine = 5;

    // An instance with no loop, not running, that tells `engine` (which may be
    // none) what its passes moved and falls back on the engine's library when
    // its context names none.
    explicit AutoCleanup(SmartCleanup* engine = nullptr, QObject* parent = nullptr);

    // The application's automatic clean-up: its clean-up feature's, made on
    // first use with the engine (SmartCleanup::shared), without a loop.
    static AutoCleanup& shared();

    // The waits of the loop (replaceable before `start`).
    struct Intervals {
        std::chrono::milliseconds first{std::chrono::seconds(600)};
        std::chrono::milliseconds every{std::chrono::seconds(21600)};
    };
    Intervals intervals;

    // What a pass works with: the library told of the moves (the main store),
    // the settings, and the session bus for notifications (none: no
    // notification, the log line only).
    void setContext(LibraryStore* store, UserDefaults* defaults, std::optional<BusConnection> bus);
    UserDefaults& defaults() const;

    // Starts the loop once. Does nothing when the loop exists already, after
    // `stop`, or when "--self-check" is among the process's command-line
    // arguments.
    void start();
    // Ends the loop for good (the application quits): its wait is cancelled,
    // no pass starts any more, and the search of a pass under way is stopped
    // and waited for (at most Background::quitWait); that pass moves nothing.
    void stop();
    bool hasLoop() const { return m_loop.has_value(); }
    // True while a pass runs.
    bool isRunning() const { return m_isRunning; }

    // One pass.
    QCoro::Task<> runNow();

    // The files a pass would move now (stamped as found), installers first;
    // moves nothing. Files without a usable date and folders are never among them.
    static QCoro::Task<QList<CleanupTrash::Candidate>> candidates(CleanupThresholds thresholds, bool installers,
                                                                  bool screenshots,
                                                                  QDateTime now = QDateTime::currentDateTime());
    // The blocking search that `candidates` runs on the disk pool.
    static QList<CleanupTrash::Candidate> findCandidates(const CleanupThresholds& thresholds, bool installers,
                                                         bool screenshots, const QDateTime& now);
    // The folders searched for screenshots: the Desktop, Downloads, then the
    // screenshot tools' folders inside the home folder, each once.
    static QStringList screenshotFolders();

    // Adds one dated line to the front of the activity log (at most 50 lines).
    void log(const QString& message);
    // The log message and notification body of a pass's outcome.
    static QString summary(const CleanupTrash::Result& result);
    static QString logMessage(const CleanupTrash::Result& result);

    // Posts a notification (org.freedesktop.Notifications) when there is a bus;
    // tests replace it.
    std::function<void(const QString& title, const QString& body)> notifier;
    // The moment a pass measures ages from (tests move it).
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

signals:
    void passFinished();

private:
    QCoro::Task<> loop();
    // Waits `wait` on the loop's timer; false when stopped meanwhile.
    QCoro::Task<bool> sleep(std::chrono::milliseconds wait);
    void notify(const QString& title, const QString& body);

    SmartCleanup* m_engine;
    std::optional<QCoro::Task<>> m_loop;
    QTimer m_wake;
    bool m_isRunning = false;
    bool m_stopped = false;
    // A pass's search for candidates. Its work holds nothing of this
    // object's, and a read blocked in the file system (a hung mount) never
    // holds the application's end: the group's end waits a bounded time.
    Background::WorkGroup m_work{Background::quitWait};
    QPointer<LibraryStore> m_store;
    UserDefaults* m_defaults = nullptr;
    std::optional<BusConnection> m_bus;
};
