/*
 * Keeps what is learnt about indexed files beyond their records: last-used dates, where-froms,
 * pixel sizes and text. A word of bits per record tells what has been read and what was found; the
 * values lie in side tables and the text cache. Files are read without the index's lock: the word
 * is noted first, and its version must be unchanged when the findings are marked as known. Where
 * both locks are needed, the index's lock is taken before m_sideMutex. Known answers queries from
 * memory alone, while Reading may open files.
 */
#include "IndexAttributes.h"

#include "platform/contenttypes/ContentType.h"
#include "platform/xattr/ExtendedAttributes.h"

#include <QFile>
#include <QImageReader>

namespace {

// Side tables hold at most this many entries.
constexpr size_t kMaxSideEntries = 1 << 20;
// Where-froms (download origins) are kept for matching and display within
// fixed bounds, however many files carry them and however long they are:
//   - at most kMaxWhereFromsPerFile values a file (the origin URL, then the
//     referrer);
//   - each cut to at most kMaxWhereFromBytes bytes of UTF-8 (at a character
//     boundary): the scheme, host and start of the path, which is what the
//     library matches download sources against and shows;
//   - all of them together within Options::whereFromsBudget bytes (16 MiB
//     unless set), counting kWhereFromsEntryCost bytes of bookkeeping a file.
// A value that was cut is still matched in full: a predicate that tests it
// reads the file's attributes again. A file past the budget keeps nothing; its
// where-froms are read from the file whenever a predicate tests them.
constexpr int kMaxWhereFromsPerFile = 2;
constexpr qsizetype kMaxWhereFromBytes = 1024;
constexpr qint64 kWhereFromsEntryCost = 96;
// Vector images are parsed whole to learn their size; larger ones are skipped.
constexpr qint64 kMaxVectorImageBytes = 8 << 20;

// `text` cut to at most `max` bytes without splitting a UTF-8 sequence.
QByteArray cutUtf8(const QByteArray& text, qsizetype max)
{
    // Continuation bytes have the form 10xxxxxx, so the cut moves back to the start of a
    // character. With max 1024 and a three-byte character at 1023 to 1025, byte 1024 is a
    // continuation, and 1023 bytes are kept.
    if (text.size() <= max)
        return text;
    qsizetype end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.left(end);
}

// Looked up once by the constructor, so that readAhead compares plain indices; -1 when the type is
// not known.
int svgTypeIndex()
{
    const std::optional<ContentType> svg = ContentType::fromIdentifier(u"public.svg-image");
    return svg ? svg->index() : -1;
}

} // namespace

IndexAttributes::IndexAttributes(IndexCore& core, qint64 whereFromsBudget)
    : m_core(core), m_whereFromsBudget(whereFromsBudget), m_svgType(svgTypeIndex())
{}

// Splits the kept text at its NUL separators. The empty text is handled first, because splitting
// it would give one empty value instead of none.
QStringList IndexAttributes::KeptWhereFroms::values() const
{
    QStringList out;
    if (text.isEmpty())
        return out;
    for (const QByteArray& v : text.split('\0'))
        out << QString::fromUtf8(v);
    return out;
}

// ---- Per record ------------------------------------------------------------------

void IndexAttributes::grow()
{
    // The words are indexed by record id, so there must be one for every record slot before bits
    // of a new record are read or set.
    if (m_lazyState.size() < m_core.store.recordSlots())
        m_lazyState.resize(m_core.store.recordSlots());
}

// Drops all that was known and moves the version on, so that a read begun before this cannot mark
// its findings as current. Bits set between the load and the store are overwritten, which is
// right: they belong to the old version.
void IndexAttributes::reset(uint32_t id)
{
    std::atomic<LazyWord>& s = m_lazyState[id];
    const LazyWord v = s.load(std::memory_order_relaxed);
    s.store(LazyWord((v & kLazyVersion) + 0x100), std::memory_order_release);
}

// Adds bits to those already there, provided the record still has the version seen when the
// reading began. Only the version part is compared, so bits that another reader added meanwhile do
// not get in the way.
bool IndexAttributes::setBits(uint32_t id, LazyWord versionSeen, LazyWord bits)
{
    std::atomic<LazyWord>& s = m_lazyState[id];
    LazyWord cur = s.load(std::memory_order_acquire);
    while ((cur & kLazyVersion) == (versionSeen & kLazyVersion)) {
        // On failure cur holds the present word, and the loop checks its version again before the
        // next try.
        if (s.compare_exchange_weak(cur, LazyWord(cur | bits), std::memory_order_acq_rel))
            return true;
    }
    return false; // the record changed meanwhile: what was read is stale
}

