#include "ThumbnailGenerator.h"

#include "platform/quicklook/BoundedJob.h"
#include "platform/quicklook/FileIcon.h"
#include "platform/quicklook/FreedesktopThumbnailCache.h"
#include "platform/quicklook/PdfRenderer.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QDeadlineTimer>
#include <QMimeDatabase>
#include <QFutureWatcher>
#include <QProcess>
#include <QPromise>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

#include <signal.h>
#include <unistd.h>

namespace {

struct Probe {
    FileStamp stamp;
    QString mimeName;
    QImage image;
    // The image decoder refused the file's announced size: nothing else may try.
    bool refused = false;
};

// Everything that reads the file for a picture, run on a pool thread.
Probe probeFile(const QString& path, QSize box, bool wantThumbnail, const ImageDecoder::Limits& limits,
                std::chrono::milliseconds renderTime)
{
    Probe p;
    p.stamp = FileStamp::of(path);
    if (!p.stamp.exists)
        return p;
    QMimeDatabase db;
    if (p.stamp.isDirectory) {
        p.mimeName = QStringLiteral("inode/directory");
        return p;
    }
    if (!p.stamp.isRegularFile) {
        // Pipes and devices are never opened: reading one could block for ever.
        p.mimeName = db.mimeTypeForFile(path, QMimeDatabase::MatchExtension).name();
        return p;
    }
    const QMimeType mime = db.mimeTypeForFile(path);
    p.mimeName = mime.name();
    if (!wantThumbnail)
        return p;

    p.image = FreedesktopThumbnailCache::lookup(path, p.stamp, std::max(box.width(), box.height()), box, limits);
    if (!p.image.isNull())
        return p;
    if (ImageDecoder::canDecode(mime)) {
        ImageDecoder::Result r = ImageDecoder::decode(path, box, limits);
        p.image = r.image;
        p.refused = r.status == ImageDecoder::Status::refused;
    } else if (mime.inherits(QStringLiteral("application/pdf"))) {
        p.image = PdfRenderer::render(path, 0, box, QDeadlineTimer(renderTime)).image;
    }
    return p;
}

// Keeps the count of running thumbnailer processes right on every way out.
struct ThumbnailerSlot {
    ThumbnailGenerator* generator;
    int* running;
    ~ThumbnailerSlot()
    {
        --*running;
        emit generator->thumbnailerSlotFreed();
    }
};

std::chrono::milliseconds remaining(const QDeadlineTimer& deadline)
{
    return std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0));
}

} // namespace

QSize ThumbnailGenerator::Request::pixelBox() const
{
    auto side = [this](qreal points) {
        const qreal px = std::ceil(points * (scale > 0 ? scale : 1));
        if (!std::isfinite(px) || px < 1)
            return 1;
        return int(std::min<qreal>(px, maximumPixelSide));
    };
    return QSize(side(size.width()), side(size.height()));
}

ThumbnailGenerator& ThumbnailGenerator::shared()
{
    // Never released, nor is its pool: work stuck in a decoder must not hold
    // up the exit beyond the few seconds granted below.
    static ThumbnailGenerator* generator = [] {
        auto* g = new ThumbnailGenerator();
        g->m_ownsPool = false;
        // Decoding still under way when the application object goes is given
        // a few seconds to end, so that it does not run into the libraries'
        // own clean-up at exit.
        qAddPostRoutine([] { shared().m_pool->waitForDone(5000); });
        return g;
    }();
    return *generator;
}

ThumbnailGenerator::ThumbnailGenerator(QStringList thumbnailerFolders, QObject* parent)
    : QObject(parent), m_registry(std::move(thumbnailerFolders)), m_pool(new QThreadPool)
{
    m_pool->setObjectName(QStringLiteral("thumbnails"));
    m_pool->setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 2, 4));
}

ThumbnailGenerator::~ThumbnailGenerator()
{
    if (m_ownsPool)
        delete m_pool;
}

