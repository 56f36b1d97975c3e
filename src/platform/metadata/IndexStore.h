#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// The records of the metadata index, kept compact: a folder table (parent +
// own record) so a path is never stored per file, names in a shared byte arena,
// sizes and dates as integers, the content type as a small index, flags in
// bits. Everything here is guarded by the index's lock; this class itself does
// no locking.

constexpr uint32_t kNoIndex = 0xFFFFFFFFu;
constexpr quint8 kNoType = 0xFF;

// The index's large blocks (table chunks, the name arena, the hash table)
// come straight from the kernel with all their pages present. On a first
// crawl nearly every block is new memory, and taking its pages in one call
// costs a small part of what a fault per page costs; most of these blocks are
// filled under the index's exclusive lock, where a fault keeps every crawl
// thread waiting. A block's pages read as zero.
namespace IndexPages {
// Throws std::bad_alloc when the system has no memory to give.
void* take(size_t bytes);
void give(void* block, size_t bytes);
// Makes the whole pages within [begin, begin + bytes) present (ones present
// already stay as they are). For memory this process has allocated only.
void populate(void* begin, size_t bytes);

// Reserves room for `count` elements, to be filled right away, its pages made
// present at once when it is large.
template <typename T>
void reserve(std::vector<T>& v, size_t count)
{
    if (count <= v.capacity())
        return;
    v.reserve(count);
    if (v.capacity() * sizeof(T) >= (64u << 10))
        populate(v.data() + v.size(), (v.capacity() - v.size()) * sizeof(T));
}
// Appends `more`. A vector that outgrows its buffer moves into one twice as
// large whose pages for what it holds are made present at once: growing by
// appending would otherwise touch fresh pages twice, where it is copied and
// where it goes on growing. The room beyond stays untouched until used.
template <typename T>
void append(std::vector<T>& v, const std::vector<T>& more)
{
    const size_t total = v.size() + more.size();
    if (total > v.capacity()) {
        std::vector<T> grown;
        grown.reserve(std::max(v.capacity() * 2, total));
        if (total * sizeof(T) >= (64u << 10))
            populate(grown.data(), total * sizeof(T));
        grown.insert(grown.end(), v.begin(), v.end());
        v.swap(grown);
    }
    v.insert(v.end(), more.begin(), more.end());
}

// Owns a block of `count` elements of T, value-initialised.
template <typename T>
class Block {
public:
    Block() = default;
    explicit Block(size_t count) : m_data(static_cast<T*>(take(count * sizeof(T)))), m_count(count)
    {
        std::uninitialized_value_construct_n(m_data, count);
    }
    Block(Block&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)), m_count(std::exchange(other.m_count, 0))
    {}
    Block& operator=(Block&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_data = std::exchange(other.m_data, nullptr);
            m_count = std::exchange(other.m_count, 0);
        }
        return *this;
    }
    ~Block() { reset(); }
    T* get() const { return m_data; }
    size_t size() const { return m_count; }
    T& operator[](size_t i) const { return m_data[i]; }

private:
    void reset()
    {
        if (!m_data)
            return;
        std::destroy_n(m_data, m_count);
        give(m_data, m_count * sizeof(T));
        m_data = nullptr;
        m_count = 0;
    }
    T* m_data = nullptr;
    size_t m_count = 0;
};
} // namespace IndexPages

// A fixed-size-chunk array: growing never moves elements and never doubles
// the memory in use.
template <typename T, int Bits = 14>
class ChunkedArray {
public:
    static constexpr uint32_t chunkSize = 1u << Bits;
    T& operator[](uint32_t i) { return m_chunks[i >> Bits][i & (chunkSize - 1)]; }
    const T& operator[](uint32_t i) const { return m_chunks[i >> Bits][i & (chunkSize - 1)]; }
    uint32_t size() const { return m_size; }
    // Grows to hold `n` elements; new elements are value-initialised.
    void resize(uint32_t n)
    {
        while (uint64_t(m_chunks.size()) * chunkSize < n)
            m_chunks.emplace_back(chunkSize);
        m_size = n;
    }
    void clear()
    {
        m_chunks.clear();
        m_size = 0;
    }
    size_t memoryBytes() const
    {
        return m_chunks.size() * (sizeof(T) * chunkSize) + m_chunks.capacity() * sizeof(IndexPages::Block<T>);
    }

private:
    std::vector<IndexPages::Block<T>> m_chunks;
    uint32_t m_size = 0;
};

