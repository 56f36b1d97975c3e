/*
 * Stores the indexed entries as fixed slots joined in three ways: sibling lists hanging from each
 * folder, a hash table from folder and name to record id, and a byte arena holding the names.
 * Adding a record fills a slot, links it first among its siblings and enters it in the table;
 * removal undoes this and puts the slot on a free list with its generation raised, so old
 * references stop matching. A folder's record keeps the folder's index in its size field, and the
 * folder points back to its parent and record. Paths are built by climbing those links to a root,
 * and looked up by descending from a root through the hash table.
 */
#include "IndexStore.h"

#include <QHashFunctions>
#include <QVarLengthArray>

#include <algorithm>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

void* IndexPages::take(size_t bytes)
{
    // MAP_POPULATE makes the pages present as the block is mapped.
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    return p;
}

// The size must be the one passed to take(), since nothing here records it and munmap releases
// only the range it is given.
void IndexPages::give(void* block, size_t bytes) { ::munmap(block, bytes); }

void IndexPages::populate(void* begin, size_t bytes)
{
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    // Rounds the start up and the end down, so that only pages wholly inside the range are
    // touched. With 4096-byte pages, 10000 bytes at 5000 give 8192 to 12288, one page; 1000 bytes
    // at 5000 give an end below the start, and nothing is done.
    const uintptr_t from = (uintptr_t(begin) + page - 1) & ~(page - 1);
    const uintptr_t to = (uintptr_t(begin) + bytes) & ~(page - 1);
    // Only a speed-up: a kernel without MADV_POPULATE_WRITE leaves the pages
    // to be taken one fault at a time, as before.
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

namespace {

// A hash table of `count` empty slots.
IndexPages::Block<uint32_t> emptyTable(size_t count)
{
    IndexPages::Block<uint32_t> table(count);
    // The pages arrive as zeros, and 0 is a valid record id, so empty slots have to be marked
    // explicitly.
    std::fill_n(table.get(), count, kNoIndex);
    return table;
}

} // namespace

uint32_t IndexStore::Arena::add(QByteArrayView bytes)
{
    const uint32_t n = uint32_t(bytes.size());
    // A name never straddles two chunks: one that does not fit the rest of the last chunk starts a
    // new one, and that rest stays unused. This lets at() return a plain pointer to contiguous
    // bytes.
    if (m_used + n > chunkSize) {
        m_chunks.emplace_back(chunkSize);
        m_used = 0;
    }
    // Chunk number and position in one integer, which at() splits again by division: position 10
    // in the third chunk is 2 * 1048576 + 10 = 2097162.
    const uint32_t offset = uint32_t(m_chunks.size() - 1) * chunkSize + m_used;
    std::memcpy(m_chunks.back().get() + m_used, bytes.data(), n);
    m_used += n;
    return offset;
}

// The table size has to be a power of two, because probing uses size - 1 as a bit mask;
// tableGrow() keeps this by doubling.
IndexStore::IndexStore() { m_table = emptyTable(1024); }

const IndexRecord* IndexStore::recordFor(quint64 r) const
{
    const uint32_t id = refId(r);
    if (id >= m_records.size())
        return nullptr;
    const IndexRecord& rec = m_records[id];
    // The slot may have been freed and taken by another record since the reference was made; the
    // generation tells the two apart.
    if (!rec.isLive() || rec.generation != refGeneration(r))
        return nullptr;
    return &rec;
}

size_t IndexStore::hashOf(uint32_t folder, QByteArrayView name)
{
    // A short multiply-and-mix hash: this runs for every entry of every folder
    // listed, under the exclusive lock.
    const char* p = name.data();
    size_t n = size_t(name.size());
    // The length goes into the starting value because the last bytes are padded with zeros below;
    // otherwise names differing only in trailing NUL bytes would hash alike.
    quint64 h = (quint64(folder) + 0x9E3779B97F4A7C15ull) * 0xBF58476D1CE4E5B9ull ^ n;
    while (n >= 8) {
        quint64 k;
        std::memcpy(&k, p, 8);
        h = (h ^ k) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
        p += 8;
        n -= 8;
    }
    // The remaining 0 to 7 bytes, zero-extended: an 11-byte name takes one round above and leaves
    // 3 bytes here.
    quint64 k = 0;
    std::memcpy(&k, p, n);
    h = (h ^ k) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    h ^= h >> 32;
    return size_t(h);
}

// Probes from the hash's home slot until a match or an empty slot. The loop ends because
// tableInsert() keeps part of the table empty. Hashes are not stored, so folder and length are
// compared first and the name bytes only when both agree.
uint32_t IndexStore::findChild(uint32_t folder, QByteArrayView n, size_t hash) const
{
    const size_t mask = m_table.size() - 1;
    size_t i = hash & mask;
    while (true) {
        const uint32_t id = m_table[i];
        if (id == kNoIndex)
            return kNoIndex;
        const IndexRecord& r = m_records[id];
        if (r.dir == folder && r.nameLength == n.size()
            && std::memcmp(m_arena.at(r.nameOffset), n.data(), size_t(n.size())) == 0)
            return id;
        i = (i + 1) & mask;
    }
}

void IndexStore::tableGrow()
{
    // The new table is allocated before the old one is moved out, so a failed allocation leaves
    // m_table as it was. Ids are then placed without comparing names, as each is in the table
    // once, and m_tableCount does not change.
    const IndexPages::Block<uint32_t> old = std::exchange(m_table, emptyTable(m_table.size() * 2));
    const size_t mask = m_table.size() - 1;
    for (size_t k = 0; k < old.size(); ++k) {
        const uint32_t id = old[k];
        if (id == kNoIndex)
            continue;
        const IndexRecord& r = m_records[id];
        size_t i = hashOf(r.dir, name(r)) & mask;
        while (m_table[i] != kNoIndex)
            i = (i + 1) & mask;
        m_table[i] = id;
    }
}

void IndexStore::tableInsert(uint32_t id, size_t hash)
{
    // Keeps the table at most 70% full: with 1024 slots the 716th entry still fits (7160 against
    // 7168), and the 717th doubles the table first. The mask must be taken after this, since
    // growing changes it.
    if ((m_tableCount + 1) * 10 > m_table.size() * 7)
        tableGrow();
    const size_t mask = m_table.size() - 1;
    size_t i = hash & mask;
    while (m_table[i] != kNoIndex)
        i = (i + 1) & mask;
    m_table[i] = id;
    ++m_tableCount;
}

// The home slot is worked out again from the record's folder and name, so both must still be what
// they were at insertion. The match is by id, not by name.
void IndexStore::tableErase(uint32_t id)
{
    const IndexRecord& r = m_records[id];
    const size_t mask = m_table.size() - 1;
    size_t i = hashOf(r.dir, name(r)) & mask;
    while (m_table[i] != id) {
        if (m_table[i] == kNoIndex)
            return; // not in the table
        i = (i + 1) & mask;
    }
    // Backward-shift deletion keeps every probe run unbroken.
    m_table[i] = kNoIndex;
    --m_tableCount;
    size_t j = i;
    while (true) {
        j = (j + 1) & mask;
        const uint32_t moved = m_table[j];
        if (moved == kNoIndex)
            break;
        const IndexRecord& m = m_records[moved];
        const size_t home = hashOf(m.dir, name(m)) & mask;
        // An entry may stay only if its home lies after the hole i and at or before its slot j,
        // counted around the table's end. With the hole at 5 and j at 7, home 6 stays and home 4
        // moves into the hole. In 1024 slots with the hole at 1022 and j at 1, homes 1023 and 0
        // stay, while 1020 moves.
        const bool stays = (i <= j) ? (i < home && home <= j) : (i < home || home <= j);
        if (stays)
            continue;
        m_table[i] = moved;
        m_table[j] = kNoIndex;
        // The slot just vacated is the new hole, and the scan goes on until the run ends at an
        // empty slot.
        i = j;
    }
}

uint32_t IndexStore::addRecord(uint32_t folder, QByteArrayView n, const IndexRecord& fields, size_t hash)
{
    uint32_t id;
    if (!m_freeRecords.empty()) {
        id = m_freeRecords.back();
        m_freeRecords.pop_back();
    } else {
        id = m_records.size();
        m_records.resize(id + 1);
    }
    IndexRecord& r = m_records[id];
    // Copying `fields` overwrites the whole slot, so its generation is saved and put back; without
    // it, references to an earlier occupant could match again.
    const uint32_t generation = r.generation;
    r = fields;
    r.generation = generation;
    r.dir = folder;
    r.nameOffset = m_arena.add(n);
    r.nameLength = quint16(n.size());
    r.flags = quint8((fields.flags & ~IndexRecord::seen) | IndexRecord::live);
    IndexFolder& f = m_folders[folder];
    r.prev = kNoIndex;
    // New records go to the front of the sibling list, which needs no walk to its end.
    r.next = f.firstChild;
    if (f.firstChild != kNoIndex)
        m_records[f.firstChild].prev = id;
    f.firstChild = id;
    tableInsert(id, hash);
    ++m_liveRecords;
    m_liveNameBytes += quint64(n.size());
    return id;
}

void IndexStore::unlink(uint32_t id)
{
    IndexRecord& r = m_records[id];
    if (r.prev != kNoIndex)
        m_records[r.prev].next = r.next;
    else
        m_folders[r.dir].firstChild = r.next;
    if (r.next != kNoIndex)
        m_records[r.next].prev = r.prev;
    // The folder and name stay in place, as tableErase() still needs them afterwards.
    r.prev = r.next = kNoIndex;
}

void IndexStore::freeRecord(uint32_t id, IndexRemoval& out)
{
    IndexRecord& r = m_records[id];
    // The reference is taken before the generation rises, so the caller receives the value that
    // holders of the record have.
    out.records.push_back(ref(id, r.generation));
    out.recordIds.push_back(id);
    m_liveNameBytes -= r.nameLength;
    // The name's bytes stay in the arena, only counted as dead, until compactNamesIfWorthwhile()
    // rewrites it.
    m_deadNameBytes += r.nameLength;
    r.flags = 0;
    r.size = 0;
    ++r.generation;
    m_freeRecords.push_back(id);
    --m_liveRecords;
}

void IndexStore::freeFolder(uint32_t id, IndexRemoval& out)
{
    IndexFolder& f = m_folders[id];
    if (f.watch >= 0)
        out.watches.push_back(f.watch);
    if (f.flags & IndexFolder::root)
        m_roots.remove(id);
    // The generation outlives the reset of the entry, which would otherwise set it back to 0.
    // Children and the folder's own record are not touched here; callers deal with those.
    const uint32_t generation = f.generation + 1;
    f = IndexFolder();
    f.generation = generation;
    m_freeFolders.push_back(id);
    --m_liveFolders;
}

void IndexStore::clearFolder(uint32_t top, IndexRemoval& out)
{
    // An explicit stack, so that deep trees do not use up the call stack. A subfolder with
    // contents is pushed, emptied and popped, then met again as its parent's first child, now
    // empty, and freed along with its record. Each pass either removes a first child, pushes or
    // pops.
    std::vector<uint32_t> stack{top};
    while (!stack.empty()) {
        const uint32_t d = stack.back();
        const uint32_t child = m_folders[d].firstChild;
        if (child == kNoIndex) {
            stack.pop_back();
            continue;
        }
        const IndexRecord& c = m_records[child];
        if (c.isFolder()) {
            const uint32_t sub = uint32_t(c.size);
            if (m_folders[sub].firstChild != kNoIndex) {
                stack.push_back(sub);
                continue;
            }
            freeFolder(sub, out);
        }
        unlink(child);
        tableErase(child);
        freeRecord(child, out);
    }
}

void IndexStore::removeRecord(uint32_t id, IndexRemoval& out)
{
    IndexRecord& r = m_records[id];
    if (!r.isLive())
        return;
    // Only the folder that held the removed record is reported as changed; the folders below it go
    // away altogether.
    out.folders.push_back(r.dir);
    if (r.isFolder()) {
        const uint32_t sub = uint32_t(r.size);
        clearFolder(sub, out);
        freeFolder(sub, out);
    }
    unlink(id);
    tableErase(id);
    freeRecord(id, out);
}

uint32_t IndexStore::addFolder(uint32_t parent, uint32_t recordId)
{
    uint32_t id;
    if (!m_freeFolders.empty()) {
        id = m_freeFolders.back();
        m_freeFolders.pop_back();
    } else {
        id = m_folders.size();
        m_folders.resize(id + 1);
    }
    IndexFolder& f = m_folders[id];
    const uint32_t generation = f.generation;
    f = IndexFolder();
    f.generation = generation;
    f.parent = parent;
    f.record = recordId;
    f.flags = IndexFolder::live;
    if (recordId != kNoIndex) {
        IndexRecord& r = m_records[recordId];
        // From here on the record's size is the folder's index, which folderOfRecord() and the
        // removal code rely on.
        r.size = id;
        r.flags |= IndexRecord::folder;
    }
    ++m_liveFolders;
    return id;
}

uint32_t IndexStore::addRoot(const QByteArray& path)
{
    const uint32_t id = addFolder(kNoIndex, kNoIndex);
    m_folders[id].flags |= IndexFolder::root;
    m_roots.insert(id, path);
    return id;
}

// The folder keeps its index, so its children, whose sibling links and name hashes depend on that
// index, need no change. Only its path now comes from the parent chain instead of m_roots.
void IndexStore::attachRoot(uint32_t root, uint32_t parent, uint32_t recordId)
{
    IndexFolder& f = m_folders[root];
    f.parent = parent;
    f.record = recordId;
    f.flags &= ~quint32(IndexFolder::root);
    m_roots.remove(root);
    IndexRecord& r = m_records[recordId];
    r.size = root;
    r.flags |= IndexRecord::folder;
}

template <typename Buffer>
bool IndexStore::appendPath(uint32_t folder, QByteArrayView name, Buffer& out) const
{
    QVarLengthArray<uint32_t, 32> chain;
    uint32_t f = folder;
    // Collects the folders' records from the deepest upwards; they are appended in reverse below.
    // A chain that ends without meeting a root has no path.
    while (f != kNoIndex && !(m_folders[f].flags & IndexFolder::root)) {
        chain.append(m_folders[f].record);
        f = m_folders[f].parent;
    }
    if (f == kNoIndex)
        return false;
    const auto root = m_roots.constFind(f);
    if (root == m_roots.cend())
        return false;
    // Room for every part and its slash: root "/home/a", folder "docs" and name "x.txt" give 7 + 1
    // + 5 + 1 + 4 = 18. It may be slightly more than needed, when the name is empty or the root
    // ends in a slash.
    qsizetype length = root->size() + 1 + name.size();
    for (uint32_t id : chain)
        length += 1 + m_records[id].nameLength;
    out.reserve(out.size() + length);
    const auto append = [&out](const char* bytes, qsizetype n) {
        // No second slash after a root that ends in one: "/" and "docs" give "/docs".
        if (out.isEmpty() || out.back() != '/')
            out.append('/');
        out.append(bytes, n);
    };
    out.append(root->constData(), root->size());
    for (qsizetype i = chain.size() - 1; i >= 0; --i) {
        const IndexRecord& r = m_records[chain[i]];
        append(m_arena.at(r.nameOffset), r.nameLength);
    }
    if (!name.isEmpty())
        append(name.data(), name.size());
    return true;
}

QByteArray IndexStore::folderPath(uint32_t folder) const
{
    QByteArray path;
    path.reserve(256); // room for a file name after it
    if (!appendPath(folder, {}, path))
        return {};
    return path;
}

QByteArray IndexStore::recordPath(uint32_t id) const
{
    const IndexRecord& r = m_records[id];
    QByteArray path;
    if (!appendPath(r.dir, name(r), path))
        return {};
    return path;
}

QString IndexStore::folderText(uint32_t folder) const
{
    QVarLengthArray<char, 512> bytes;
    if (!appendPath(folder, {}, bytes))
        return {};
    return QString::fromUtf8(bytes.constData(), bytes.size());
}

QString IndexStore::recordText(const IndexRecord& r) const
{
    // One decoding of the whole path: the names of the chain are copied as
    // bytes first (a slash ends any broken sequence in a name, so this reads
    // each name as decoding it alone would).
    QVarLengthArray<char, 512> bytes;
    if (!appendPath(r.dir, name(r), bytes))
        return {};
    return QString::fromUtf8(bytes.constData(), bytes.size());
}

IndexStore::Resolved IndexStore::resolve(QByteArrayView path) const
{
    uint32_t best = kNoIndex;
    qsizetype bestLength = -1;
    for (auto it = m_roots.cbegin(); it != m_roots.cend(); ++it) {
        const QByteArray& root = it.value();
        // Roots may be nested, so the longest match wins: with "/home" and "/home/a", the path
        // "/home/a/b" starts from the second.
        if (root.size() <= bestLength)
            continue;
        // The match must end at a component boundary, or root "/home/a" would claim "/home/ab".
        // Equality is tested first, so that at() is not reached with an index past the end.
        if (path == root || (path.startsWith(root) && (root.endsWith('/') || path.at(root.size()) == '/'))) {
            best = it.key();
            bestLength = root.size();
        }
    }
    if (best == kNoIndex)
        return {};
    Resolved out;
    out.folder = best;
    qsizetype at = bestLength;
    while (at < path.size()) {
        while (at < path.size() && path.at(at) == '/')
            ++at;
        if (at >= path.size())
            break;
        qsizetype end = at;
        while (end < path.size() && path.at(end) != '/')
            ++end;
        if (out.folder == kNoIndex)
            return {}; // a component below a file
        const uint32_t rec = findChild(out.folder, path.sliced(at, end - at));
        if (rec == kNoIndex)
            return {};
        out.record = rec;
        // For a file this is kNoIndex, so a further component fails above, and a path ending here
        // returns a record without a folder.
        out.folder = folderOfRecord(m_records[rec]);
        at = end;
    }
    return out;
}

bool IndexStore::isWithin(uint32_t folder, uint32_t ancestor) const
{
    // Starts with the folder itself, so a folder counts as within itself; kNoIndex gives false.
    for (uint32_t f = folder; f != kNoIndex; f = m_folders[f].parent)
        if (f == ancestor)
            return true;
    return false;
}

void IndexStore::compactNamesIfWorthwhile()
{
    // Worth a rewrite only with at least 8 MiB of dead names and no fewer dead bytes than live
    // ones: 10 MiB dead against 30 MiB live is left alone.
    if (m_deadNameBytes < (8u << 20) || m_deadNameBytes < m_liveNameBytes)
        return;
    Arena fresh;
    for (uint32_t id = 0; id < m_records.size(); ++id) {
        IndexRecord& r = m_records[id];
        if (!r.isLive())
            continue;
        // Reads through the old offset before replacing it, so the old arena has to last until the
        // loop ends. The hash table needs no update, as it depends on the name's bytes and not on
        // their place, but views from name() do not survive the swap.
        r.nameOffset = fresh.add(QByteArrayView(m_arena.at(r.nameOffset), r.nameLength));
    }
    m_arena = std::move(fresh);
    m_deadNameBytes = 0;
}

size_t IndexStore::memoryBytes() const
{
    // Counts what is allocated rather than what is in use: whole chunks, the full table and the
    // capacity of the free lists.
    size_t bytes = m_records.memoryBytes() + m_folders.memoryBytes() + m_arena.memoryBytes();
    bytes += m_table.size() * sizeof(uint32_t);
    bytes += (m_freeRecords.capacity() + m_freeFolders.capacity()) * sizeof(uint32_t);
    for (auto it = m_roots.cbegin(); it != m_roots.cend(); ++it)
        bytes += size_t(it.value().capacity()) + 64;
    return bytes;
}
