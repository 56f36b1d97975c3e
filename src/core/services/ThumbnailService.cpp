#include "ThumbnailService.h"

#include "platform/quicklook/BoundedJob.h"
#include "platform/themes/FileIcon.h"
#include "platform/themes/IconThemeFiles.h"

#include <QCoroFuture>
#include <QGuiApplication>
#include <QPointer>
#include <QPromise>
#include <QScreen>

#include <QSet>

#include <memory>

// ---- Cache

ThumbnailService::Cache::Cache(int countLimit, qint64 totalCostLimit)
    : m_countLimit(countLimit), m_totalCostLimit(totalCostLimit)
{}

const ThumbnailService::Cache::Entry* ThumbnailService::Cache::object(const QString& key)
{
    auto it = m_index.find(key);
    if (it == m_index.end())
        return nullptr;
    m_lru.splice(m_lru.begin(), m_lru, it.value());
    return &m_lru.front().entry;
}

ThumbnailService::Cache::Entry* ThumbnailService::Cache::find(const QString& key)
{
    auto it = m_index.find(key);
    return it == m_index.end() ? nullptr : &it.value()->entry;
}

void ThumbnailService::Cache::setObject(const QString& key, Entry entry, qint64 cost)
{
    removeObject(key);
    cost = std::max<qint64>(cost, 0);
    if (cost > m_totalCostLimit || m_countLimit < 1)
        return;
    m_lru.push_front(Node{key, std::move(entry), cost});
    m_index.insert(key, m_lru.begin());
    m_totalCost += cost;
    evict();
}

void ThumbnailService::Cache::removeObject(const QString& key)
{
    auto it = m_index.find(key);
    if (it == m_index.end())
        return;
    m_totalCost -= it.value()->cost;
    m_lru.erase(it.value());
    m_index.erase(it);
}

void ThumbnailService::Cache::removeAllObjects()
{
    m_lru.clear();
    m_index.clear();
    m_totalCost = 0;
}

void ThumbnailService::Cache::evict()
{
    while (!m_lru.empty() && (int(m_lru.size()) > m_countLimit || m_totalCost > m_totalCostLimit)) {
        const Node& last = m_lru.back();
        m_totalCost -= last.cost;
        m_index.remove(last.key);
        m_lru.pop_back();
    }
}

// ---- Service

StaticHook<ThumbnailService::StampCall> ThumbnailService::fileStamp{[] { return StampCall(&FileStamp::of); }};
StaticHook<std::chrono::milliseconds> ThumbnailService::recheckAfter{[] { return std::chrono::milliseconds(1000); }};

ThumbnailService& ThumbnailService::shared()
{
    static ThumbnailService* service = new ThumbnailService(ThumbnailGenerator::shared());
    return *service;
}

ThumbnailService::ThumbnailService(ThumbnailGenerator& generator, QObject* parent)
    : QObject(parent), m_generator(generator), m_cache(cacheCountLimit, cacheTotalCostLimit)
{}

QString ThumbnailService::key(const QUrl& url, QSizeF size)
{
    return url.path() + u'|' + QString::number(qint64(size.width())) + u'x' + QString::number(qint64(size.height()));
}

qreal ThumbnailService::mainScreenScale()
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            return screen->devicePixelRatio();
    }
    return 2;
}

std::optional<QImage> ThumbnailService::cachedThumbnail(const QUrl& url, QSizeF size)
{
    const QString k = key(url, size);
    const Cache::Entry* entry = m_cache.object(k);
    if (!entry)
        return std::nullopt;
    if (entry->trustedUntil.hasExpired())
        recheckSoon(k, url);
    return entry->image;
}

void ThumbnailService::recheckSoon(const QString& key, const QUrl& url)
{
    if (m_toRecheck.size() < maxWaitingRechecks)
        m_toRecheck.insert(key, url);
    if (!m_rechecking)
        startRecheck();
}