QCoro::Task<std::optional<ThumbnailGenerator::Representation>>
ThumbnailGenerator::generateBestRepresentation(Request request)
{
    const QString path = request.path;
    const QSize box = request.pixelBox();
    const bool wantThumbnail = request.types.testFlag(RepresentationType::thumbnail)
                               || request.types.testFlag(RepresentationType::lowQualityThumbnail);
    const bool wantIcon = request.types.testFlag(RepresentationType::icon);
    const ImageDecoder::Limits imageLimits = m_limits.image;
    const auto renderTime = m_limits.decodeTime;

    // Tasks are made before they are awaited: GCC 12 destroys temporaries
    // inside a co_await operand twice.
    std::function<Probe()> work = [=] { return probeFile(path, box, wantThumbnail, imageLimits, renderTime); };
    auto probing = BoundedJob<Probe>::run(m_pool, std::move(work), m_limits.decodeTime, m_limits.queueTime);
    std::optional<Probe> probed = co_await std::move(probing);
    Probe probe;
    bool overran = false;
    if (probed) {
        probe = std::move(*probed);
    } else {
        // The decoder overran: name the type from the file name alone.
        overran = true;
        probe.stamp = FileStamp::of(path);
        probe.mimeName = FileIcon::mimeTypeFor(path, false).name();
    }
    if (!probe.stamp.exists)
        co_return std::nullopt;

    Representation rep;
    rep.stamp = probe.stamp;
    if (probe.image.isNull() && wantThumbnail && probe.stamp.isRegularFile && !overran && !probe.refused) {
        const QMimeType mime = QMimeDatabase().mimeTypeForName(probe.mimeName);
        if (auto thumbnailer = m_registry.thumbnailerFor(mime)) {
            auto running = runThumbnailer(*thumbnailer, path, box);
            probe.image = co_await std::move(running);
        }
    }
    if (!probe.image.isNull()) {
        rep.image = std::move(probe.image);
        rep.type = RepresentationType::thumbnail;
    } else if (wantIcon) {
        rep.image = FileIcon::image(QMimeDatabase().mimeTypeForName(probe.mimeName), std::min(box.width(), box.height()));
        rep.type = RepresentationType::icon;
    } else {
        co_return std::nullopt;
    }
    rep.image.setDevicePixelRatio(request.scale > 0 ? request.scale : 1);
    co_return rep;
}

QCoro::Task<QImage> ThumbnailGenerator::runThumbnailer(ThumbnailerRegistry::Thumbnailer thumbnailer, QString path,
                                                       QSize box)
{
    while (m_runningThumbnailers >= std::max(1, m_limits.maximumThumbnailerProcesses)) {
        auto freed = qCoro(this, &ThumbnailGenerator::thumbnailerSlotFreed);
        co_await std::move(freed);
    }
    ++m_runningThumbnailers;
    const ThumbnailerSlot slot{this, &m_runningThumbnailers};

    QTemporaryDir dir;
    if (!dir.isValid())
        co_return QImage();
    const QString output = dir.filePath(QStringLiteral("thumbnail.png"));
    const auto command = thumbnailer.command(FreedesktopThumbnailCache::fileUri(path), path, output,
                                             std::max(box.width(), box.height()));
    if (!command)
        co_return QImage();

    // Ends when the process exits or cannot be started (QProcess's state
    // signal cannot be awaited directly: it is private).
    QPromise<void> ended;
    ended.start();
    QFuture<void> endedFuture = ended.future();
    QProcess process;
    connect(&process, &QProcess::finished, &process, [&ended] { ended.finish(); });
    connect(&process, &QProcess::errorOccurred, &process, [&ended](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            ended.finish();
    });
    process.setProgram(command->first);
    process.setArguments(command->second);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // Its own process group, so that a time-out also ends what it started.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });

    const QDeadlineTimer deadline(m_limits.thumbnailerTime);
    process.start();
    QFutureWatcher<void> watcher;
    watcher.setFuture(endedFuture);
    while (!endedFuture.isFinished() && !deadline.hasExpired()) {
        auto finished = qCoro(&watcher, &QFutureWatcher<void>::finished, std::max(remaining(deadline), std::chrono::milliseconds(1)));
        co_await std::move(finished);
    }

    if (process.state() != QProcess::NotRunning) {
        const qint64 pid = process.processId();
        if (pid > 0)
            ::kill(-pid_t(pid), SIGKILL);
        process.kill();
        const QDeadlineTimer reaping(std::chrono::seconds(5));
        while (!endedFuture.isFinished() && !reaping.hasExpired()) {
            auto finished = qCoro(&watcher, &QFutureWatcher<void>::finished, std::max(remaining(reaping), std::chrono::milliseconds(1)));
            co_await std::move(finished);
        }
        co_return QImage();
    }
    if (process.error() == QProcess::FailedToStart || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        co_return QImage();

    const ImageDecoder::Limits limits = m_limits.image;
    std::function<QImage()> work = [output, box, limits] { return ImageDecoder::decode(output, box, limits).image; };
    auto decoding = BoundedJob<QImage>::run(m_pool, std::move(work), m_limits.decodeTime, m_limits.queueTime);
    std::optional<QImage> image = co_await std::move(decoding);
    co_return image.value_or(QImage());
}
