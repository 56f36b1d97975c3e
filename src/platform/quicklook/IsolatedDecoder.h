#pragma once

#include "platform/quicklook/BoundedProcess.h"
#include "platform/quicklook/DecodeProtocol.h"

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <chrono>
#include <memory>

// Decodes files that may come from anywhere (thumbnails, previews, and the
// pictures text recognition reads) in the decoding helper, `selvane-decode`:
// one process per file, whose address space and processor time the helper
// limits on itself before it opens the file, killed with its process group
// when it is stuck (by the clock, far past its processor time) or cancelled.
// A busy machine delays a helper but never fails it. The application only receives a
// picture already scaled to the asked box, its size checked before its pixels
// are taken, so no file can take the application's memory.
//
// At most `maximumProcesses` helpers run at once; further requests wait in
// line, interactive ones (the preview window, the thumbnails on screen)
// first; the helpers of background requests (work ahead of the view) run at
// background priority, the others at the application's. A request whose
// helper is missing, dies or answers malformed output fails, one whose helper
// ran out of time times out; callers show the file type's icon then. Lives on
// the GUI thread.
class IsolatedDecoder : public QObject {
    Q_OBJECT
public:
    using Mode = DecodeProtocol::Mode;
    using Priority = ProcessSlots::Priority;

    enum class Status {
        ok,
        // The helper read the file and found no picture in it.
        unreadable,
        // The file announces a size beyond the decoding bounds.
        refused,
        // No answer: no helper, or it died, was cancelled or answered
        // something malformed.
        failed,
        // No answer in time: the helper used up its processor time or was
        // stuck past the clock's limit. Another try may give the picture.
        timedOut,
    };

    struct Request {
        Mode mode = Mode::thumbnail;
        QString path;
        // The picture fits in this box (each side at least 1, at most
        // DecodeProtocol::maximumSide).
        QSize box;
        // The PDF page of a preview, from 0.
        int page = 0;
    };

    struct Result {
        Status status = Status::failed;
        QImage image;
        // The source's own size when the helper knows it (images).
        QSize sourceSize;
        // A PDF's page count (previews).
        int pageCount = 0;
    };

    struct Limits {
        // One helper's address space (RLIMIT_AS).
        qint64 memoryBytes = qint64(1) << 30;
        // The processor time one helper may use (RLIMIT_CPU, set by the
        // helper on itself).
        std::chrono::milliseconds time{10'000};
        // One helper's run by the clock, from its start until it has
        // answered: only for a helper stuck waiting, far above what `time`
        // takes on a busy machine.
        std::chrono::milliseconds stuckTime{std::chrono::minutes(3)};
        // Helpers running at once.
        int maximumProcesses = 4;
    };

    static constexpr const char* helperName = DecodeProtocol::pictureHelperName;

    // The process-wide decoder, created on first use (on the GUI thread) and
    // never released; helpers still running when the application object goes
    // are killed.
    static IsolatedDecoder& shared();

    // $SELVANE_DECODER when set; else selvane-decode in the installed helpers'
    // folder (libexec/selvane beside the program's bin folder) when it is
    // there, else next to the application's executable (the build tree).
    static QString defaultHelperPath();

    explicit IsolatedDecoder(QString helperPath = defaultHelperPath(), QObject* parent = nullptr);

    const QString& helperPath() const { return m_helperPath; }
    // Whether the helper is an executable file.
    bool isAvailable() const;

    const Limits& limits() const { return m_limits; }
    void setLimits(const Limits& limits);

    QCoro::Task<Result> decode(Request request, Priority priority = Priority::background,
                               std::shared_ptr<ProcessCancellation> cancellation = {});

    int runningProcesses() const { return m_slots.running(); }
    int waitingRequests() const { return m_slots.waiting(); }

private:
    QString m_helperPath;
    Limits m_limits;
    ProcessSlots m_slots;
    bool m_warnedMissing = false;
};
