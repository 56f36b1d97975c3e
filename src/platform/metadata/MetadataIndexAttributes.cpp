// The attributes read after a file appears: the lazy bits that say what is
// known of each record, the side tables of rarely present attributes
// (where-froms, pixel sizes), and the background reader that fills them.

#include "IndexWorker.h"
#include "platform/concurrency/BackgroundWork.h"
#include "MetadataIndexPrivate.h"
#include "platform/contenttypes/ContentType.h"
#include "platform/xattr/ExtendedAttributes.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Side tables hold at most this many entries.
constexpr size_t kMaxSideEntries = 1 << 20;
// Where-froms (download origins) are kept for matching and display within
// fixed bounds, however many files carry them and however long they are:
//   - at most kMaxWhereFromsPerFile values a file (the origin URL, then the
//     referrer);
//   - each cut to at most kMaxWhereFromBytes bytes of UTF-8 (at a character
//     boundary): the scheme, host and start of the path, which is what the
//     library matches download sources against and shows;
//   - all of them together within Options::whereFromsBudget bytes (16 MiB
//     unless set), counting kWhereFromsEntryCost bytes of bookkeeping a file.
// A value that was cut is still matched in full: a predicate that tests it
// reads the file's attributes again. A file past the budget keeps nothing; its
// where-froms are read from the file whenever a predicate tests them.
constexpr int kMaxWhereFromsPerFile = 2;
constexpr qsizetype kMaxWhereFromBytes = 1024;
constexpr qint64 kWhereFromsEntryCost = 96;
// Vector images are parsed whole to learn their size; larger ones are skipped.
constexpr qint64 kMaxVectorImageBytes = 8 << 20;

// `text` cut to at most `max` bytes without splitting a UTF-8 sequence.
QByteArray cutUtf8(const QByteArray& text, qsizetype max)
{
    if (text.size() <= max)
        return text;
    qsizetype end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.left(end);
}

} // namespace

QStringList MetadataIndexPrivate::KeptWhereFroms::values() const
{
    QStringList out;
    if (text.isEmpty())
        return out;
    for (const QByteArray& v : text.split('\0'))
        out << QString::fromUtf8(v);
    return out;
}

void MetadataIndexPrivate::growLazy()
{
    if (m_lazyState.size() < m_store.recordSlots())
        m_lazyState.resize(m_store.recordSlots());
}

void MetadataIndexPrivate::resetLazy(uint32_t id)
{
    std::atomic<LazyWord>& s = m_lazyState[id];
    const LazyWord v = s.load(std::memory_order_relaxed);
    s.store(LazyWord((v & kLazyVersion) + 0x100), std::memory_order_release);
}

bool MetadataIndexPrivate::setLazyBits(uint32_t id, LazyWord versionSeen, LazyWord bits)
{
    std::atomic<LazyWord>& s = m_lazyState[id];
    LazyWord cur = s.load(std::memory_order_acquire);
    while ((cur & kLazyVersion) == (versionSeen & kLazyVersion)) {
        if (s.compare_exchange_weak(cur, LazyWord(cur | bits), std::memory_order_acq_rel))
            return true;
    }
    return false; // the record changed meanwhile: what was read is stale
}

void MetadataIndexPrivate::forget(const IndexRemoval& removal)
{
    if (removal.recordIds.empty())
        return;
    for (uint32_t id : removal.recordIds) {
        m_lastUsed.remove(id);
        if (id < m_lazyState.size())
            resetLazy(id);
    }
    std::lock_guard l(m_sideMutex);
    for (uint32_t id : removal.recordIds) {
        if (auto it = m_whereFromsTable.find(id); it != m_whereFromsTable.end()) {
            m_whereFromsBytes -= qint64(it->second.text.capacity()) + kWhereFromsEntryCost;
            m_whereFromsTable.erase(it);
        }
        m_pixelTable.erase(id);
    }
    for (quint64 ref : removal.records)
        dropText(ref);
}

