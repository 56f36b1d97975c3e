#pragma once

// Internal to the metadata layer: the text of plain-text files as the index
// reads it (at most kMaxBytes a file), and a bounded cache of the texts read
// most recently (see IndexAttributes, which keeps what is known of each
// record's text beside it).
//
// Locking: the cache has a mutex of its own, taken after the index's lock or
// without it, and never together with another mutex of the index.
// Threads: any; `read()` does file I/O (call it without the index's lock).

#include <QByteArray>
#include <QString>

#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

class IndexTextCache {
public:
    // At most this much of a file is read, and the cached texts stay under
    // kCacheBytes (a text of more than a quarter of that is not cached).
    static constexpr qint64 kMaxBytes = 1 << 20;
    static constexpr qint64 kCacheBytes = 32 << 20;

    // A text file's contents as the index keeps them: nothing for a binary
    // file or one that cannot be read. Never waits on a pipe.
    static std::optional<QString> read(const QByteArray& encodedPath);

    // The text cached for a record as it was at `modified` and `size`, if
    // there is one. `use` also makes it the most recently used and drops a
    // stale one; `peek` leaves the cache as it is.
    std::optional<QString> use(quint64 ref, qint64 modified, qint64 size);
    std::optional<QString> peek(quint64 ref, qint64 modified, qint64 size) const;
    // Caches a record's text, dropping the least recently used beyond the bound.
    void keep(quint64 ref, qint64 modified, qint64 size, const QString& text);
    void drop(const std::vector<quint64>& refs);
    size_t memoryBytes() const;

private:
    struct Entry {
        quint64 ref;
        qint64 modified;
        qint64 size;
        QString text;
    };
    static qint64 costOf(const QString& text) { return text.size() * 2; }
    void dropLocked(quint64 ref);

    mutable std::mutex m_mutex;
    std::list<Entry> m_lru; // most recently used first
    std::unordered_map<quint64, std::list<Entry>::iterator> m_index;
    qint64 m_bytes = 0;
};
