#pragma once

#include "platform/concurrency/BackgroundWork.h"
#include "platform/quicklook/BoundedProcess.h"
#include "platform/quicklook/FileStamp.h"
#include "platform/quicklook/IsolatedDecoder.h"
#include "platform/quicklook/ThumbnailerRegistry.h"

#include <QCoroTask>
#include <QFlags>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSizeF>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

// Makes the best picture of a file at a requested size: the replacement of the
// system thumbnail generator.
//
// In order, the first that gives a picture wins:
//  1. a valid entry of the desktop's shared thumbnail cache;
//  2. images through QImageReader at the requested pixel size, and the first
//     page of PDFs through Poppler;
//  3. the desktop's installed thumbnailer for the file's type, run as a process
//     with an argument list (never through a shell) and killed, with any
//     children it started, when it overruns its time limit; it writes its
//     picture into the application's own scratch folder (ThumbnailScratch);
//  4. the icon of the file's type (when icons are asked for).
// Nothing is decoded in the application's process: the cache entry, the image,
// the PDF page and the thumbnailer's output are all decoded by the decoding
// helper (IsolatedDecoder) under its memory and time limits. The processes
// made for a picture on screen run at the application's priority and go
// before the others; those of work ahead of the view run at background
// priority. A process's time is counted in processor time, so a busy machine
// delays a picture but never fails it. The file's type
// is found on the disk pool, as the generator's own work; the generator
// itself lives on the GUI thread.
class ThumbnailGenerator : public QObject {
    Q_OBJECT
public:
    enum class RepresentationType { icon = 1, lowQualityThumbnail = 2, thumbnail = 4 };
    Q_DECLARE_FLAGS(RepresentationTypes, RepresentationType)

    using Priority = ProcessSlots::Priority;

    struct Request {
        QString path;
        // The size in points; the picture fits in size × scale pixels.
        QSizeF size;
        qreal scale = 1;
        RepresentationTypes types = RepresentationTypes(RepresentationType::icon) | RepresentationType::thumbnail;
        // Cancelling ends the helper or thumbnailer working for the request.
        std::shared_ptr<ProcessCancellation> cancellation;
        // `interactive` for a picture on screen now; `background` for work
        // ahead of the view.
        Priority priority = Priority::background;

        // The pixel box the picture must fit in (at least 1 × 1, at most
        // `maximumPixelSide` on a side).
        QSize pixelBox() const;
        static constexpr int maximumPixelSide = 4096;
    };

    struct Representation {
        // Its device pixel ratio is the request's scale.
        QImage image;
        RepresentationType type = RepresentationType::thumbnail;
        // The file as it was before it was read for this picture.
        FileStamp stamp;
        // The icon stands in for a picture that could not be made this time
        // (its process ran out of time or was cancelled, or the file could
        // not be examined in time): asking again may give the thumbnail.
        bool provisional = false;
    };

    struct Limits {
        // Examining one file (its type, the cache entries it may have) on the
        // pool thread, from when it starts. Decoding has the decoder's limits.
        std::chrono::milliseconds probeTime{10'000};
        // Waiting for a free pool thread.
        std::chrono::milliseconds queueTime{60'000};
        // The processor time of one thumbnailer process (RLIMIT_CPU), as the
        // decoding helper's.
        std::chrono::milliseconds thumbnailerTime{10'000};
        // One thumbnailer process by the clock, from its start until it
        // exits: only for one stuck waiting.
        std::chrono::milliseconds thumbnailerStuckTime{std::chrono::minutes(3)};
        // One thumbnailer's address space, as the decoding helper's.
        qint64 thumbnailerMemoryBytes = qint64(1) << 30;
        // Thumbnailer processes running at once; further requests wait.
        int maximumThumbnailerProcesses = 4;
        // Processes of any kind (thumbnailers, decoding helpers) running at
        // once for the generator while it is held back.
        int processesWhileHeldBack = 2;
    };

    // The process-wide generator, created on first use (on the GUI thread) and
    // never released.
    static ThumbnailGenerator& shared();

    // A generator over the thumbnailers found in `thumbnailerFolders`, decoding
    // through the shared decoder.
    explicit ThumbnailGenerator(QStringList thumbnailerFolders = ThumbnailerRegistry::defaultSearchFolders(),
                                QObject* parent = nullptr);
    // Waits for its work on the pool (a few seconds at most: work stuck in
    // the file system is left to end on its own).
    ~ThumbnailGenerator() override;

    const Limits& limits() const { return m_limits; }
    void setLimits(const Limits& limits);
    // Held back (while the library's first gather runs, which the user waits
    // for), the generator runs at most `processesWhileHeldBack` processes at
    // once; further requests wait.
    void setHeldBack(bool heldBack);
    bool isHeldBack() const { return m_heldBack; }
    const ThumbnailerRegistry& thumbnailers() const { return m_registry; }
    // The decoder must outlive the generator's requests.
    IsolatedDecoder& decoder() const { return *m_decoder; }
    void setDecoder(IsolatedDecoder& decoder) { m_decoder = &decoder; }

    // The best representation the request allows; nothing when the file cannot
    // be examined (it does not exist or cannot be reached), or when no
    // thumbnail could be made and no icon was asked for. Call on the GUI thread.
    virtual QCoro::Task<std::optional<Representation>> generateBestRepresentation(Request request);

private:
    struct Attempt {
        QImage image;
        // No picture this time: the process ran out of time.
        bool timedOut = false;
    };
    QCoro::Task<Attempt> runThumbnailer(ThumbnailerRegistry::Thumbnailer thumbnailer, QString path, QSize box,
                                        Priority priority, std::shared_ptr<ProcessCancellation> cancellation);
    // The decoder's answer, its helper counted among the generator's processes.
    QCoro::Task<IsolatedDecoder::Result> decodeInTurn(IsolatedDecoder::Request request, Priority priority,
                                                      std::shared_ptr<ProcessCancellation> cancellation);
    int processLimit() const;

    Limits m_limits;
    ThumbnailerRegistry m_registry;
    // The thumbnailers (by name) that killed the supervisor they ran under:
    // not run again while the generator lives.
    QSet<QString> m_killersOfSupervisors;
    IsolatedDecoder* m_decoder;
    ProcessSlots m_thumbnailerSlots;
    bool m_heldBack = false;
    // Every process the generator runs holds one (a request runs one at a
    // time): fewer while held back.
    ProcessSlots m_processSlots;
    // Last: its work stops and is waited for first.
    Background::WorkGroup m_work{std::chrono::seconds(5)};
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ThumbnailGenerator::RepresentationTypes)