QStringList MetadataIndexPrivate::whereFroms(const MetadataRecordSnapshot& s)
{
    const uint32_t id = IndexStore::refId(s.ref);
    LazyWord seen = 0;
    {
        std::shared_lock l(m_lock);
        if (!m_store.recordFor(s.ref))
            return {};
        seen = m_lazyState[id].load(std::memory_order_acquire);
        if (seen & whereFromsKnown) {
            if (!(seen & hasWhereFroms))
                return {};
            std::lock_guard side(m_sideMutex);
            auto it = m_whereFromsTable.find(id);
            if (it != m_whereFromsTable.end() && !it->second.cut)
                return it->second.values();
        }
    }
    // Not read yet, not kept, or kept cut short: the file's own, in full.
    const QStringList values = ExtendedAttributes::whereFromsEncoded(encodedPath(s.ref));
    std::shared_lock l(m_lock);
    if (!m_store.recordFor(s.ref))
        return values;
    setLazyBits(id, seen, keepWhereFroms(id, values));
    return values;
}

LazyWord MetadataIndexPrivate::keepWhereFroms(uint32_t id, const QStringList& values)
{
    KeptWhereFroms kept;
    int count = 0;
    for (const QString& v : values) {
        if (count == kMaxWhereFromsPerFile) {
            kept.cut = true;
            break;
        }
        QByteArray utf8 = v.toUtf8();
        // NUL bytes separate the values: one inside a value (no URL holds one) ends it.
        if (const qsizetype nul = utf8.indexOf('\0'); nul >= 0) {
            utf8.truncate(nul);
            kept.cut = true;
        }
        if (utf8.size() > kMaxWhereFromBytes) {
            utf8 = cutUtf8(utf8, kMaxWhereFromBytes);
            kept.cut = true;
        }
        if (utf8.isEmpty())
            continue;
        if (!kept.text.isEmpty())
            kept.text += '\0';
        kept.text += utf8;
        ++count;
    }
    kept.text.squeeze();
    const auto cost = [](const KeptWhereFroms& k) { return qint64(k.text.capacity()) + kWhereFromsEntryCost; };
    std::lock_guard side(m_sideMutex);
    // What was kept of the file before goes first, whatever comes now.
    if (auto it = m_whereFromsTable.find(id); it != m_whereFromsTable.end()) {
        m_whereFromsBytes -= cost(it->second);
        m_whereFromsTable.erase(it);
    }
    if (values.isEmpty())
        return whereFromsKnown;
    if (m_whereFromsBytes + cost(kept) <= m_options.whereFromsBudget && m_whereFromsTable.size() < kMaxSideEntries) {
        m_whereFromsBytes += cost(kept);
        m_whereFromsTable.emplace(id, std::move(kept));
    }
    // Known to have some, kept or not (a predicate reads what is not kept).
    return LazyWord(whereFromsKnown | hasWhereFroms);
}

void MetadataIndexPrivate::queueAttributeReads(std::vector<quint64> refs)
{
    if (refs.empty())
        return;
    {
        std::lock_guard l(m_readerMutex);
        m_readerQueue.insert(m_readerQueue.end(), refs.begin(), refs.end());
        // The reader runs while there is something to read.
        if (!m_readerRunning && !m_stopping) {
            if (m_readerThread.joinable())
                m_readerThread.join(); // it ended idle and takes no lock any more
            m_readerThread = std::thread([this] { attributeLoop(); });
            m_readerRunning = true;
        }
    }
    m_readerWake.notify_all();
}

