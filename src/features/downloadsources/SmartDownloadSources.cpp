/*
 * Answers where files were downloaded from out of a cache keyed by path, and fills that cache in
 * the background. A miss in source, origin or group passes through enqueue into the queue; drain
 * takes the whole queue as one batch and hands it to prefetch, which reads on the disk pool and
 * stores the results once it is back on the calling thread. The cache, the queue and m_loading
 * have no lock, so calls must stay on the object's own thread. After stop, misses are no longer
 * queued.
 */
#include "SmartDownloadSources.h"

#include "core/library/LibraryEvents.h"
#include "core/library/LibraryStore.h"
#include "features/downloadsources/DownloadOriginReader.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace std::chrono_literals;

SmartDownloadSources::~SmartDownloadSources() = default;

void SmartDownloadSources::setRevision(qint64 revision)
{
    // Setting the same value again stays silent, so listeners do not ask again for answers that
    // have not moved.
    if (revision == m_revision)
        return;
    m_revision = revision;
    emit revisionChanged();
    emit notifier().changed();
}

void SmartDownloadSources::setFocusedSourceID(const std::optional<QString>& id)
{
    if (id == m_focusedSourceID)
        return;
    m_focusedSourceID = id;
    emit focusedSourceIDChanged();
}

std::optional<DownloadOrigin> SmartDownloadSources::provisional(const FileItem& item)
{
    if (item.whereFroms.isEmpty())
        return std::nullopt;
    DownloadOrigin o;
    o.whereFroms = item.whereFroms;
    return o;
}

std::optional<DownloadSource> SmartDownloadSources::source(const FileItem& item)
{
    const auto it = m_cache.constFind(item.path);
    // An entry without a source is an answer too: it comes back as none and the file is not queued
    // again.
    if (it != m_cache.cend())
        return it->source;
    enqueue(item);
    if (const std::optional<DownloadOrigin> o = provisional(item))
        return DownloadOriginReader::resolve(*o);
    return std::nullopt;
}

std::optional<DownloadOrigin> SmartDownloadSources::origin(const FileItem& item)
{
    const auto it = m_cache.constFind(item.path);
    if (it != m_cache.cend())
        return it->origin;
    enqueue(item);
    return provisional(item);
}

QList<SmartDownloadSources::Group> SmartDownloadSources::group(const QList<FileItem>& items)
{
    // First each file's bucket, then the buckets filled at their final size:
    // growing the lists file by file copies every record again and again.
    QList<Group> groups;
    QHash<QString, qsizetype> bucketOf;
    std::vector<qsizetype> sizes;
    // Buckets are held as indexes because groups may reallocate while it grows. Files from github,
    // slack, github give sizes {2, 1} and placed (0,0), (1,1), (2,0), so the second pass fills
    // each list without reallocating.
    std::vector<std::pair<qsizetype, qsizetype>> placed; // (item, bucket)
    placed.reserve(size_t(items.size()));
    QSet<QString> seen;
    seen.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        const FileItem& item = items.at(i);
        if (seen.contains(item.path))
            continue;
        seen.insert(item.path);
        std::optional<DownloadSource> s;
        if (const auto it = m_cache.constFind(item.path); it != m_cache.cend()) {
            s = it->source;
        } else {
            enqueue(item);
            if (const std::optional<DownloadOrigin> o = provisional(item))
                s = DownloadOriginReader::resolve(*o);
        }
        if (!s)
            continue;
        auto b = bucketOf.constFind(s->id);
        if (b == bucketOf.cend()) {
            b = bucketOf.insert(s->id, groups.size());
            groups.append(Group{*s, {}});
            sizes.push_back(0);
        }
        ++sizes[size_t(*b)];
        placed.emplace_back(i, *b);
    }
    for (qsizetype g = 0; g < groups.size(); ++g)
        groups[g].items.reserve(sizes[size_t(g)]);
    for (const auto& [i, g] : placed)
        groups[g].items.append(items.at(i));
    // Groups equal in both count and name keep the order in which their first file appeared.
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
        if (a.items.size() != b.items.size())
            return a.items.size() > b.items.size();
        return a.source.displayName < b.source.displayName; // code-point order
    });
    return groups;
}

