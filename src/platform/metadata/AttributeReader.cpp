#include "AttributeReader.h"

#include "IndexAttributes.h"
#include "platform/concurrency/BackgroundWork.h"

#include <QElapsedTimer>

#include <algorithm>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

AttributeReader::AttributeReader(IndexCore& core, IndexAttributes& attributes, Publish publish,
                                 std::function<void()> idle)
    : m_core(core), m_attributes(attributes), m_publish(std::move(publish)), m_idle(std::move(idle))
{}

AttributeReader::~AttributeReader() { stop(); }

void AttributeReader::stop()
{
    {
        std::lock_guard l(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void AttributeReader::queue(std::vector<quint64> refs)
{
    if (refs.empty())
        return;
    {
        std::lock_guard l(m_mutex);
        m_queue.push_back(std::move(refs)); // a crawl's files: taken over, not copied
        // The reader runs while there is something to read.
        if (!m_running && !m_stopping) {
            if (m_thread.joinable())
                m_thread.join(); // it ended idle and takes no lock any more
            m_thread = std::thread([this] { loop(); });
            m_running = true;
        }
    }
    m_wake.notify_all();
}

void AttributeReader::loop()
{
    // Background work: where-froms and image headers are read at the lowest
    // priority, and what they find reaches queries as a change.
    ::setpriority(PRIO_PROCESS, pid_t(::syscall(SYS_gettid)), 19);
    pthread_setname_np(pthread_self(), "index-attrs");
    std::vector<quint64> touchedRecords;
    std::vector<uint32_t> touchedFolders;
    QElapsedTimer sincePublish;
    sincePublish.start();
    bool readSome = false;
    {
        // A reader starts with the files a crawl found: the queries waiting
        // for that crawl read the records first.
        std::unique_lock l(m_mutex);
        m_wake.wait_for(l, std::chrono::milliseconds(500), [this] { return m_stopping.load(); });
    }
    auto publishTouched = [&] {
        if (touchedRecords.empty())
            return;
        m_core.noteChange();
        auto changes = std::make_shared<MetadataChangeSet>();
        changes->records = std::exchange(touchedRecords, {});
        changes->folders = std::exchange(touchedFolders, {});
        std::sort(changes->folders.begin(), changes->folders.end());
        changes->folders.erase(std::unique(changes->folders.begin(), changes->folders.end()), changes->folders.end());
        m_publish(std::move(changes));
        sincePublish.restart();
    };
    ReadOrder order;
    while (true) {
        std::vector<std::vector<quint64>> incoming;
        {
            std::unique_lock l(m_mutex);
            if (m_queue.empty() && order.empty()) {
                l.unlock();
                publishTouched();
                if (std::exchange(readSome, false)) // what the reads took goes back once idle
                    m_idle();
                l.lock();
                if (!m_wake.wait_for(l, Background::idleExpiry(), [this] { return m_stopping || !m_queue.empty(); })) {
                    m_running = false; // idle: the next reads start a reader again
                    return;
                }
                if (m_stopping)
                    return;
                // Let the crawl's own work and the first gathers go first.
                m_wake.wait_for(l, std::chrono::milliseconds(500), [this] { return m_stopping.load(); });
            }
            if (m_stopping)
                return;
            incoming = std::exchange(m_queue, {});
        }
        for (std::vector<quint64>& refs : incoming)
            order.add(m_core, std::move(refs), m_stopping);
        readSome = true;
        const std::vector<quint64> batch = order.take(256);
        for (quint64 ref : batch) {
            if (m_stopping.load(std::memory_order_relaxed))
                return;
            uint32_t folder = kNoIndex;
            if (m_attributes.readAhead(ref, folder)) {
                touchedRecords.push_back(ref);
                touchedFolders.push_back(folder);
            }
        }
        if (sincePublish.elapsed() > 2000)
            publishTouched();
    }
}

void ReadOrder::add(IndexCore& core, std::vector<quint64> refs, const std::atomic<bool>& stopping)
{
    if (refs.size() < m_crawlAtLeast) {
        if (m_next.empty())
            m_next = std::move(refs);
        else
            m_next.insert(m_next.end(), refs.begin(), refs.end());
        return;
    }
    // Text first, then the newest; the gone (key 0) last. Both are read
    // under the index's lock, a piece at a time: at the lowest priority the
    // lock may be held across a long wait for the processor.
    constexpr size_t kPiece = 4096;
    std::vector<Keyed> keyed(refs.size());
    for (size_t begin = 0; begin < refs.size(); begin += kPiece) {
        if (stopping.load(std::memory_order_relaxed))
            return;
        const size_t end = std::min(refs.size(), begin + kPiece);
        std::shared_lock l(core.lock);
        for (size_t i = begin; i < end; ++i) {
            quint64 key = 0;
            if (const IndexRecord* r = core.store.recordFor(refs[i])) {
                key = quint64(std::clamp<qint64>(r->modified, 1, (qint64(1) << 62) - 1));
                if (r->type != kNoType && core.types.isText(r->type))
                    key |= quint64(1) << 62;
            }
            keyed[i] = {key, refs[i]};
        }
    }
    refs = {};
    // Sorted a piece at a time and merged, so that a stop is seen between
    // steps; then merged with the crawls' files still to read.
    for (size_t begin = 0; begin < keyed.size(); begin += kPiece) {
        if (stopping.load(std::memory_order_relaxed))
            return;
        std::sort(keyed.begin() + qsizetype(begin), keyed.begin() + qsizetype(std::min(keyed.size(), begin + kPiece)));
    }
    for (size_t width = kPiece; width < keyed.size(); width *= 2) {
        for (size_t begin = 0; begin + width < keyed.size(); begin += 2 * width) {
            if (stopping.load(std::memory_order_relaxed))
                return;
            std::inplace_merge(keyed.begin() + qsizetype(begin), keyed.begin() + qsizetype(begin + width),
                               keyed.begin() + qsizetype(std::min(keyed.size(), begin + 2 * width)));
        }
    }
    if (m_crawled.empty()) {
        m_crawled = std::move(keyed);
        return;
    }
    const size_t before = m_crawled.size();
    m_crawled.insert(m_crawled.end(), keyed.begin(), keyed.end());
    std::inplace_merge(m_crawled.begin(), m_crawled.begin() + qsizetype(before), m_crawled.end());
}

std::vector<quint64> ReadOrder::take(size_t n)
{
    std::vector<quint64> out;
    out.reserve(std::min(n, m_next.size() + m_crawled.size()));
    while (out.size() < n && !m_next.empty()) {
        out.push_back(m_next.back());
        m_next.pop_back();
    }
    while (out.size() < n && !m_crawled.empty()) {
        out.push_back(m_crawled.back().ref);
        m_crawled.pop_back();
    }
    // A crawl's worth of files is not held once read.
    if (m_next.empty())
        m_next = {};
    if (m_crawled.empty())
        m_crawled = {};
    return out;
}
