#include "ThumbnailService.h"

#include "platform/themes/FileIcon.h"

#include <QCoroFuture>
#include <QGuiApplication>
#include <QPointer>
#include <QPromise>
#include <QScreen>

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

std::optional<QImage> ThumbnailService::freshEntry(const QString& key, const QString& path)
{
    const Cache::Entry* entry = m_cache.object(key);
    if (!entry)
        return std::nullopt;
    if (entry->stamp != FileStamp::of(path)) {
        // The file changed since this picture was made.
        m_cache.removeObject(key);
        return std::nullopt;
    }
    return entry->image;
}

std::optional<QImage> ThumbnailService::cachedThumbnail(const QUrl& url, QSizeF size)
{
    return freshEntry(key(url, size), url.path());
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

QCoro::Task<std::optional<QImage>> ThumbnailService::thumbnail(QUrl url, QSizeF size, std::optional<qreal> scale,
                                                               Priority priority)
{
    const QString k = key(url, size);
    const QString path = url.path();
    if (std::optional<QImage> hit = freshEntry(k, path))
        co_return hit;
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
    if (rep && !rep->image.isNull()) {
        result = rep->image;
        stamp = rep->stamp;
    } else {
        // The generator could not examine the file: the icon of its type
        // (by name) stands in, and is cached like a thumbnail.
        stamp = FileStamp::of(path);
        QImage icon = FileIcon::image(FileIcon::mimeTypeFor(path, false),
                                      std::min(request.pixelBox().width(), request.pixelBox().height()), s > 0 ? s : 1);
        if (!icon.isNull())
            result = std::move(icon);
    }

    inFlight.remove(k);
    // An icon standing in for this time only is not kept: the next request
    // tries again.
    if (result && !(rep && rep->provisional)) {
        // The bitmap's bytes at four bytes a pixel: scale² × points² × 4.
        const qint64 cost = qint64(result->width()) * result->height() * 4;
        m_cache.setObject(k, Cache::Entry{*result, stamp}, cost);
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