struct IndexRecord {
    enum Flag : quint8 {
        live = 1,
        folder = 2,
        hasBirthTime = 4,
        screenCapture = 8,
        hasLastUsed = 16,
        seen = 32, // scratch mark of a folder re-check
    };
    qint64 size = 0;         // bytes; for a folder record, the index of its folder entry
    qint64 modified = 0;     // content change, ms since the epoch
    qint64 added = 0;        // birth time, else status change, ms since the epoch
    uint32_t dir = kNoIndex; // the folder that holds it
    uint32_t nameOffset = 0;
    uint32_t generation = 0;  // bumped when the slot is freed
    uint32_t prev = kNoIndex; // siblings in the same folder
    uint32_t next = kNoIndex;
    quint16 nameLength = 0;
    quint8 type = kNoType; // ContentType index
    quint8 flags = 0;

    bool isLive() const { return flags & live; }
    bool isFolder() const { return flags & folder; }
};
static_assert(sizeof(IndexRecord) == 48, "index record grew");

struct IndexFolder {
    enum Flag : quint32 {
        live = 1,
        root = 2,
        polled = 4, // no watch: re-checked by its modification time
        unreadable = 8,
        captureFolder = 16,
        listed = 32,  // its entries have been read once
        missing = 64, // a root that did not exist when asked for
    };
    // Held by the walker job listing the folder, from when the job begins
    // (which may be when the folder is found and its job made) until its
    // listing is applied. Taken under the shared lock too (walker threads
    // claim folders side by side), hence atomic; copied only under the
    // exclusive lock.
    struct Claim {
        std::atomic<bool> held{false};
        Claim() = default;
        Claim(const Claim& other) : held(other.held.load(std::memory_order_relaxed)) {}
        Claim& operator=(const Claim& other)
        {
            held.store(other.held.load(std::memory_order_relaxed), std::memory_order_relaxed);
            return *this;
        }
    };
    uint32_t parent = kNoIndex; // kNoIndex for a root
    uint32_t record = kNoIndex; // its own record in the parent (kNoIndex for a root)
    uint32_t firstChild = kNoIndex;
    uint32_t generation = 0;
    qint32 watch = -1;
    quint16 flags = 0;
    Claim walking;
    quint64 inode = 0;
    quint64 device = 0;
    qint64 modifiedNs = 0; // the folder's own modification time when last listed

    bool isLive() const { return flags & live; }
};
static_assert(sizeof(IndexFolder) == 48, "index folder grew");

// What a removal took out, for the caller to release.
struct IndexRemoval {
    std::vector<quint64> records;  // references (generation << 32 | id) as they were
    std::vector<uint32_t> folders; // parents whose contents changed
    std::vector<qint32> watches;   // inotify watches of removed folders
    std::vector<uint32_t> recordIds;
};

class IndexStore {
public:
    IndexStore();

    static quint64 ref(uint32_t id, uint32_t generation) { return (quint64(generation) << 32) | id; }
    static uint32_t refId(quint64 ref) { return uint32_t(ref & 0xFFFFFFFFu); }
    static uint32_t refGeneration(quint64 ref) { return uint32_t(ref >> 32); }

    // Records.
    uint32_t recordSlots() const { return m_records.size(); }
    IndexRecord& record(uint32_t id) { return m_records[id]; }
    const IndexRecord& record(uint32_t id) const { return m_records[id]; }
    // The live record a reference names, or nullptr when it is gone.
    const IndexRecord* recordFor(quint64 ref) const;
    QByteArrayView name(const IndexRecord& r) const { return QByteArrayView(m_arena.at(r.nameOffset), r.nameLength); }
    uint32_t findChild(uint32_t folder, QByteArrayView name) const
    {
        return findChild(folder, name, hashOf(folder, name));
    }
    // The same with the name's hash worked out beforehand (outside the lock).
    uint32_t findChild(uint32_t folder, QByteArrayView name, size_t hash) const;
    // Adds a record named `name` to `folder`; `fields` gives size, dates, type
    // and flags; `hash` is hashOf(folder, name).
    uint32_t addRecord(uint32_t folder, QByteArrayView name, const IndexRecord& fields, size_t hash);
    uint32_t addRecord(uint32_t folder, QByteArrayView name, const IndexRecord& fields)
    {
        return addRecord(folder, name, fields, hashOf(folder, name));
    }
    static size_t hashOf(uint32_t folder, QByteArrayView name);
    // Removes a record and, for a folder, everything below it.
    void removeRecord(uint32_t id, IndexRemoval& out);
    uint32_t liveRecords() const { return m_liveRecords; }

