#pragma once

// Internal to the metadata layer: what the parts of the index share (see
// MetadataIndexPrivate.h for the parts and how they fit together).
//
// Locking: `lock` guards `store`, and with it what the parts keep per record
// beside it (IndexAttributes: the lazy bits array, the last-used dates).
// Readers (queries, the attribute reader, the crawl's threads beginning a
// folder, the index's thread collecting work) take it shared; writers (the
// crawl applying listings, the index's thread applying changes and the
// recently-used list) take it exclusive. Every other mutex of the index is
// taken after it or on its own, never before it.
//
// Threads: any. `types` never changes after construction; `changeCount` is
// an atomic that anyone may read.

#include "IndexStore.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>
#include <shared_mutex>
#include <utility>
#include <vector>

// What one batch of index changes touched.
struct MetadataChangeSet {
    std::vector<uint32_t> folders; // folders whose entries were added, changed or removed
    std::vector<quint64> records;  // references of the added, changed and removed records
};

// One record's attributes as read at one moment (see MetadataItem).
struct MetadataRecordSnapshot {
    quint64 ref = 0;
    QString path;
    QString name;
    QByteArray rawName; // only when asked for (the predicate's second pass)
    qint64 size = 0;
    qint64 modified = 0;
    std::optional<qint64> added;
    std::optional<qint64> created;
    std::optional<qint64> lastUsed;
    int type = -1;
    bool isFolder = false;
    bool isScreenCapture = false;
    // What the background reader or an earlier read has learnt so far.
    std::optional<QStringList> whereFroms; // nothing: not read yet (or not kept)
    std::optional<std::pair<int, int>> pixelSize;
};

// Content-type facts by type index, worked out once: which types are images
// (their pixel size is read, and they may be screen captures) and which are
// plain text (their text is read).
class IndexTypeFacts {
public:
    IndexTypeFacts();
    // `type` is a ContentType index; -1 or kNoType is no type.
    bool isImage(int type) const { return type >= 0 && size_t(type) < m_image.size() && m_image[size_t(type)]; }
    bool isText(int type) const { return type >= 0 && size_t(type) < m_text.size() && m_text[size_t(type)]; }

private:
    std::vector<bool> m_image;
    std::vector<bool> m_text;
};

struct IndexCore {
    mutable std::shared_mutex lock;
    IndexStore store;
    // Goes up whenever records or what is known of them change, so that
    // readers can tell a copy is stale.
    std::atomic<quint64> changeCount{0};
    const IndexTypeFacts types;

    void noteChange() { changeCount.fetch_add(1, std::memory_order_release); }
};