void SmartDownloadSources::stop()
{
    // With the queue empty, a drain still suspended ends its loop at the next test.
    m_queued.clear();
    m_work.stop(Background::quitWait);
}

void SmartDownloadSources::enqueue(const FileItem& item)
{
    if (m_work.isStopping())
        return;
    // Keyed by path, so repeated requests for one file cost one read, with the latest item.
    m_queued.insert(item.path, item);
    if (m_loading)
        return; // the running loop picks it up
    // Set before the call, because the coroutine runs at once up to its first co_await. Its task
    // is dropped; it finishes by itself.
    m_loading = true;
    drain();
}

QCoro::Task<void> SmartDownloadSources::drain()
{
    // The service may be destroyed during either co_await, so members are reached through this
    // pointer and tested after each one.
    QPointer<SmartDownloadSources> self(this);
    // Misses of one burst (a render pass) join one batch.
    co_await QCoro::sleepFor(30ms);
    while (self && !self->m_queued.isEmpty()) {
        QList<FileItem> batch = self->m_queued.values();
        // Emptied before the read, so files requested meanwhile form the next round of the loop.
        self->m_queued.clear();
        co_await self->prefetch(std::move(batch));
    }
    if (self)
        self->m_loading = false;
}

QCoro::Task<void> SmartDownloadSources::prefetch(QList<FileItem> items)
{
    struct Job {
        QString path;
        QStringList whereFroms;
    };
    QList<Job> jobs;
    for (const FileItem& item : std::as_const(items))
        if (!m_cache.contains(item.path))
            jobs.append(Job{item.path, item.whereFroms});
    if (jobs.isEmpty() || m_work.isStopping())
        co_return;

    using Read = QList<std::pair<QString, DownloadOrigin>>;
    QPointer<SmartDownloadSources> self(this);
    // The lambda owns its jobs and touches no member, so the worker shares nothing with the cache.
    QFuture<Read> reading = m_work.run(Background::Pool::disk, [jobs = std::move(jobs)](std::stop_token stop) {
        Read out;
        out.reserve(jobs.size());
        for (const Job& job : jobs) {
            if (stop.stop_requested())
                break;
            out.append({job.path, DownloadOriginReader::read(job.path, job.whereFroms)});
        }
        return out;
    });
    const Read read = co_await std::move(reading);
    // A stopped read may have ended early; its partial result is thrown away.
    if (!self || self->m_work.isStopping())
        co_return;
    ++self->m_batchesRead;
    bool changed = false;
    for (const auto& [path, origin] : read) {
        const auto it = self->m_cache.constFind(path);
        // Overlapping calls can read the same file; an equal origin does not count as a change.
        if (it != self->m_cache.cend() && it->origin == origin)
            continue;
        self->m_cache.insert(path, Entry{origin, DownloadOriginReader::resolve(origin)});
        changed = true;
    }
    // One step for the whole batch: at revision 7, three changed files give 8, not 10.
    if (changed)
        self->setRevision(self->m_revision + 1);
}

void SmartDownloadSources::forget(const QList<QUrl>& urls)
{
    bool removed = false;
    for (const QUrl& url : urls)
        removed = m_cache.remove(FileItem::standardizedPath(url.toLocalFile())) || removed;
    if (removed)
        emit notifier().changed();
}

void SmartDownloadSources::follow(LibraryStore* store)
{
    // Harmless on the first call, when the connection is still empty.
    QObject::disconnect(m_followed);
    if (!store)
        return;
    // Trashed files are also reported removed.
    m_followed = connect(&store->events(), &LibraryEvents::filesRemoved, this,
                         [this](const QList<QUrl>& urls) { forget(urls); });
}

void SmartDownloadSources::resetForTesting()
{
    m_cache.clear();
    m_queued.clear();
    setFocusedSourceID(std::nullopt);
}