    // Folders.
    uint32_t folderSlots() const { return m_folders.size(); }
    IndexFolder& folder(uint32_t id) { return m_folders[id]; }
    const IndexFolder& folder(uint32_t id) const { return m_folders[id]; }
    uint32_t folderOfRecord(const IndexRecord& r) const { return r.isFolder() ? uint32_t(r.size) : kNoIndex; }
    // A folder entry for record `recordId` inside `parent`.
    uint32_t addFolder(uint32_t parent, uint32_t recordId);
    uint32_t addRoot(const QByteArray& path);
    // Makes root `root` the folder of record `recordId` inside `parent`.
    void attachRoot(uint32_t root, uint32_t parent, uint32_t recordId);
    // Removes the contents of a folder (not the folder itself).
    void clearFolder(uint32_t folder, IndexRemoval& out);
    uint32_t liveFolders() const { return m_liveFolders; }
    const QHash<uint32_t, QByteArray>& roots() const { return m_roots; }

    // Paths in the file system's encoding.
    QByteArray folderPath(uint32_t folder) const;
    QByteArray recordPath(uint32_t id) const;
    // Paths as text, made when asked from the chain of folder names (no path
    // is kept per folder); empty for a folder no longer below a root.
    QString folderText(uint32_t folder) const;
    QString recordText(uint32_t id) const { return recordText(m_records[id]); }
    QString recordText(const IndexRecord& r) const;
    // The folder or record at a path below a root.
    struct Resolved {
        uint32_t folder = kNoIndex; // set when the path is a folder
        uint32_t record = kNoIndex; // set when the path is an entry of a folder
    };
    Resolved resolve(QByteArrayView path) const;
    // Whether `folder` lies at or below `ancestor`.
    bool isWithin(uint32_t folder, uint32_t ancestor) const;

    // Rewrites the name arena when most of it is dead names.
    void compactNamesIfWorthwhile();
    size_t memoryBytes() const;

private:
    class Arena {
    public:
        static constexpr uint32_t chunkSize = 1u << 20;
        uint32_t add(QByteArrayView bytes);
        const char* at(uint32_t offset) const { return m_chunks[offset / chunkSize].get() + offset % chunkSize; }
        size_t memoryBytes() const
        {
            return m_chunks.size() * size_t(chunkSize) + m_chunks.capacity() * sizeof(IndexPages::Block<char>);
        }
        void clear()
        {
            m_chunks.clear();
            m_used = chunkSize;
        }

    private:
        std::vector<IndexPages::Block<char>> m_chunks;
        uint32_t m_used = chunkSize;
    };

    // Appends the path of `folder` (without a trailing slash, except for a
    // root that has one) and, when not empty, `name` after a slash; false when
    // the folder is not below a root.
    template <typename Buffer>
    bool appendPath(uint32_t folder, QByteArrayView name, Buffer& out) const;
    void tableInsert(uint32_t id, size_t hash);
    void tableErase(uint32_t id);
    void tableGrow();
    void unlink(uint32_t id);
    void freeRecord(uint32_t id, IndexRemoval& out);
    void freeFolder(uint32_t id, IndexRemoval& out);

    ChunkedArray<IndexRecord> m_records;
    ChunkedArray<IndexFolder, 10> m_folders;
    Arena m_arena;
    IndexPages::Block<uint32_t> m_table; // open addressing, linear probing; kNoIndex = empty
    uint32_t m_tableCount = 0;
    std::vector<uint32_t> m_freeRecords;
    std::vector<uint32_t> m_freeFolders;
    QHash<uint32_t, QByteArray> m_roots;
    uint32_t m_liveRecords = 0;
    uint32_t m_liveFolders = 0;
    quint64 m_liveNameBytes = 0;
    quint64 m_deadNameBytes = 0;
};
