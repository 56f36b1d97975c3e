#pragma once

#include <QCoro/QCoroTask>

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

// The automatic clean-up: a loop that waits 10 minutes after it is started and
// then wakes every 6 hours; each time one of its two switches is on, it runs a
// pass.
class AutoCleanup : public QObject {
    Q_OBJECT

public:
    inline static const QString installersKey = QStringLiteral("cleanup.auto.installers");
    inline static const QString screenshotsKey = QStringLiteral("cleanup.auto.screenshots");

    // The one instance, made with no loop and not running.
    static AutoCleanup& shared();

    // Starts the loop once. Does nothing when the loop exists already or when
    // "--self-check" is among the process's command-line arguments.
    void start();
    // Whether the loop has been started.
    bool hasLoop() const { return m_loop.has_value(); }
    // True while a pass runs.
    bool isRunning() const { return m_isRunning; }

    // One pass. The candidate search and the trash step are not attached yet, so a
    // pass finds nothing and moves nothing.
    QCoro::Task<> runNow();

private:
    AutoCleanup();
    QCoro::Task<> loop();

    std::optional<QCoro::Task<>> m_loop;
    bool m_isRunning = false;
};
