#pragma once

#include "platform/quicklook/FileStamp.h"
#include "platform/quicklook/ImageDecoder.h"
#include "platform/quicklook/ThumbnailerRegistry.h"

#include <QCoroTask>
#include <QFlags>
#include <QImage>
#include <QObject>
#include <QSizeF>
#include <QString>

#include <chrono>
#include <optional>

class QThreadPool;

// Makes the best picture of a file at a requested size: the replacement of the
// system thumbnail generator.
//
// In order, the first that gives a picture wins:
//  1. a valid entry of the desktop's shared thumbnail cache;
//  2. images through QImageReader at the requested pixel size, and the first
//     page of PDFs through Poppler, decoded on a pool thread within a time limit;
//  3. the desktop's installed thumbnailer for the file's type, run as a process
//     with an argument list (never through a shell) and killed, with any
//     children it started, when it overruns its time limit;
//  4. the icon of the file's type (when icons are asked for).
// Everything that reads the file runs off the GUI thread or in another
// process; the generator itself lives on the GUI thread.
class ThumbnailGenerator : public QObject {
    Q_OBJECT
public:
    enum class RepresentationType { icon = 1, lowQualityThumbnail = 2, thumbnail = 4 };
    Q_DECLARE_FLAGS(RepresentationTypes, RepresentationType)

    struct Request {
        QString path;
        // The size in points; the picture fits in size × scale pixels.
        QSizeF size;
        qreal scale = 1;
        RepresentationTypes types = RepresentationTypes(RepresentationType::icon) | RepresentationType::thumbnail;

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
    };

    struct Limits {
        // Decoding one image or rendering one PDF page, from when it starts.
        std::chrono::milliseconds decodeTime{10'000};
        // Waiting for a free decoding thread.
        std::chrono::milliseconds queueTime{60'000};
        // One thumbnailer process, from its start until it exits.
        std::chrono::milliseconds thumbnailerTime{10'000};
        // Thumbnailer processes running at once; further requests wait.
        int maximumThumbnailerProcesses = 4;
        ImageDecoder::Limits image;
    };

    // The process-wide generator, created on first use (on the GUI thread) and
    // never released.
    static ThumbnailGenerator& shared();

    // A generator over the thumbnailers found in `thumbnailerFolders`.
    explicit ThumbnailGenerator(QStringList thumbnailerFolders = ThumbnailerRegistry::defaultSearchFolders(),
                                QObject* parent = nullptr);
    ~ThumbnailGenerator() override;

    const Limits& limits() const { return m_limits; }
    void setLimits(const Limits& limits) { m_limits = limits; }
    const ThumbnailerRegistry& thumbnailers() const { return m_registry; }

    // The best representation the request allows; nothing when the file cannot
    // be examined (it does not exist or cannot be reached), or when no
    // thumbnail could be made and no icon was asked for. Call on the GUI thread.
    virtual QCoro::Task<std::optional<Representation>> generateBestRepresentation(Request request);

Q_SIGNALS:
    // A thumbnailer process ended; one waiting request may start its own.
    void thumbnailerSlotFreed();

private:
    QCoro::Task<QImage> runThumbnailer(ThumbnailerRegistry::Thumbnailer thumbnailer, QString path, QSize box);

    Limits m_limits;
    ThumbnailerRegistry m_registry;
    QThreadPool* m_pool;
    bool m_ownsPool = true;
    int m_runningThumbnailers = 0;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ThumbnailGenerator::RepresentationTypes)
