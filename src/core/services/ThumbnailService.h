#pragma once

#include "platform/quicklook/FileStamp.h"
#include "platform/quicklook/ThumbnailGenerator.h"

#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <array>
#include <functional>
#include <list>
#include <optional>

// The process-wide source of file thumbnails: asks the thumbnail generator for
// the best picture of a file at a size, keeps results in a bounded in-memory
// cache, lets concurrent requests for the same file and size share one
// generation, and forgets a file's thumbnails when it is moved to the Trash.
//
// Every cached picture remembers how its file looked before it was read
// (FileStamp); a lookup that finds the file changed since (rewritten,
// replaced, removed) treats the entry as absent, so a changed file gets a
// fresh thumbnail. A picture that could not be made this time (its helper ran
// out of time, see ThumbnailGenerator::Representation::provisional) is
// answered with the file's icon but not kept, so that the file is tried again
// when it is shown again. Lives on the GUI thread; generation reads files off
// it and decodes them only in the decoding helper (see ThumbnailGenerator).
class ThumbnailService : public QObject {
    Q_OBJECT
public:
    static constexpr int cacheCountLimit = 1500;
    static constexpr qint64 cacheTotalCostLimit = 314'572'800;
    // The square sides whose entries `invalidate` removes.
    static constexpr std::array<int, 10> invalidatedSides{32, 48, 64, 96, 128, 160, 200, 256, 320, 512};

    // An in-memory cache with a count limit and a total cost limit; when
    // either is exceeded the least recently used entries go first.
    class Cache {
    public:
        struct Entry {
            QImage image;
            FileStamp stamp;
        };

        Cache(int countLimit, qint64 totalCostLimit);

        // The entry for a key (and marks it as recently used), or nothing.
        const Entry* object(const QString& key);
        bool contains(const QString& key) const { return m_index.contains(key); }
        // Stores or replaces an entry; an entry costing more than the total
        // limit is not kept.
        void setObject(const QString& key, Entry entry, qint64 cost);
        void removeObject(const QString& key);
        void removeAllObjects();

        int count() const { return int(m_index.size()); }
        qint64 totalCost() const { return m_totalCost; }
        int countLimit() const { return m_countLimit; }
        qint64 totalCostLimit() const { return m_totalCostLimit; }

    private:
        struct Node {
            QString key;
            Entry entry;
            qint64 cost;
        };
        void evict();

        int m_countLimit;
        qint64 m_totalCostLimit;
        qint64 m_totalCost = 0;
        std::list<Node> m_lru; // most recently used first
        QHash<QString, std::list<Node>::iterator> m_index;
    };

    using Priority = ThumbnailGenerator::Priority;

    // What `fetchThumbnail` found.
    enum class Fetched {
        // The cache holds the file's picture now.
        made,
        // No picture could be made, and none will be until the file changes.
        failed,
        // Not this time (out of time): ask again when the file is shown again.
        later,
    };

    // The shared service over the shared generator; created on first use on
    // the GUI thread and never released.
    static ThumbnailService& shared();

    // A service over its own generator (which must outlive it).
    explicit ThumbnailService(ThumbnailGenerator& generator, QObject* parent = nullptr);

    // The thumbnail of a file at a size in points, made at `scale` (the main
    // screen's scale when none is given, 2 without a screen). Answers from the
    // cache when it holds a current picture; joins a generation already
    // running for the same file and size; otherwise generates, falling back to
    // the file type's icon. Nothing only when no image could be made at all.
    // `priority`: `interactive` for a file on screen now, `background` for
    // work ahead of the view (a request that joins a generation under way
    // keeps that generation's priority).
    QCoro::Task<std::optional<QImage>> thumbnail(QUrl url, QSizeF size, std::optional<qreal> scale = std::nullopt,
                                                 Priority priority = Priority::background);

    // The cached picture for a file and size when it is still current; never
    // generates. For views that draw a cached picture at once.
    std::optional<QImage> cachedThumbnail(const QUrl& url, QSizeF size);
    // For a view that draws from the cache: makes the thumbnail of a file it
    // draws now at a square side (as `thumbnail` does, for a file on screen)
    // and then calls `done` on this thread with what it found. `done` itself
    // checks that its view still lives.
    void fetchThumbnail(const QUrl& url, int side, std::function<void(Fetched)> done);

    // Drops the file's cached pictures for the standard square sides. A
    // generation still running for the file is not cancelled.
    void invalidate(const QUrl& url);

    Cache& cache() { return m_cache; }
    int inFlightCount() const { return int(inFlight.size()); }

    // "<path>|<width>x<height>", the sides truncated to whole numbers.
    static QString key(const QUrl& url, QSizeF size);
    // The main screen's device pixel ratio, or 2 without a screen.
    static qreal mainScreenScale();

private:
    std::optional<QImage> freshEntry(const QString& key, const QString& path);

    ThumbnailGenerator& m_generator;
    Cache m_cache;
    QHash<QString, QFuture<std::optional<QImage>>> inFlight;
};
