#pragma once

// Internal to the metadata layer: what the index knows of its records beyond
// the records themselves. Per record, a word of lazy bits says which of the
// attributes read after a file appears are known (where-froms, pixel size,
// whether it has text); side tables keep the rarely present ones (where-froms
// within fixed bounds, pixel sizes), the text cache the texts read lately,
// and a table the last-used dates from the desktop's recently-used list.
//
// Locking: the lazy bits array, the last-used dates and the recently-used
// list are guarded by the index's lock (IndexCore::lock): they grow, reset and
// change under the exclusive lock. The bits themselves are atomics, set under
// the shared lock by whoever read a file (setting them fails when the record
// changed meanwhile, so a stale read is never recorded). The side tables have
// a mutex of their own (m_sideMutex), taken after the index's lock or
// without it; the text cache has its own (IndexTextCache).
//
// Threads: any. The calls that read files (whereFroms, textContent,
// readAhead) take the lock themselves around the file I/O, never across it:
// call them without the lock. The background reader (AttributeReader) calls
// readAhead on its own thread.

#include "CompiledPredicate.h"
#include "IndexCore.h"
#include "IndexTextCache.h"

#include <QByteArray>
#include <QHash>
#include <QStringList>

#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

using LazyWord = quint16;

class IndexAttributes {
public:
    // `whereFromsBudget`: the most bytes the where-froms kept for all files may take.
    IndexAttributes(IndexCore& core, qint64 whereFromsBudget);

    // ---- Per record (under the exclusive lock) -------------------------------
    // Makes room for the bits of records added to the store.
    void grow();
    // Forgets what is known of a record's lazy attributes (its file changed).
    void reset(uint32_t id);
    // Drops what is kept for removed records.
    void forget(const IndexRemoval& removal);

    // ---- Last-used dates ---------------------------------------------------------
    // Takes in the recently-used list as read (takes the exclusive lock).
    void setRecentlyUsed(QHash<QByteArray, qint64> list);
    // Gives every record the list names its date and takes it from the others
    // (takes the exclusive lock). The records whose date came, went or moved
    // are added to `records`, their folders to `folders`.
    void resolveRecentlyUsed(std::vector<quint64>& records, std::vector<uint32_t>& folders);
    // Added records that the list names get their date (under the exclusive lock).
    void noteLastUsed(const std::vector<uint32_t>& added);

    // ---- Reading what is known (under the shared lock) ---------------------------
    // The last-used date, where-froms (as kept: perhaps cut short) and pixel
    // size of a record, as far as they are known.
    void fillKnown(uint32_t id, const IndexRecord& r, MetadataRecordSnapshot& s) const;
    // A predicate's lazy attributes of a record while the shared lock is held:
    // only what is known, `unknown` where only a file read could tell.
    class Known;
    // A predicate's lazy attributes of a snapshot, read from the file when not
    // yet known (without the lock).
    class Reading;

    // ---- File reads (call without the lock) ------------------------------------
    // The where-froms of a snapshot's file: every value in full, whatever the
    // side table keeps.
    QStringList whereFroms(const MetadataRecordSnapshot& s);
    // The text of a snapshot's file (from the cache or the file).
    std::optional<QString> textContent(const MetadataRecordSnapshot& s);
    // A record's text that a search reads itself where the index does not
    // hold it (Known::textContent gave `unknown`): what the read needs, taken
    // under the shared lock ...
    struct TextToRead {
        quint64 ref = 0;
        qint64 modified = 0;
        qint64 size = 0;
        LazyWord seen = 0;
        QByteArray path;
    };
    TextToRead textToRead(uint32_t id, const IndexRecord& r) const;
    // ... and the read, without the lock: the text, kept as the background
    // reader keeps it. `unchanged` is false when the record changed or went
    // since `textToRead` (what was read may then belong to another state of
    // the file).
    std::optional<QString> readText(const TextToRead& t, bool& unchanged);
    // Reads what is not yet known of a file's where-froms, pixel size and text,
    // as the background reader does after a file appears. True when it learnt
    // something that queries see (where-froms or a pixel size); `folder` is
    // then the record's folder.
    bool readAhead(quint64 ref, uint32_t& folder);

    // The bytes the bits and tables take (under the shared lock).
    size_t memoryBytes() const;

private:
    enum LazyBit : LazyWord {
        whereFromsKnown = 1,
        hasWhereFroms = 2,
        pixelKnown = 4,
        hasPixel = 8,
        textKnown = 16, // whether the file has text is known ...
        hasText = 32,   // ... and it has (the text itself may have left the cache)
    };
    // The high byte of a record's word: a version that every change of the record bumps.
    static constexpr LazyWord kLazyVersion = 0xFF00;

    // Where-froms as kept: at most two values a file, each cut to a bounded
    // length, UTF-8 joined by NUL bytes, within a total budget (see
    // IndexAttributes.cpp).
    struct KeptWhereFroms {
        QByteArray text;
        bool cut = false; // a value was shortened: matching reads the file's own
        QStringList values() const;
    };

    LazyWord bits(uint32_t id) const { return m_lazyState[id].load(std::memory_order_acquire); }
    // Sets bits unless the record changed since `versionSeen` was read.
    bool setBits(uint32_t id, LazyWord versionSeen, LazyWord bits);
    // Keeps what the side table may hold of a file's where-froms (under the
    // shared lock); returns the bits to set.
    LazyWord keepWhereFroms(uint32_t id, const QStringList& values);
    // Keeps what was read of a record's text: its bits, and the text itself in
    // the cache (call without the lock). False when the record changed or
    // went since `seen` was read: the bits are then left alone.
    bool keepText(quint64 ref, qint64 modified, qint64 size, LazyWord seen, const std::optional<QString>& text);
    // The record's path in the file system's encoding; empty when it is gone.
    QByteArray encodedPath(quint64 ref) const;

    IndexCore& m_core;
    const qint64 m_whereFromsBudget;
    const int m_svgType; // vector images are parsed whole to learn their size

    // Guarded by the index's lock (the words are atomics).
    ChunkedArray<std::atomic<LazyWord>> m_lazyState;
    QHash<uint32_t, qint64> m_lastUsed;       // record id -> ms, for records flagged hasLastUsed
    QHash<QByteArray, qint64> m_recentlyUsed; // path -> ms, the recently-used list as read

    // Guarded by m_sideMutex.
    mutable std::mutex m_sideMutex;
    std::unordered_map<uint32_t, KeptWhereFroms> m_whereFromsTable;
    qint64 m_whereFromsBytes = 0;
    std::unordered_map<uint32_t, std::pair<int, int>> m_pixelTable;

    IndexTextCache m_texts;
};

class IndexAttributes::Known final : public LazyAttributes {
public:
    Known(const IndexAttributes& a, uint32_t id, const IndexRecord& r) : m_a(a), m_id(id), m_r(r) {}
    State lastUsedDate(qint64& ms) override;
    State whereFroms(QStringList& values) override;
    State textContent(QString& text) override;
    State pixelSize(int& w, int& h) override;

private:
    const IndexAttributes& m_a;
    uint32_t m_id;
    const IndexRecord& m_r;
};

class IndexAttributes::Reading final : public LazyAttributes {
public:
    Reading(IndexAttributes& a, const MetadataRecordSnapshot& s) : m_a(a), m_s(s) {}
    State lastUsedDate(qint64& ms) override;
    State whereFroms(QStringList& values) override;
    State textContent(QString& text) override;
    State pixelSize(int& w, int& h) override;

private:
    IndexAttributes& m_a;
    const MetadataRecordSnapshot& m_s;
};