// Clears everything held for removed records, so that a later record with the same id does not
// inherit it.
void IndexAttributes::forget(const IndexRemoval& removal)
{
    if (removal.recordIds.empty())
        return;
    for (uint32_t id : removal.recordIds) {
        m_lastUsed.remove(id);
        if (id < m_lazyState.size())
            reset(id);
    }
    {
        std::lock_guard l(m_sideMutex);
        for (uint32_t id : removal.recordIds) {
            if (auto it = m_whereFromsTable.find(id); it != m_whereFromsTable.end()) {
                // The same sum that keepWhereFroms added for this entry; were they to differ, the
                // budget would drift with every removal.
                m_whereFromsBytes -= qint64(it->second.text.capacity()) + kWhereFromsEntryCost;
                m_whereFromsTable.erase(it);
            }
            m_pixelTable.erase(id);
        }
    }
    m_texts.drop(removal.records);
}

// An estimate: the hash and pixel tables are counted at a fixed size per entry, while
// m_whereFromsBytes already includes its bookkeeping.
size_t IndexAttributes::memoryBytes() const
{
    size_t bytes = m_lazyState.memoryBytes();
    bytes += size_t(m_lastUsed.capacity()) * 24 + size_t(m_recentlyUsed.capacity()) * 48;
    {
        std::lock_guard side(m_sideMutex);
        bytes += size_t(m_whereFromsBytes) + m_pixelTable.size() * 40;
    }
    return bytes + m_texts.memoryBytes();
}

// Takes the index's lock itself, so it is called with that lock released. A file that is gone
// gives an empty path.
QByteArray IndexAttributes::encodedPath(quint64 ref) const
{
    std::shared_lock l(m_core.lock);
    if (!m_core.store.recordFor(ref))
        return {};
    return m_core.store.recordPath(IndexStore::refId(ref));
}

// ---- Last-used dates ----------------------------------------------------------------

void IndexAttributes::setRecentlyUsed(QHash<QByteArray, qint64> list)
{
    // Replaces only the list by path. The dates by record follow in resolveRecentlyUsed, and for
    // records added later in noteLastUsed.
    std::unique_lock l(m_core.lock);
    m_recentlyUsed = std::move(list);
}

// Maps the listed paths to records and reports just the differences. With old dates {5: 100, 7:
// 200} and new ones {5: 100, 9: 300}, record 7 loses its flag, 9 gains one, both are noted, and 5
// is not mentioned.
void IndexAttributes::resolveRecentlyUsed(std::vector<quint64>& records, std::vector<uint32_t>& folders)
{
    std::unique_lock l(m_core.lock);
    IndexStore& store = m_core.store;
    QHash<uint32_t, qint64> fresh;
    for (auto it = m_recentlyUsed.cbegin(); it != m_recentlyUsed.cend(); ++it) {
        const IndexStore::Resolved r = store.resolve(it.key());
        if (r.record != kNoIndex)
            fresh.insert(r.record, it.value());
    }
    // The two lists grow in step, so a folder appears once for each of its changed records.
    auto note = [&](uint32_t id) {
        const IndexRecord& r = store.record(id);
        records.push_back(IndexStore::ref(id, r.generation));
        folders.push_back(r.dir);
    };
    for (auto it = m_lastUsed.cbegin(); it != m_lastUsed.cend(); ++it) {
        // A record that is no longer live needs no flag cleared and no notice; its date goes when
        // the table is replaced below.
        if (!fresh.contains(it.key()) && store.record(it.key()).isLive()) {
            store.record(it.key()).flags &= quint8(~IndexRecord::hasLastUsed);
            note(it.key());
        }
    }
    for (auto it = fresh.cbegin(); it != fresh.cend(); ++it) {
        auto old = m_lastUsed.constFind(it.key());
        if (old == m_lastUsed.constEnd() || *old != it.value()) {
            store.record(it.key()).flags |= IndexRecord::hasLastUsed;
            note(it.key());
        }
    }
    m_lastUsed = std::move(fresh);
    if (!records.empty())
        m_core.noteChange();
}

// Gives new records their date from the list set earlier. It changes records and m_lastUsed
// without locking, so the caller must hold the index's lock exclusively.
void IndexAttributes::noteLastUsed(const std::vector<uint32_t>& added)
{
    if (m_recentlyUsed.isEmpty())
        return;
    IndexStore& store = m_core.store;
    for (uint32_t id : added) {
        IndexRecord& r = store.record(id);
        if (!r.isLive())
            continue;
        auto it = m_recentlyUsed.constFind(store.recordPath(id));
        if (it != m_recentlyUsed.constEnd()) {
            m_lastUsed.insert(id, *it);
            r.flags |= IndexRecord::hasLastUsed;
        }
    }
}

