#include "ThumbnailGenerator.h"

#include "platform/contenttypes/DesktopEntry.h"
#include "platform/quicklook/BoundedJob.h"
#include "platform/quicklook/FreedesktopThumbnailCache.h"
#include "platform/quicklook/ImageDecoder.h"
#include "platform/quicklook/ThumbnailScratch.h"
#include "platform/themes/FileIcon.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QDeadlineTimer>
#include <QDir>
#include <QMimeDatabase>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

struct FileProbe {
    FileStamp stamp;
    QString mimeName;
    // Whether the decoding helper may find a picture: an image or PDF, or a
    // file with an entry in the desktop's thumbnail cache.
    bool decodable = false;
    // A desktop entry's Icon: an icon-theme name or an absolute file path.
    QString applicationIcon;
    // Whether that path is a regular file.
    bool applicationIconIsFile = false;
    // The type's icon from the icon theme, where it was read with the probe.
    QImage typeIcon;
};

// What the file is, on a pool thread: its stamp and type (which reads its
// first bytes) and whether a cache entry exists. Nothing here decodes it.
FileProbe probeFile(const QString& path, QSize box, bool wantThumbnail)
{
    FileProbe p;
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
    // An application shows its own icon, named by its desktop entry (read as
    // text, never run).
    if (mime.inherits(QStringLiteral("application/x-desktop")))
        p.applicationIcon = DesktopEntry::iconOf(path).value_or(QString());
    if (!wantThumbnail)
        return p;
    p.decodable = ImageDecoder::canDecode(mime) || mime.inherits(QStringLiteral("application/pdf"))
        || FreedesktopThumbnailCache::hasEntryFile(path, std::max(box.width(), box.height()));
    return p;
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
    // Never released: its work still under way when the application object
    // goes is waited for with the disk pool's.
    static ThumbnailGenerator* generator = new ThumbnailGenerator();
    return *generator;
}

ThumbnailGenerator::ThumbnailGenerator(QStringList thumbnailerFolders, QObject* parent)
    : QObject(parent), m_registry(std::move(thumbnailerFolders)), m_decoder(&IsolatedDecoder::shared()),
      m_thumbnailerSlots(m_limits.maximumThumbnailerProcesses), m_processSlots(processLimit())
{}

ThumbnailGenerator::~ThumbnailGenerator() = default;

void ThumbnailGenerator::setLimits(const Limits& limits)
{
    m_limits = limits;
    m_thumbnailerSlots.setLimit(limits.maximumThumbnailerProcesses);
    m_processSlots.setLimit(processLimit());
}

void ThumbnailGenerator::setHeldBack(bool heldBack)
{
    m_heldBack = heldBack;
    m_processSlots.setLimit(processLimit());
}

int ThumbnailGenerator::processLimit() const
{
    // Otherwise each kind of process has its own limit only.
    return m_heldBack ? m_limits.processesWhileHeldBack : std::numeric_limits<int>::max();
}

QCoro::Task<IsolatedDecoder::Result> ThumbnailGenerator::decodeInTurn(IsolatedDecoder::Request request,
                                                                      Priority priority,
                                                                      std::shared_ptr<ProcessCancellation> cancellation)
{
    QPointer<ProcessSlots> slotOwner(&m_processSlots);
    auto acquiring = m_processSlots.acquire(priority, cancellation);
    const bool acquired = co_await std::move(acquiring);
    if (!acquired || !slotOwner)
        co_return IsolatedDecoder::Result{};
    const ProcessSlots::Lease lease(slotOwner.data());
    auto decoding = m_decoder->decode(std::move(request), priority, cancellation);
    co_return co_await std::move(decoding);
}

