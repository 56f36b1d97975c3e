#pragma once

// Internal to the metadata layer: the background reader of the attributes
// that are read after a file appears (where-froms, pixel sizes, text; see
// IndexAttributes::readAhead). What it learns reaches queries as a change.
//
// Threads: one thread of its own, at the lowest priority, started with the
// first reads and ended once idle for Background::idleExpiry(); `queue()`
// from the index's thread, `stop()` from the one that shuts the index down.
// Locking: m_mutex guards the queue, whether the thread runs and the thread
// object; `m_stopping` is set under it and also read between files without
// it. The reader takes the index's lock only inside readAhead and, in pieces, order.

#include "IndexCore.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class IndexAttributes;

class AttributeReader {
public:
    using Publish = std::function<void(std::shared_ptr<const MetadataChangeSet>)>;
    // `publish` hands what was learnt to the queries (on the reader's thread);
    // `idle` runs once the reader has emptied its queue after reading some.
    AttributeReader(IndexCore& core, IndexAttributes& attributes, Publish publish, std::function<void()> idle);
    ~AttributeReader();
    AttributeReader(const AttributeReader&) = delete;
    AttributeReader& operator=(const AttributeReader&) = delete;

    // Queues new or changed files; starts the thread when it is not running.
    void queue(std::vector<quint64> refs);
    // Stops the thread between two files and waits for it; queued reads are dropped.
    void stop();

    // Puts files in the order they are read, the first read last: files of
    // text before the others, so that a search of words finds their text
    // known soon after a start even where this thread gets little of the
    // processor; the newest first within each, as searches list them; files
    // gone from the index after all. Leaves `refs` as it was once `stopping`.
    static void order(IndexCore& core, std::vector<quint64>& refs, const std::atomic<bool>& stopping);

private:
    void loop();
    // Adds `incoming` to `work`, which is read from its back.
    void take(std::vector<quint64>& work, std::vector<quint64> incoming) const;
    // From this many files on, what is queued is a crawl's, and everything
    // still to read is put in order again; fewer are read next.
    static constexpr size_t kOrderedAtLeast = 4096;

    IndexCore& m_core;
    IndexAttributes& m_attributes;
    Publish m_publish;
    std::function<void()> m_idle;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<quint64> m_queue;
    std::atomic<bool> m_stopping{false};
    bool m_running = false;
    std::thread m_thread;
};
