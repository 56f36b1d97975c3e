#pragma once

// Internal to the metadata layer: what gets into the records. The crawl's
// listings (IndexWalker) and the changes the index's thread reads are
// brought into the store here, an entry at a time (`applyEntry`, for both);
// the scopes queries ask for become roots and walker jobs; the noise rule
// says what is left out.
//
// Locking: `beginListing` takes the index's lock shared (the crawl's threads
// begin folders side by side and claim each by its atomic mark); the other
// listing calls take it exclusive, `applyEntry` runs under it. The noise rule
// is an atomic pointer, read by any thread without a lock.
//
// Threads: the listing calls from the crawl's threads; `jobsForScopes` and
// `applyEntry` from the index's thread; the noise rule from any thread.

#include "IndexCore.h"
#include "IndexWalker.h"
#include "MetadataIndex.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QStringView>

#include <atomic>
#include <memory>
#include <vector>

class IndexAttributes;
class IndexWatches;

class IndexListings {
public:
    IndexListings(IndexCore& core, IndexAttributes& attributes, IndexWatches& watches);

    // ---- The noise rule ---------------------------------------------------------------
    bool isNoise(QStringView path) const;
    // The rule in force, to call many times without looking it up again.
    std::shared_ptr<const MetadataIndex::NoiseRule> noiseRule() const;
    // Whether the rule is the default one (hidden names), which the crawl
    // tests on names alone.
    bool defaultNoiseRule() const { return m_defaultNoise.load(std::memory_order_acquire); }
    // Nothing: the default rule again.
    void setNoiseRule(MetadataIndex::NoiseRule rule);
    // Whether no record was let in under another rule than the one in force.
    bool recordsFollowNoiseRule() const { return !m_rulesMixed.load(); }

    // ---- Scopes --------------------------------------------------------------------------
    // The walker jobs that bring scopes into the index (takes the exclusive
    // lock): a path no root covers becomes a root of its own; a root that was
    // missing is looked for anew.
    std::vector<IndexWalker::Job> jobsForScopes(const QList<QByteArray>& paths);

    // ---- The crawl --------------------------------------------------------------------
    enum class ListingStart { ready, gone, busy };
    // Marks the job's folder as being listed and fills in what the listing
    // needs to know of it (isRoot, fresh, wantedWatch, mayHoldRoots). `gone`:
    // the folder is no more; `busy`: another job lists it right now.
    ListingStart beginListing(IndexWalker::Listing& listing);
    // The folder could not be opened (`error` is the errno).
    void listingFailed(IndexWalker::Listing& listing, int error);
    // Under one take of the exclusive lock, brings the folders' records in
    // line with the listings' entries; with `final`, also drops the records of
    // entries no longer there and marks the folders listed. Folders to list
    // next are added to `children`, what changed to `harvest`.
    // The jobs added to `children` are begun already (IndexWalker::Job::begun)
    // where their folder was free to claim. Without `wait`, nothing is done
    // and false returned when the lock is not free right now.
    bool applyListings(IndexWalker::Listing* listings, size_t count, bool final,
                       std::vector<IndexWalker::Job>& children, IndexWalker::Harvest& harvest, bool wait = true);

    // Under the exclusive lock: brings the record of an entry named `name` of
    // `folder` (at `folderPath`, `depth` levels below its root) in line with
    // `e`: adds it, updates it, or replaces it when it changed between file
    // and folder. A new or not yet listed folder gets a walker job in `jobs`.
    // Returns the record, or kNoIndex for a folder that would close a loop.
    // `changed` tells whether anything a query sees changed. `folderIsNew`: the
    // folder had no entries, so no look-up is needed. A folder crawled earlier
    // as a root of its own joins the tree: the references of the records under
    // it, now inside this folder's scopes, are added to `takenIn`.
    uint32_t applyEntry(uint32_t folder, QByteArrayView folderPath, int depth, const IndexEntry& e, QByteArrayView name,
                        bool mayHoldRoots, quint64 folderInode, quint64 folderDevice, bool folderIsNew,
                        IndexRemoval& removal, std::vector<IndexWalker::Job>& jobs, std::vector<quint64>& takenIn,
                        bool& changed);

private:
    // Under the lock, shared or exclusive: beginListing's work for `job`;
    // `parentMayHoldRoots` false when its parent's listing knew no root
    // below the parent.
    ListingStart beginLocked(const IndexWalker::Job& job, IndexWalker::Start& start, bool parentMayHoldRoots);
    void applyListingLocked(IndexWalker::Listing& listing, bool final, std::vector<IndexWalker::Job>& children,
                            IndexRemoval& removal, IndexWalker::Harvest& harvest);

    IndexCore& m_core;
    IndexStore& m_store; // m_core.store
    IndexAttributes& m_attributes;
    IndexWatches& m_watches;
    std::atomic<std::shared_ptr<const MetadataIndex::NoiseRule>> m_noise;
    std::atomic<bool> m_defaultNoise{true};
    // A folder was begun (and may have let records in under the rule then in
    // force); the rule changed after that. Both are set under the index's
    // lock (see setNoiseRule).
    std::atomic<bool> m_listedAny{false};
    std::atomic<bool> m_rulesMixed{false};
};