// ---- Where-froms ---------------------------------------------------------------------

QStringList IndexAttributes::whereFroms(const MetadataRecordSnapshot& s)
{
    const uint32_t id = IndexStore::refId(s.ref);
    LazyWord seen = 0;
    {
        std::shared_lock l(m_core.lock);
        if (!m_core.store.recordFor(s.ref))
            return {};
        // Noted before the file is read: if the record changes during the reading, setBits sees
        // another version and leaves the new record's bits alone.
        seen = bits(id);
        if (seen & whereFromsKnown) {
            if (!(seen & hasWhereFroms))
                return {};
            std::lock_guard side(m_sideMutex);
            auto it = m_whereFromsTable.find(id);
            // A value that was cut is not returned here, since the caller is promised the full
            // ones; it falls through to the file.
            if (it != m_whereFromsTable.end() && !it->second.cut)
                return it->second.values();
        }
    }
    // Not read yet, not kept, or kept cut short: the file's own, in full.
    const QStringList values = ExtendedAttributes::whereFromsEncoded(encodedPath(s.ref));
    std::shared_lock l(m_core.lock);
    // The record went away during the reading: the caller still gets the values, but nothing is
    // kept under an id that may be used again.
    if (!m_core.store.recordFor(s.ref))
        return values;
    setBits(id, seen, keepWhereFroms(id, values));
    return values;
}

// Stores a bounded copy and returns the bits for the caller to set. Empty values are skipped
// without being counted: of "", A, B and C, A and B are kept, and C marks the entry as cut.
LazyWord IndexAttributes::keepWhereFroms(uint32_t id, const QStringList& values)
{
    KeptWhereFroms kept;
    int count = 0;
    for (const QString& v : values) {
        if (count == kMaxWhereFromsPerFile) {
            kept.cut = true;
            break;
        }
        QByteArray utf8 = v.toUtf8();
        // NUL bytes separate the values: one inside a value (no URL holds one) ends it.
        if (const qsizetype nul = utf8.indexOf('\0'); nul >= 0) {
            utf8.truncate(nul);
            kept.cut = true;
        }
        if (utf8.size() > kMaxWhereFromBytes) {
            utf8 = cutUtf8(utf8, kMaxWhereFromBytes);
            kept.cut = true;
        }
        if (utf8.isEmpty())
            continue;
        if (!kept.text.isEmpty())
            kept.text += '\0';
        kept.text += utf8;
        ++count;
    }
    // The budget is charged by capacity, so spare room is given back before the cost is taken.
    kept.text.squeeze();
    const auto cost = [](const KeptWhereFroms& k) { return qint64(k.text.capacity()) + kWhereFromsEntryCost; };
    std::lock_guard side(m_sideMutex);
    // What was kept of the file before goes first, whatever comes now.
    if (auto it = m_whereFromsTable.find(id); it != m_whereFromsTable.end()) {
        m_whereFromsBytes -= cost(it->second);
        m_whereFromsTable.erase(it);
    }
    if (values.isEmpty())
        return whereFromsKnown;
    // An entry that would pass the budget is not stored, and nothing else is evicted for it. The
    // cost is added before the move, which empties kept.
    if (m_whereFromsBytes + cost(kept) <= m_whereFromsBudget && m_whereFromsTable.size() < kMaxSideEntries) {
        m_whereFromsBytes += cost(kept);
        m_whereFromsTable.emplace(id, std::move(kept));
    }
    // Known to have some, kept or not (a predicate reads what is not kept).
    return LazyWord(whereFromsKnown | hasWhereFroms);
}

// ---- Text ----------------------------------------------------------------------------

bool IndexAttributes::keepText(quint64 ref, qint64 modified, qint64 size, LazyWord seen,
                               const std::optional<QString>& text)
{
    // Records the outcome, even when there is no text, so that such a file is not opened again
    // until it changes. Returns whether the record was still the one that was read.
    bool kept = false;
    {
        std::shared_lock l(m_core.lock);
        if (!m_core.store.recordFor(ref))
            return false;
        kept = setBits(IndexStore::refId(ref), seen, LazyWord(textKnown | (text ? hasText : 0)));
    }
    // Only texts take room in the cache: a file without one is told by its bits.
    if (text)
        m_texts.keep(ref, modified, size, *text);
    return kept;
}

