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
{
}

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
        if (m_queue.empty())
            m_queue = std::move(refs); // a crawl's files: taken over, not copied
        else
            m_queue.insert(m_queue.end(), refs.begin(), refs.end());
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
    // What is read next is at the back.
    std::vector<quint64> work;
    while (true) {
        std::vector<quint64> incoming;
        {
            std::unique_lock l(m_mutex);
            if (m_queue.empty() && work.empty()) {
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
        if (!incoming.empty())
            take(work, std::move(incoming));
        readSome = true;
        std::vector<quint64> batch;
        const size_t n = std::min<size_t>(work.size(), 256);
        batch.assign(work.rbegin(), work.rbegin() + qsizetype(n));
        work.resize(work.size() - n);
        if (work.empty())
            work = {}; // a crawl's worth of files is not held while idle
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

void AttributeReader::take(std::vector<quint64>& work, std::vector<quint64> incoming) const
{
    // A few files are what was just made or changed: read next.
    if (incoming.size() < kOrderedAtLeast) {
        work.insert(work.end(), incoming.begin(), incoming.end());
        return;
    }
    // A crawl's files: everything still to read is put in order again.
    work.insert(work.end(), incoming.begin(), incoming.end());
    order(m_core, work, m_stopping);
}

void AttributeReader::order(IndexCore& core, std::vector<quint64>& refs, const std::atomic<bool>& stopping)
{
    struct Keyed {
        quint64 key;
        quint64 ref;
    };
    std::vector<Keyed> keyed(refs.size());
    constexpr size_t kPerLock = 4096; // the index's lock is not held for long at this priority
    for (size_t begin = 0; begin < refs.size(); begin += kPerLock) {
        if (stopping.load(std::memory_order_relaxed))
            return;
        const size_t end = std::min(refs.size(), begin + kPerLock);
        std::shared_lock l(core.lock);
        for (size_t i = begin; i < end; ++i) {
            quint64 key = 0; // gone: last, and dropped when its turn comes
            if (const IndexRecord* r = core.store.recordFor(refs[i])) {
                key = quint64(std::clamp<qint64>(r->modified, 0, (qint64(1) << 62) - 1));
                if (r->type != kNoType && core.types.isText(r->type))
                    key |= quint64(1) << 62;
            }
            keyed[i] = {key, refs[i]};
        }
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    for (size_t i = 0; i < keyed.size(); ++i)
        refs[i] = keyed[i].ref;
}