void ThumbnailService::startRecheck()
{
    struct Held {
        QString key;
        QUrl url;
        FileStamp stamp;
    };
    QList<Held> batch;
    QStringList paths;
    for (auto it = m_toRecheck.cbegin(); it != m_toRecheck.cend(); ++it) {
        if (const Cache::Entry* entry = m_cache.find(it.key())) {
            batch.append({it.key(), it.value(), entry->stamp});
            paths.append(it.value().path());
        }
    }
    m_toRecheck.clear();
    if (batch.isEmpty())
        return;
    // One batch at a time: a file in a hung file system holds one thread of
    // the disk pool, and the pictures wait to be examined meanwhile.
    m_rechecking = true;
    m_work.run(
        Background::Pool::disk, this,
        [stampOf = fileStamp.current(), paths](std::stop_token stop) {
            QList<FileStamp> stamps;
            for (const QString& path : paths) {
                if (stop.stop_requested())
                    break;
                stamps.append((*stampOf)(path));
            }
            return stamps;
        },
        [this, batch](const QList<FileStamp>& stamps) {
            m_rechecking = false;
            for (qsizetype i = 0; i < batch.size() && i < stamps.size(); ++i)
                examined(batch[i].url, batch[i].key, batch[i].stamp, stamps[i]);
            if (!m_toRecheck.isEmpty())
                startRecheck();
        });
}

bool ThumbnailService::examined(const QUrl& url, const QString& key, const FileStamp& held, const FileStamp& now)
{
    Cache::Entry* entry = m_cache.find(key);
    if (now == held) {
        if (entry && entry->stamp == held)
            entry->trustedUntil = QDeadlineTimer(*recheckAfter.current());
        return true;
    }
    // The file changed since this picture was made; a picture made since
    // (of another stamp) stays.
    if (entry && entry->stamp == held) {
        m_cache.removeObject(key);
        invalidate(url);
        emit changed(url);
    }
    return false;
}

namespace {
QCoro::Task<> awaitThumbnail(QCoro::Task<std::optional<QImage>> task, QPointer<ThumbnailService> service, QString key,
                             std::function<void(ThumbnailService::Fetched)> done)
{
    const std::optional<QImage> image = co_await std::move(task);
    // A picture given but not kept stood in for this time only.
    const bool kept = service && service->cache().contains(key);
    done(kept        ? ThumbnailService::Fetched::made
             : image ? ThumbnailService::Fetched::later
                     : ThumbnailService::Fetched::failed);
}
} // namespace

void ThumbnailService::fetchThumbnail(const QUrl& url, int side, std::function<void(Fetched)> done)
{
    const QSizeF size(side, side);
    awaitThumbnail(thumbnail(url, size, std::nullopt, Priority::interactive), QPointer<ThumbnailService>(this),
                   key(url, size), std::move(done));
}

namespace {
// The type icon that stands in for a file's picture, made on the disk pool.
struct TypeIconStandIn {
    FileStamp stamp;
    QImage icon;
    // Whether it may be kept: the theme's picture, or the drawn page where
    // the theme's folders are listed and give none (not while they were still
    // being listed).
    bool lasting = false;
};

TypeIconStandIn typeIconStandIn(const ThumbnailService::StampCall& stampOf, const QString& path, int side, qreal ratio,
                                const IconThemeFiles::Themes& themes)
{
    TypeIconStandIn standIn;
    standIn.stamp = stampOf(path);
    const QMimeType mime = FileIcon::mimeTypeFor(path, false);
    standIn.icon = FileIcon::imageFromThemeFiles(mime, side, ratio, themes);
    standIn.lasting = !standIn.icon.isNull() || IconThemeFiles::listed(themes) != nullptr;
    if (standIn.icon.isNull()) {
        standIn.icon = FileIcon::fallbackImage(side, mime.name() == QLatin1String("inode/directory"));
        standIn.icon.setDevicePixelRatio(ratio);
    }
    return standIn;
}
} // namespace

