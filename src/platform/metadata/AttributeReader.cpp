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
    while (true) {
        std::vector<quint64> batch;
        {
            std::unique_lock l(m_mutex);
            if (m_queue.empty()) {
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
            readSome = true;
            const size_t n = std::min<size_t>(m_queue.size(), 256);
            batch.assign(m_queue.end() - qsizetype(n), m_queue.end());
            m_queue.resize(m_queue.size() - n);
        }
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