QCoro::Task<std::optional<ThumbnailGenerator::Representation>>
ThumbnailGenerator::generateBestRepresentation(Request request)
{
    const QString path = request.path;
    const QSize box = request.pixelBox();
    const bool wantThumbnail = request.types.testFlag(RepresentationType::thumbnail)
        || request.types.testFlag(RepresentationType::lowQualityThumbnail);
    const bool wantIcon = request.types.testFlag(RepresentationType::icon);
    const std::shared_ptr<ProcessCancellation> cancellation = request.cancellation;
    const Priority priority = request.priority;

    // The type icon that stands in where there is no picture is one side and
    // ratio for every file of the type.
    const int iconSide = std::min(box.width(), box.height());
    const qreal ratio = request.scale > 0 ? request.scale : 1;
    // Where the file's type icon will likely stand in (nothing to decode), its
    // picture is read from the icon theme on the pool too, not on the GUI
    // thread after: once for every file of the type at that side and ratio,
    // kept for FileIcon::image.
    const IconThemeFiles::Themes themes = wantIcon ? IconThemeFiles::current() : IconThemeFiles::Themes{};
    // Tasks are made before they are awaited: GCC 12 destroys temporaries
    // inside a co_await operand twice.
    std::function<FileProbe()> work = [=] {
        FileProbe probe = probeFile(path, box, wantThumbnail);
        if (wantIcon && probe.stamp.exists && probe.applicationIcon.isEmpty() && !(wantThumbnail && probe.decodable))
            probe.typeIcon =
                FileIcon::imageFromThemeFiles(QMimeDatabase().mimeTypeForName(probe.mimeName), iconSide, ratio, themes);
        if (wantIcon && QDir::isAbsolutePath(probe.applicationIcon))
            probe.applicationIconIsFile = FileStamp::of(probe.applicationIcon).isRegularFile;
        // An application's icon of the theme too: the GUI thread takes the
        // one kept.
        if (wantIcon && !probe.applicationIcon.isEmpty() && !QDir::isAbsolutePath(probe.applicationIcon))
            FileIcon::themeImage(probe.applicationIcon, iconSide, themes);
        return probe;
    };
    auto probing = BoundedJob<FileProbe>::run(m_work, Background::Pool::disk, std::move(work), m_limits.probeTime,
                                              m_limits.queueTime);
    std::optional<FileProbe> probed = co_await std::move(probing);
    FileProbe probe;
    // A file that could not be examined in time, or that made the decoder
    // fail (ran out of time or memory, crashed), is tried no further.
    bool failed = false;
    // What failed may not fail next time: the icon only stands in.
    bool provisional = false;
    if (probed) {
        probe = std::move(*probed);
    } else {
        // The probe overran (a busy disk, a hung network folder): the file is
        // not examined on this thread either; the type is named from the file
        // name alone, and its icon stands in this time.
        failed = true;
        provisional = true;
        probe.stamp.exists = true;
        probe.mimeName = FileIcon::mimeTypeFor(path, false).name();
    }
    if (!probe.stamp.exists)
        co_return std::nullopt;

    Representation rep;
    rep.stamp = probe.stamp;
    QImage image;
    bool refused = false;
    const bool mayRead = wantThumbnail && probe.stamp.isRegularFile && !failed;
    if (mayRead && probe.decodable) {
        IsolatedDecoder::Request decodeRequest;
        decodeRequest.mode = IsolatedDecoder::Mode::thumbnail;
        decodeRequest.path = path;
        decodeRequest.box = box;
        auto decoding = decodeInTurn(decodeRequest, priority, cancellation);
        IsolatedDecoder::Result decoded = co_await std::move(decoding);
        image = std::move(decoded.image);
        refused = decoded.status == IsolatedDecoder::Status::refused;
        failed =
            decoded.status == IsolatedDecoder::Status::failed || decoded.status == IsolatedDecoder::Status::timedOut;
        provisional = decoded.status == IsolatedDecoder::Status::timedOut;
    }
    if (image.isNull() && mayRead && !failed && !refused && !(cancellation && cancellation->isCancelled())) {
        const QMimeType mime = QMimeDatabase().mimeTypeForName(probe.mimeName);
        auto thumbnailer = m_registry.thumbnailerFor(mime);
        if (thumbnailer && !m_killersOfSupervisors.contains(thumbnailer->name)) {
            auto running = runThumbnailer(*thumbnailer, path, box, priority, cancellation);
            Attempt made = co_await std::move(running);
            image = std::move(made.image);
            provisional = made.timedOut;
        }
    }
    if (!image.isNull()) {
        rep.image = std::move(image);
        rep.type = RepresentationType::thumbnail;
    } else if (wantIcon) {
        const int side = iconSide;
        QImage icon;
        if (QDir::isAbsolutePath(probe.applicationIcon)) {
            // An icon file named by path is any file: decoded by the helper,
            // like every picture.
            if (probe.applicationIconIsFile && !(cancellation && cancellation->isCancelled())) {
                IsolatedDecoder::Request iconRequest;
                iconRequest.mode = IsolatedDecoder::Mode::thumbnail;
                iconRequest.path = probe.applicationIcon;
                iconRequest.box = box;
                auto decoding = decodeInTurn(iconRequest, priority, cancellation);
                IsolatedDecoder::Result decodedIcon = co_await std::move(decoding);
                // A small icon file (a 32-pixel pixmap) keeps its own size.
                icon = FileIcon::centred(decodedIcon.image, side);
            }
        } else if (!probe.applicationIcon.isEmpty()) {
            icon = FileIcon::themeImage(probe.applicationIcon, side);
        }
        if (icon.isNull())
            icon = std::move(probe.typeIcon);
        bool drawn = false;
        if (icon.isNull()) {
            // The type's icon is read from the icon theme on the pool too,
            // never on this thread; the drawn page stands in where it gives
            // none, kept only once the theme's folders were listed.
            std::function<QImage()> reader = [mime = probe.mimeName, side, ratio, themes] {
                return FileIcon::imageFromThemeFiles(QMimeDatabase().mimeTypeForName(mime), side, ratio, themes);
            };
            auto reading = BoundedJob<QImage>::run(m_work, Background::Pool::disk, std::move(reader),
                                                   m_limits.probeTime, m_limits.queueTime);
            std::optional<QImage> fromTheme = co_await std::move(reading);
            if (fromTheme)
                icon = std::move(*fromTheme);
            if (icon.isNull()) {
                icon = FileIcon::fallbackImage(side, probe.mimeName == QLatin1String("inode/directory"));
                drawn = !fromTheme || !IconThemeFiles::listed(themes);
            }
        }
        rep.image = std::move(icon);
        rep.type = RepresentationType::icon;
        rep.provisional = provisional || drawn || (cancellation && cancellation->isCancelled());
    } else {
        co_return std::nullopt;
    }
    rep.image.setDevicePixelRatio(ratio);
    co_return rep;
}