QCoro::Task<std::optional<QImage>> ThumbnailService::thumbnail(QUrl url, QSizeF size, std::optional<qreal> scale,
                                                               Priority priority)
{
    const QString k = key(url, size);
    const QString path = url.path();
    const QPointer<ThumbnailService> self(this);
    if (const Cache::Entry* entry = m_cache.object(k)) {
        if (!entry->trustedUntil.hasExpired())
            co_return entry->image;
        // Trusted too long: its file is examined (on the disk pool) before
        // the picture is answered; one that cannot be examined in time keeps
        // the picture held, as the views draw it.
        const FileStamp held = entry->stamp;
        const QImage image = entry->image;
        auto examining = BoundedJob<FileStamp>::run(
            m_work, Background::Pool::disk, [stampOf = fileStamp.current(), path] { return (*stampOf)(path); },
            m_generator.limits().probeTime, m_generator.limits().queueTime);
        const std::optional<FileStamp> now = co_await std::move(examining);
        if (!self || m_work.isStopping())
            co_return std::nullopt;
        if (!now || examined(url, k, held, *now))
            co_return image;
    }
    if (auto it = inFlight.constFind(k); it != inFlight.constEnd()) {
        // Someone is making this picture already: wait for the same result.
        QFuture<std::optional<QImage>> running = it.value();
        co_return co_await running;
    }

    const qreal s = scale.value_or(mainScreenScale());
    auto promise = std::make_shared<QPromise<std::optional<QImage>>>();
    promise->start();
    inFlight.insert(k, promise->future());

    ThumbnailGenerator::Request request;
    request.path = path;
    request.size = size;
    request.scale = s;
    request.priority = priority;
    // Made before it is awaited: GCC 12 destroys temporaries inside a
    // co_await operand twice.
    auto generation = m_generator.generateBestRepresentation(request);
    std::optional<ThumbnailGenerator::Representation> rep = co_await std::move(generation);

    std::optional<QImage> result;
    FileStamp stamp;
    bool keep = !(rep && rep->provisional);
    if (self && rep && !rep->image.isNull()) {
        result = rep->image;
        stamp = rep->stamp;
    } else if (self) {
        // The generator could not examine the file: the icon of its type
        // (by name) stands in, and is cached like a thumbnail. The file is
        // examined and the icon read on the disk pool.
        const int side = std::min(request.pixelBox().width(), request.pixelBox().height());
        const qreal ratio = s > 0 ? s : 1;
        auto standingIn = BoundedJob<TypeIconStandIn>::run(
            m_work, Background::Pool::disk,
            [stampOf = fileStamp.current(), path, side, ratio, themes = IconThemeFiles::current()] {
                return typeIconStandIn(*stampOf, path, side, ratio, themes);
            },
            m_generator.limits().probeTime, m_generator.limits().queueTime);
        std::optional<TypeIconStandIn> standIn = co_await std::move(standingIn);
        if (self && !m_work.isStopping()) {
            if (!standIn) {
                // Not examined in time: the drawn page stands in, this time only.
                standIn = TypeIconStandIn{{}, FileIcon::fallbackImage(side), false};
                standIn->icon.setDevicePixelRatio(ratio);
            }
            result = standIn->icon;
            stamp = standIn->stamp;
            keep = keep && standIn->lasting;
        }
    }
    if (!self) {
        // The service went while the picture was made: nothing is kept.
        promise->addResult(std::nullopt);
        promise->finish();
        co_return std::nullopt;
    }

    inFlight.remove(k);
    // An icon standing in for this time only is not kept: the next request
    // tries again.
    if (result && keep) {
        // The bitmap's bytes at four bytes a pixel: scale² × points² × 4.
        const qint64 cost = qint64(result->width()) * result->height() * 4;
        m_cache.setObject(k, Cache::Entry{*result, stamp, QDeadlineTimer(*recheckAfter.current())}, cost);
    }
    promise->addResult(result);
    promise->finish();
    co_return result;
}

void ThumbnailService::invalidate(const QUrl& url)
{
    for (const int side : invalidatedSides)
        m_cache.removeObject(key(url, QSizeF(side, side)));
}