// Collects all that readText needs while the caller holds the index's lock, so that the file
// itself can be read without it.
IndexAttributes::TextToRead IndexAttributes::textToRead(uint32_t id, const IndexRecord& r) const
{
    return TextToRead{IndexStore::ref(id, r.generation), r.modified, r.size, bits(id), m_core.store.recordPath(id)};
}

// The text is returned even when the record has changed meanwhile; unchanged tells the caller
// whether it still describes the record.
std::optional<QString> IndexAttributes::readText(const TextToRead& t, bool& unchanged)
{
    std::optional<QString> text = IndexTextCache::read(t.path);
    unchanged = keepText(t.ref, t.modified, t.size, t.seen, text);
    return text;
}

std::optional<QString> IndexAttributes::textContent(const MetadataRecordSnapshot& s)
{
    if (!m_core.types.isText(s.type) || s.isFolder)
        return std::nullopt;
    LazyWord seen = 0;
    {
        std::shared_lock l(m_core.lock);
        if (!m_core.store.recordFor(s.ref))
            return std::nullopt;
        seen = bits(IndexStore::refId(s.ref));
    }
    // Read before and found without text: the answer is known without opening the file.
    if ((seen & textKnown) && !(seen & hasText))
        return std::nullopt;
    // The date and size are passed along with the ref, so that a text is asked for as it belongs
    // to this state of the file.
    if (std::optional<QString> cached = m_texts.use(s.ref, s.modified, s.size))
        return cached;
    std::optional<QString> text = IndexTextCache::read(encodedPath(s.ref));
    keepText(s.ref, s.modified, s.size, seen, text);
    return text;
}

// ---- The background reader's step ----------------------------------------------------

bool IndexAttributes::readAhead(quint64 ref, uint32_t& folder)
{
    // Works in three steps: see under the lock what is missing, read the file without the lock,
    // then take it again to store the findings. True means a where-from or a pixel size was found
    // that queries should hear of; text alone gives false.
    QByteArray path;
    LazyWord seen = 0;
    bool wantOrigins = false, wantPixels = false, wantText = false;
    qint64 modified = 0, fileSize = 0;
    {
        std::shared_lock l(m_core.lock);
        const IndexRecord* r = m_core.store.recordFor(ref);
        if (!r || r->isFolder())
            return false;
        seen = bits(IndexStore::refId(ref));
        wantOrigins = !(seen & whereFromsKnown);
        wantPixels = !(seen & pixelKnown) && r->type != kNoType && m_core.types.isImage(r->type)
            && !(int(r->type) == m_svgType && r->size > kMaxVectorImageBytes);
        // Text is read ahead too, so that a search over it finds it known.
        wantText = !(seen & textKnown) && r->type != kNoType && m_core.types.isText(r->type);
        if (!wantOrigins && !wantPixels && !wantText)
            return false;
        path = m_core.store.recordPath(IndexStore::refId(ref));
        modified = r->modified;
        fileSize = r->size;
    }
    // Setting the text bits leaves the version alone, so seen remains valid for the second setBits
    // below.
    if (wantText)
        keepText(ref, modified, fileSize, seen, IndexTextCache::read(path));
    if (!wantOrigins && !wantPixels)
        return false;
    QStringList origins;
    if (wantOrigins)
        origins = ExtendedAttributes::whereFromsEncoded(path);
    QSize size;
    // Asks for the size alone, without decoding the picture. A file that cannot be read gives an
    // invalid size.
    if (wantPixels)
        size = QImageReader(QFile::decodeName(path)).size();
    const bool hasSize = size.isValid() && size.width() > 0 && size.height() > 0;

    std::shared_lock l(m_core.lock);
    // Looked up again, because the lock was released and the earlier pointer may no longer hold.
    const IndexRecord* r = m_core.store.recordFor(ref);
    if (!r)
        return false;
    const uint32_t id = IndexStore::refId(ref);
    LazyWord learnt = 0;
    if (wantOrigins)
        learnt |= keepWhereFroms(id, origins);
    {
        std::lock_guard side(m_sideMutex);
        // Without a size no room is needed, so the fact is noted even when the table is full. With
        // a size and a full table nothing is marked, and the size stays unknown.
        if (wantPixels && (!hasSize || m_pixelTable.size() < kMaxSideEntries)) {
            if (hasSize)
                m_pixelTable[id] = {size.width(), size.height()};
            learnt |= LazyWord(pixelKnown | (hasSize ? hasPixel : 0));
        }
    }
    // Learning that a file has no origins sets a bit but is no news to queries, so it returns
    // false; folder is set only along with true.
    if (learnt && setBits(id, seen, learnt) && (learnt & (hasWhereFroms | hasPixel))) {
        folder = r->dir;
        return true;
    }
    return false;
}

