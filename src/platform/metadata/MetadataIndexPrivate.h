#pragma once

// Internal to the metadata layer: the index behind MetadataIndex, as parts
// that each own their state, composed here around the one lock they share.
//
//   - IndexCore: the lock, the records (IndexStore: records, folder table,
//     name arena) and the count of changes;
//   - IndexWatches: the inotify watches within their budget, and which
//     folders without one the re-check looks at;
//   - IndexAttributes: what is known of each record's lazy attributes, the
//     side tables, the text cache and the last-used dates; AttributeReader
//     reads them in the background;
//   - IndexListings: the crawl's listings and the changes brought into the
//     records, the scopes' roots, the noise rule;
//   - IndexQueries: live queries' listeners and requests, the batching
//     interval, predicates and snapshots;
//   - IndexWalker: the crawl's threads; IndexWorker: the index's own thread
//     (inotify events, change batches, the re-check timer, the
//     recently-used list, crawl requests).
//
// Each header says which lock guards what and which thread calls what. The
// index's lock comes first: a part's own mutex is taken after it or alone.
//
// Threads: the private is made and shut down on the thread that owns the
// MetadataIndex; queries and items use `queries()` from their own threads.

#include "AttributeReader.h"
#include "IndexAttributes.h"
#include "IndexCore.h"
#include "IndexListings.h"
#include "IndexQueries.h"
#include "IndexWatches.h"
#include "MetadataIndex.h"

#include <memory>

class IndexWalker;
class IndexWorker;
class QThread;

class MetadataIndexPrivate {
public:
    explicit MetadataIndexPrivate(const MetadataIndex::Options& options);
    ~MetadataIndexPrivate();
    // Stops the reader, the crawl and the index's thread, and waits for them.
    void shutdown();

    IndexQueries& queries() { return m_queries; }
    IndexListings& listings() { return m_listings; }
    IndexWatches& watches() { return m_watches; }
    // The background reader (tests stop it, so that texts stay unread).
    AttributeReader& reader() { return m_reader; }
    MetadataIndex::Stats stats() const;

private:
    // What changed reaches the queries, and the index's thread hands the
    // memory it took back later (any thread).
    void publish(std::shared_ptr<const MetadataChangeSet> changes);
    void scheduleTrim();

    IndexCore m_core;
    IndexWatches m_watches;
    IndexAttributes m_attributes;
    AttributeReader m_reader;
    IndexListings m_listings;
    IndexQueries m_queries;
    std::unique_ptr<IndexWalker> m_walker;
    IndexWorker* m_worker = nullptr;
    QThread* m_workerThread = nullptr;
    bool m_shutDown = false;
};