void MetadataIndexPrivate::attributeLoop()
{
    // Background work: where-froms and image headers are read at the lowest
    // priority, and what they find reaches queries as a change.
    ::setpriority(PRIO_PROCESS, pid_t(::syscall(SYS_gettid)), 19);
    pthread_setname_np(pthread_self(), "index-attrs");
    const std::optional<ContentType> svg = ContentType::fromIdentifier(u"public.svg-image");
    const int svgType = svg ? svg->index() : -1;
    std::vector<quint64> touchedRecords;
    std::vector<uint32_t> touchedFolders;
    QElapsedTimer sincePublish;
    sincePublish.start();
    bool readSome = false;
    auto publishTouched = [&] {
        if (touchedRecords.empty())
            return;
        m_changeCounter.fetch_add(1, std::memory_order_release);
        auto changes = std::make_shared<MetadataChangeSet>();
        changes->records = std::exchange(touchedRecords, {});
        changes->folders = std::exchange(touchedFolders, {});
        std::sort(changes->folders.begin(), changes->folders.end());
        changes->folders.erase(std::unique(changes->folders.begin(), changes->folders.end()), changes->folders.end());
        publish(std::move(changes));
        sincePublish.restart();
    };
    while (true) {
        std::vector<quint64> batch;
        {
            std::unique_lock l(m_readerMutex);
            if (m_readerQueue.empty()) {
                l.unlock();
                publishTouched();
                if (std::exchange(readSome, false) && m_worker) // what the reads took goes back once idle
                    QMetaObject::invokeMethod(m_worker, [w = m_worker] { w->scheduleTrim(); }, Qt::QueuedConnection);
                l.lock();
                if (!m_readerWake.wait_for(l, Background::idleExpiry(),
                                           [this] { return m_stopping || !m_readerQueue.empty(); })) {
                    m_readerRunning = false; // idle: the next reads start a reader again
                    return;
                }
                if (m_stopping)
                    return;
                // Let the crawl's own work and the first gathers go first.
                m_readerWake.wait_for(l, std::chrono::milliseconds(500), [this] { return m_stopping.load(); });
            }
            if (m_stopping)
                return;
            readSome = true;
            const size_t n = std::min<size_t>(m_readerQueue.size(), 256);
            batch.assign(m_readerQueue.end() - qsizetype(n), m_readerQueue.end());
            m_readerQueue.resize(m_readerQueue.size() - n);
        }
        for (quint64 ref : batch) {
            if (m_stopping.load(std::memory_order_relaxed))
                return;
            QByteArray path;
            LazyWord seen = 0;
            bool wantOrigins = false, wantPixels = false, wantText = false;
            qint64 modified = 0, fileSize = 0;
            {
                std::shared_lock l(m_lock);
                const IndexRecord* r = m_store.recordFor(ref);
                if (!r || r->isFolder())
                    continue;
                seen = m_lazyState[IndexStore::refId(ref)].load(std::memory_order_acquire);
                wantOrigins = !(seen & whereFromsKnown);
                wantPixels = !(seen & pixelKnown) && r->type != kNoType && m_imageTypes[r->type]
                    && !(int(r->type) == svgType && r->size > kMaxVectorImageBytes);
                // Text is read ahead too, so that a search over it finds it known.
                wantText = !(seen & textKnown) && r->type != kNoType && m_textTypes[r->type];
                if (!wantOrigins && !wantPixels && !wantText)
                    continue;
                path = m_store.recordPath(IndexStore::refId(ref));
                modified = r->modified;
                fileSize = r->size;
            }
            if (wantText)
                keepText(ref, modified, fileSize, seen, readText(path));
            if (!wantOrigins && !wantPixels)
                continue;
            QStringList origins;
            if (wantOrigins)
                origins = ExtendedAttributes::whereFromsEncoded(path);
            QSize size;
            if (wantPixels)
                size = QImageReader(QFile::decodeName(path)).size();
            const bool hasSize = size.isValid() && size.width() > 0 && size.height() > 0;

            std::shared_lock l(m_lock);
            const IndexRecord* r = m_store.recordFor(ref);
            if (!r)
                continue;
            const uint32_t id = IndexStore::refId(ref);
            LazyWord bits = 0;
            if (wantOrigins)
                bits |= keepWhereFroms(id, origins);
            {
                std::lock_guard side(m_sideMutex);
                if (wantPixels && (!hasSize || m_pixelTable.size() < kMaxSideEntries)) {
                    if (hasSize)
                        m_pixelTable[id] = {size.width(), size.height()};
                    bits |= LazyWord(pixelKnown | (hasSize ? hasPixel : 0));
                }
            }
            if (bits && setLazyBits(id, seen, bits) && (bits & (hasWhereFroms | hasPixel))) {
                touchedRecords.push_back(ref);
                touchedFolders.push_back(r->dir);
            }
        }
        if (sincePublish.elapsed() > 2000)
            publishTouched();
    }
}

