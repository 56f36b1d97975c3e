#pragma once

#include "platform/quicklook/BoundedProcess.h"
#include "platform/quicklook/DecodeProtocol.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>

class QProcess;

// One decoding helper kept running in its serving mode ("--serve", see
// DecodeProtocol) to read many files, so that what it loads (the recognition
// engine and its language data, the image formats) is loaded once rather than
// once a file, and no file pays for starting a process. It recognises text
// ("text", "words") and decodes pictures ("image").
//
// Requests are answered one at a time, in the order they come. The helper is
// started by the first request and ended after `Limits::idle` without one. A
// file that crashes the helper, overruns its time, makes it answer something
// malformed, or whose request is cancelled while the helper reads it, fails
// alone: the helper is killed (with its process group) and the next request
// starts a new one. The helper is also killed by the kernel when the
// application dies. Lives on the GUI thread.
class ServingDecoder : public QObject {
    Q_OBJECT
public:
    struct Limits {
        // The helper's address space for its whole life.
        qint64 memoryBytes = qint64(2) << 30;
        // One file, from its request to its reply; the helper also limits
        // its own processor time to this for each file, times the threads
        // that recognise a scan's pages at once.
        std::chrono::milliseconds time{60'000};
        // The helper ends after this long without a request.
        std::chrono::milliseconds idle{30'000};
    };

    enum class End {
        // The helper answered (its reply may say the file was unreadable).
        replied,
        // It crashed, overran, or answered something malformed.
        failed,
        // There is no helper to run, or it could not start what the request
        // needs (it exits with DecodeProtocol::notStartedExitCode).
        unavailable,
        cancelled,
    };

    struct Outcome {
        End end = End::unavailable;
        // The reply to a "text" or "words" request.
        DecodeProtocol::TextReply text;
        // The reply to an "image" request, its picture within the asked box.
        DecodeProtocol::Reply picture;
    };

    // `background`: the helper runs at idle priority.
    ServingDecoder(QString helperPath, bool background, QObject* parent = nullptr);
    ~ServingDecoder() override;

    const QString& helperPath() const { return m_helperPath; }
    bool isAvailable() const;
    const Limits& limits() const { return m_limits; }
    // Applies to the next helper started.
    void setLimits(const Limits& limits);

    // The text, the words or the picture of one file (`request`'s mode, path
    // and box; a picture's box is at least 1 × 1).
    QCoro::Task<Outcome> request(DecodeProtocol::Request request,
                                 std::shared_ptr<ProcessCancellation> cancellation = {});

    bool isRunning() const { return m_process != nullptr; }
    // The running helper's process id, 0 when none runs.
    qint64 processId() const;
    // Helpers started so far.
    int starts() const { return m_starts; }
    // Ends the helper now; a request under way fails.
    void stop();

private:
    struct Pending;
    bool ensureStarted();
    void received(QProcess* process);
    void ended(QProcess* process, bool failedToStart);
    void endIdle();

    QString m_helperPath;
    bool m_background = false;
    Limits m_limits;
    // One request at a time.
    ProcessSlots m_turn{1};
    QProcess* m_process = nullptr;
    // Helpers killed and not yet reaped.
    QList<QProcess*> m_ending;
    std::shared_ptr<Pending> m_pending;
    QTimer m_idle;
    int m_starts = 0;
};
