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
// it. The reader takes the index's lock only inside readAhead and ReadOrder::add.

#include "IndexCore.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class IndexAttributes;

// The files the background reader has still to read, in the order it reads
// them. Files of text come before the others, so that a search of words
// finds their text known soon after a start even where the reader gets
// little of the processor (the others' where-froms and pixel sizes wait for
// them); the newest first within each, as searches list them; files gone
// from the index after all. Files queued a few at a time (those just made
// or changed, or a small folder's) go before all of those.
// Threads: one at a time (the reader's); `add` takes the index's lock
// shared, for a few thousand records at a time.
class ReadOrder {
public:
    // From this many files queued together on, they are a crawl's.
    static constexpr size_t kCrawlAtLeast = 4096;

    explicit ReadOrder(size_t crawlAtLeast = kCrawlAtLeast) : m_crawlAtLeast(crawlAtLeast) {}

    // Adds files queued together: a few are read next; a crawl's are put in
    // order among the crawls' files still to read. Once `stopping`, it may
    // return without adding a crawl's files.
    void add(IndexCore& core, std::vector<quint64> refs, const std::atomic<bool>& stopping);
    // Takes up to `n` files, the first to read first.
    std::vector<quint64> take(size_t n);
    bool empty() const { return m_next.empty() && m_crawled.empty(); }

private:
    struct Keyed {
        quint64 key;
        quint64 ref;
        bool operator<(const Keyed& o) const { return key != o.key ? key < o.key : ref < o.ref; }
    };
    const size_t m_crawlAtLeast;
    std::vector<quint64> m_next;  // read from the back
    std::vector<Keyed> m_crawled; // in ascending order, read from the back
};

class AttributeReader {
public:
    using Publish = std::function<void(std::shared_ptr<const MetadataChangeSet>)>;
    // `publish` hands what was learnt to the queries (on the reader's thread);
    // `idle` runs once the reader has emptied its queue after reading some.
    AttributeReader(IndexCore& core, IndexAttributes& attributes, Publish publish, std::function<void()> idle);
    ~AttributeReader();
    AttributeReader(const AttributeReader&) = delete;
    AttributeReader& operator=(const AttributeReader&) = delete;

    // Queues new or changed files (those of one crawl, or of one round of
    // changes, together); starts the thread when it is not running.
    void queue(std::vector<quint64> refs);
    // Stops the thread between two files and waits for it; queued reads are dropped.
    void stop();

private:
    void loop();

    IndexCore& m_core;
    IndexAttributes& m_attributes;
    Publish m_publish;
    std::function<void()> m_idle;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<std::vector<quint64>> m_queue; // as queued together
    std::atomic<bool> m_stopping{false};
    bool m_running = false;
    std::thread m_thread;
};
