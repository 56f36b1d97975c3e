#pragma once

#include "platform/concurrency/BackgroundWork.h"
#include "platform/hooks/StaticHook.h"
#include "platform/quicklook/FileStamp.h"
#include "platform/quicklook/ThumbnailGenerator.h"

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <array>
#include <chrono>
#include <functional>
#include <list>
#include <optional>

// The process-wide source of file thumbnails: asks the thumbnail generator for
// the best picture of a file at a size, keeps results in a bounded in-memory
// cache, lets concurrent requests for the same file and size share one
// generation, and forgets a file's thumbnails when it is moved to the Trash.
//
// Every cached picture remembers how its file looked before it was read
// (FileStamp). The file is examined only on the disk pool, never on the GUI
// thread, where views draw from the cache: a picture is handed out as it is
// held, and once `recheckAfter` has passed since its file was last examined,
// handing it out has the file examined again in the background (one batch at
// a time); a file found changed since (rewritten, replaced, removed) loses
// its pictures and `changed` tells the views, which draw it again and so ask
// for a fresh one. `thumbnail` examines such a file before it answers. A
// picture that could not be made this time (its helper ran out of time, see
// ThumbnailGenerator::Representation::provisional) is answered with the
// file's icon but not kept, so that the file is tried again when it is shown
// again. Lives on the GUI thread; generation reads files off it and decodes
// them only in the decoding helper (see ThumbnailGenerator); the type icon
// standing in where the generator gives nothing is read from the icon theme
// on the disk pool.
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
            // Until when the picture is handed out without its file being
            // examined again.
            QDeadlineTimer trustedUntil{0};
        };

        Cache(int countLimit, qint64 totalCostLimit);

        // The entry for a key (and marks it as recently used), or nothing.
        const Entry* object(const QString& key);
        // The same without marking it used.
        Entry* find(const QString& key);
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

    // How a file is examined (FileStamp::of); called on the disk pool only.
    using StampCall = std::function<FileStamp(const QString& path)>;
    static StaticHook<StampCall> fileStamp;
    // How long after its file was examined a cached picture is handed out
    // without examining it again.
    static StaticHook<std::chrono::milliseconds> recheckAfter;
    // At most this many cached pictures wait for their files to be examined
    // again; more are examined when they are handed out next.
    static constexpr int maxWaitingRechecks = 512;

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

    // The cached picture for a file and size; never generates, and never
    // examines the file on this thread (a picture trusted too long has its
    // file examined again in the background, see `changed`). For views that
    // draw a cached picture at once.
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

signals:
    // The file changed on disk since its cached pictures were made, and they
    // were dropped: a view drawing it from the cache draws it again.
    void changed(const QUrl& url);

private:
    // Has the entry's file examined again in the background.
    void recheckSoon(const QString& key, const QUrl& url);
    void startRecheck();
    // What examining the file found for the entry held with `held`: true when
    // the file is as it was then. A changed file loses its pictures (unless
    // the entry was replaced meanwhile) and `changed` is emitted.
    bool examined(const QUrl& url, const QString& key, const FileStamp& held, const FileStamp& now);

    ThumbnailGenerator& m_generator;
    Cache m_cache;
    QHash<QString, QFuture<std::optional<QImage>>> inFlight;
    // The entries whose files are to be examined again, by key, and whether
    // a batch of them is being examined now.
    QHash<QString, QUrl> m_toRecheck;
    bool m_rechecking = false;
    // A stat or a read stuck in a hung file system does not hold up the end
    // of the service; its result is dropped. Declared last: it goes first.
    Background::WorkGroup m_work{Background::quitWait};
};