// ---- Reading what is known -------------------------------------------------------------

void IndexAttributes::fillKnown(uint32_t id, const IndexRecord& r, MetadataRecordSnapshot& s) const
{
    // Fills a snapshot from memory, without file access. It reads the record and m_lastUsed, so
    // the caller holds the index's lock.
    if (r.flags & IndexRecord::hasLastUsed)
        s.lastUsed = m_lastUsed.value(id);
    const LazyWord lazy = bits(id);
    // An empty list says the file has no where-froms; the field left unset says they are not read
    // or not kept.
    if ((lazy & whereFromsKnown) && !(lazy & hasWhereFroms))
        s.whereFroms = QStringList();
    if (lazy & (hasWhereFroms | hasPixel)) {
        std::lock_guard side(m_sideMutex);
        if (lazy & hasWhereFroms) {
            auto it = m_whereFromsTable.find(id);
            if (it != m_whereFromsTable.end())
                s.whereFroms = it->second.values(); // as kept: perhaps cut short
        }
        if (lazy & hasPixel) {
            auto it = m_pixelTable.find(id);
            if (it != m_pixelTable.end())
                s.pixelSize = it->second;
        }
    }
}

LazyAttributes::State IndexAttributes::Known::lastUsedDate(qint64& ms)
{
    if (!(m_r.flags & IndexRecord::hasLastUsed))
        return State::absent;
    ms = m_a.m_lastUsed.value(m_id);
    return State::present;
}

// Answers unknown rather than touching the file, so it can run while the index's lock is held.
LazyAttributes::State IndexAttributes::Known::whereFroms(QStringList& values)
{
    const LazyWord v = m_a.bits(m_id);
    if (!(v & whereFromsKnown))
        return State::unknown;
    if (!(v & hasWhereFroms))
        return State::absent;
    std::lock_guard l(m_a.m_sideMutex);
    auto it = m_a.m_whereFromsTable.find(m_id);
    // Not kept, or kept cut short: only the file's own attributes can tell.
    if (it == m_a.m_whereFromsTable.end() || it->second.cut)
        return State::unknown;
    values = it->second.values();
    return State::present;
}

LazyAttributes::State IndexAttributes::Known::textContent(QString& text)
{
    if (m_r.type == kNoType || !m_a.m_core.types.isText(m_r.type))
        return State::absent;
    const LazyWord v = m_a.bits(m_id);
    if ((v & textKnown) && !(v & hasText))
        return State::absent; // read before: no text
    // The bits may say there is text that the cache does not hold; that too is unknown, and the
    // file has to be read.
    std::optional<QString> cached = m_a.m_texts.peek(IndexStore::ref(m_id, m_r.generation), m_r.modified, m_r.size);
    if (!cached)
        return State::unknown;
    text = std::move(*cached);
    return State::present;
}

// Never answers unknown: a size that has not been read counts as absent, and the comparison fails
// until readAhead stores one.
LazyAttributes::State IndexAttributes::Known::pixelSize(int& w, int& h)
{
    const LazyWord v = m_a.bits(m_id);
    if (!(v & hasPixel))
        return State::absent;
    std::lock_guard l(m_a.m_sideMutex);
    auto it = m_a.m_pixelTable.find(m_id);
    if (it == m_a.m_pixelTable.end())
        return State::absent;
    w = it->second.first;
    h = it->second.second;
    return State::present;
}

// Reading takes last-used dates and pixel sizes from the snapshot, as they were when it was
// filled.
LazyAttributes::State IndexAttributes::Reading::lastUsedDate(qint64& ms)
{
    if (!m_s.lastUsed)
        return State::absent;
    ms = *m_s.lastUsed;
    return State::present;
}

// May read the file and takes the index's lock on the way, so it must be called without that lock.
// The values come in full, which settles what Known left open for a cut entry.
LazyAttributes::State IndexAttributes::Reading::whereFroms(QStringList& values)
{
    values = m_a.whereFroms(m_s);
    return values.isEmpty() ? State::absent : State::present;
}

LazyAttributes::State IndexAttributes::Reading::textContent(QString& text)
{
    // Uses the cache where it can and the file otherwise, so the answer is final: a file without
    // readable text is absent, not unknown.
    const std::optional<QString> t = m_a.textContent(m_s);
    if (!t)
        return State::absent;
    text = *t;
    return State::present;
}

LazyAttributes::State IndexAttributes::Reading::pixelSize(int& w, int& h)
{
    if (!m_s.pixelSize)
        return State::absent;
    w = m_s.pixelSize->first;
    h = m_s.pixelSize->second;
    return State::present;
}