QCoro::Task<ThumbnailGenerator::Attempt>
ThumbnailGenerator::runThumbnailer(ThumbnailerRegistry::Thumbnailer thumbnailer, QString path, QSize box,
                                   Priority priority, std::shared_ptr<ProcessCancellation> cancellation)
{
    // The picture goes to a folder of the application's own, removed with
    // the run (a killed application's, at its next start).
    const std::unique_ptr<ThumbnailScratch::RunFolder> dir = ThumbnailScratch::shared().runFolder();
    if (!dir)
        co_return Attempt{};
    const QString output = dir->filePath(QStringLiteral("thumbnail.png"));
    const auto command = thumbnailer.command(FreedesktopThumbnailCache::fileUri(path), path, output,
                                             std::max(box.width(), box.height()));
    if (!command)
        co_return Attempt{};

    // The thumbnailer, then the helper that decodes its picture: one process
    // of the generator's at a time.
    QPointer<ProcessSlots> processOwner(&m_processSlots);
    auto entering = m_processSlots.acquire(priority, cancellation);
    const bool entered = co_await std::move(entering);
    if (!entered || !processOwner)
        co_return Attempt{};
    const ProcessSlots::Lease process(processOwner.data());
    {
        QPointer<ProcessSlots> slotOwner(&m_thumbnailerSlots);
        auto acquiring = m_thumbnailerSlots.acquire(priority, cancellation);
        const bool acquired = co_await std::move(acquiring);
        if (!acquired || !slotOwner)
            co_return Attempt{};
        const ProcessSlots::Lease lease(slotOwner.data());

        BoundedProcess::Options options;
        options.program = command->first;
        options.arguments = command->second;
        options.timeLimit = m_limits.thumbnailerStuckTime;
        // A picture the helper gave up on (too large, damaged) comes here:
        // the program gets the helper's limits.
        options.memoryBytes = m_limits.thumbnailerMemoryBytes;
        options.processorTime = m_limits.thumbnailerTime;
        options.background = priority == Priority::background;
        options.cancellation = cancellation;
        auto running = BoundedProcess::run(std::move(options));
        const BoundedProcess::Outcome outcome = co_await std::move(running);
        if (outcome.end == BoundedProcess::End::supervisorKilled)
            m_killersOfSupervisors.insert(thumbnailer.name);
        if (!outcome.succeeded())
            co_return Attempt{QImage(), outcome.end == BoundedProcess::End::timedOut};
    }

    // The thumbnailer's output came from the file too: the helper decodes it.
    IsolatedDecoder::Request decodeRequest;
    decodeRequest.mode = IsolatedDecoder::Mode::image;
    decodeRequest.path = output;
    decodeRequest.box = box;
    auto decoding = m_decoder->decode(decodeRequest, priority, cancellation);
    IsolatedDecoder::Result decoded = co_await std::move(decoding);
    co_return Attempt{std::move(decoded.image), decoded.status == IsolatedDecoder::Status::timedOut};
}
