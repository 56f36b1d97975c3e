#include "IndexNameSearch.h"

#include "IndexTextCache.h"

#include "IndexScopeMap.h"
#include "LikePattern.h"
#include "MetadataAttribute.h"
#include "MetadataIndexPrivate.h"
#include "MetadataQuery.h"
#include "platform/concurrency/BackgroundWork.h"

#include <QChar>
#include <QVarLengthArray>

#include <algorithm>
#include <atomic>
#include <unordered_map>

#include <sys/stat.h>

namespace {

// One word of the search: the folded text between the stars, as the name
// test's pattern has it, and the text test's own pattern.
struct Word {
    QString literal;
    QByteArray ascii; // the literal, when it is ASCII
    bool isAscii = false;
    LikePattern name; // for the names the quick folding leaves to the pattern
    LikePattern text;
};

struct Plan {
    std::vector<Word> words;
    int options = 0;
};

// Words are told apart by a bit each.
constexpr size_t kMaxWords = 64;

bool isLikeOf(const MetadataPredicate& p, MetadataAttribute attribute)
{
    return p.kind() == MetadataPredicate::Kind::comparison && p.op() == MetadataPredicate::Operator::like
        && p.value().metaType().id() == QMetaType::QString
        && MetadataAttributes::fromName(p.attribute()) == std::optional<MetadataAttribute>(attribute);
}

// The words of a predicate of the shape the search answers.
std::optional<Plan> planOf(const MetadataPredicate& predicate)
{
    const QList<MetadataPredicate> pairs = predicate.kind() == MetadataPredicate::Kind::andCompound
        ? predicate.subpredicates()
        : QList<MetadataPredicate>{predicate};
    if (pairs.isEmpty() || size_t(pairs.size()) > kMaxWords)
        return std::nullopt;
    Plan plan;
    plan.options =
        pairs.first().kind() == MetadataPredicate::Kind::orCompound && !pairs.first().subpredicates().isEmpty()
        ? pairs.first().subpredicates().first().options()
        : 0;
    for (const MetadataPredicate& pair : pairs) {
        if (pair.kind() != MetadataPredicate::Kind::orCompound || pair.subpredicates().size() != 2)
            return std::nullopt;
        const MetadataPredicate& name = pair.subpredicates().at(0);
        const MetadataPredicate& text = pair.subpredicates().at(1);
        if (!isLikeOf(name, MetadataAttribute::fsName) || !isLikeOf(text, MetadataAttribute::textContent)
            || name.value() != text.value() || name.options() != plan.options || text.options() != plan.options)
            return std::nullopt;
        // Only "*literal*": the pattern's containment shape (LikePattern).
        const QString folded = LikePattern::fold(name.value().toString(), plan.options);
        if (folded.size() < 2 || !folded.startsWith(u'*') || !folded.endsWith(u'*'))
            return std::nullopt;
        Word word;
        word.literal = folded.mid(1, folded.size() - 2);
        if (word.literal.contains(u'*') || word.literal.contains(u'?') || folded.contains(u'?'))
            return std::nullopt;
        word.isAscii =
            std::all_of(word.literal.cbegin(), word.literal.cend(), [](QChar c) { return c.unicode() < 0x80; });
        if (word.isAscii)
            word.ascii = word.literal.toLatin1();
        word.name = LikePattern(name.value().toString(), plan.options, true);
        word.text = LikePattern(text.value().toString(), plan.options, true);
        plan.words.push_back(std::move(word));
    }
    return plan;
}

inline char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// Names folded as LikePattern::fold folds them, one code point at a time,
// each code point's folding worked out once per search. Folding a name is
// folding its code points one by one, except where the decomposition would
// reorder combining characters that the folding keeps: a name with a code
// point that decomposes to such a character is left to the pattern itself.
class NameFolder {
public:
    explicit NameFolder(int options) : m_options(options) {}

    // The folded name in `out`; false when the name is left to the pattern
    // (not valid UTF-8, a byte-order mark, a code point as above).
    bool fold(QByteArrayView name, QVarLengthArray<char16_t, 256>& out)
    {
        out.clear();
        const bool lower = m_options & MetadataPredicate::caseInsensitive;
        const auto* s = reinterpret_cast<const unsigned char*>(name.data());
        const qsizetype n = name.size();
        if (n >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF)
            return false;
        for (qsizetype i = 0; i < n;) {
            const unsigned char b = s[i];
            if (b < 0x80) {
                out.append(char16_t(lower ? lowerAscii(char(b)) : char(b)));
                ++i;
                continue;
            }
            char32_t c = 0;
            int more = 0;
            char32_t least = 0;
            if ((b & 0xE0) == 0xC0)
                c = b & 0x1F, more = 1, least = 0x80;
            else if ((b & 0xF0) == 0xE0)
                c = b & 0x0F, more = 2, least = 0x800;
            else if ((b & 0xF8) == 0xF0)
                c = b & 0x07, more = 3, least = 0x10000;
            else
                return false;
            if (i + more >= n)
                return false;
            for (int k = 1; k <= more; ++k) {
                const unsigned char t = s[i + k];
                if ((t & 0xC0) != 0x80)
                    return false;
                c = (c << 6) | (t & 0x3F);
            }
            if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
                return false;
            i += more + 1;
            const Folded& f = folded(c);
            if (!f.safe)
                return false;
            out.append(reinterpret_cast<const char16_t*>(f.text.constData()), f.text.size());
        }
        return true;
    }

private:
    struct Folded {
        QString text;
        bool safe = true;
    };
    const Folded& folded(char32_t c)
    {
        auto it = m_memo.find(c);
        if (it != m_memo.end())
            return it->second;
        Folded f;
        const QString one = QString::fromUcs4(&c, 1);
        f.text = LikePattern::fold(one, m_options);
        if (m_options & MetadataPredicate::diacriticInsensitive) {
            // The folding drops the combining marks it meets in UTF-16 units;
            // a combining character it keeps could move across a neighbour's.
            const QString decomposed = one.normalized(QString::NormalizationForm_D);
            for (qsizetype k = 0; k < decomposed.size(); ++k) {
                const QChar u = decomposed.at(k);
                if (u.isSurrogate()) {
                    if (u.isHighSurrogate() && k + 1 < decomposed.size()
                        && QChar::combiningClass(QChar::surrogateToUcs4(u, decomposed.at(k + 1))) != 0)
                        f.safe = false;
                    continue;
                }
                const QChar::Category cat = u.category();
                const bool dropped = cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining
                    || cat == QChar::Mark_Enclosing;
                if (u.combiningClass() != 0 && !dropped)
                    f.safe = false;
            }
        }
        return m_memo.emplace(c, std::move(f)).first->second;
    }

    const int m_options;
    std::unordered_map<char32_t, Folded> m_memo;
};

// The words a name lacks, a bit each.
class NameTest {
public:
    explicit NameTest(const Plan& plan) : m_plan(plan), m_folder(plan.options) {}

    quint64 missing(QByteArrayView name)
    {
        quint64 missing = 0;
        if (isAscii(name)) {
            const bool lower = m_plan.options & MetadataPredicate::caseInsensitive;
            for (size_t w = 0; w < m_plan.words.size(); ++w) {
                const Word& word = m_plan.words[w];
                // A folded ASCII name holds no other character.
                if (!word.isAscii
                    || !(lower ? containsAscii<true>(name, word.ascii) : containsAscii<false>(name, word.ascii)))
                    missing |= quint64(1) << w;
            }
            return missing;
        }
        if (m_folder.fold(name, m_folded)) {
            const QStringView folded(m_folded.constData(), m_folded.size());
            for (size_t w = 0; w < m_plan.words.size(); ++w)
                if (!folded.contains(m_plan.words[w].literal))
                    missing |= quint64(1) << w;
            return missing;
        }
        for (size_t w = 0; w < m_plan.words.size(); ++w)
            if (!m_plan.words[w].name.matchesUtf8(name))
                missing |= quint64(1) << w;
        return missing;
    }

private:
    static bool isAscii(QByteArrayView s)
    {
        unsigned char any = 0;
        for (char c : s)
            any |= static_cast<unsigned char>(c);
        return any < 0x80;
    }
    // Whether the ASCII name, folded, holds the folded ASCII literal.
    template <bool Lower>
    static bool containsAscii(QByteArrayView name, const QByteArray& literal)
    {
        const qsizetype n = name.size(), m = literal.size();
        if (m == 0)
            return true;
        const char* h = name.data();
        const char* l = literal.constData();
        for (qsizetype i = 0; i + m <= n; ++i) {
            if ((Lower ? lowerAscii(h[i]) : h[i]) != l[0])
                continue;
            qsizetype k = 1;
            while (k < m && (Lower ? lowerAscii(h[i + k]) : h[i + k]) == l[k])
                ++k;
            if (k == m)
                return true;
        }
        return false;
    }

    const Plan& m_plan;
    NameFolder m_folder;
    QVarLengthArray<char16_t, 256> m_folded;
};

bool textHolds(const Plan& plan, quint64 missing, const QString& text)
{
    for (size_t w = 0; w < plan.words.size(); ++w)
        if ((missing >> w & 1) && !plan.words[w].text.matches(text))
            return false;
    return true;
}

struct Match {
    qint64 modified;
    quint64 ref;
};

// The query's order: newest content change first, then by reference.
bool before(const Match& a, const Match& b)
{
    if (a.modified != b.modified)
        return a.modified > b.modified;
    return a.ref < b.ref;
}

// What one piece of the records gave: the files whose names hold every
// word, and the plain-text files whose names lack some (their ids; made
// room for at once, since a piece may hold thousands).
struct Piece {
    std::vector<Match> found;
    std::vector<uint32_t> texts;
};

// Records go through the name test in pieces of this many, side by side.
constexpr qsizetype kPieceRecords = 1 << 15;

// One piece of the records, [begin, end), under the index's lock. A folder
// under the scopes that was never listed sets `unlisted`.
void scan(const IndexStore& store, const IndexTypeFacts& types, const QList<QByteArray>& scopes, const Plan& plan,
          uint32_t begin, uint32_t end, Piece& piece, std::atomic<bool>& unlisted)
{
    ScopeMap inScope(store, scopes);
    NameTest names(plan);
    piece.texts.reserve(end - begin);
    // A folder's records mostly come one after another.
    uint32_t lastDir = kNoIndex;
    bool lastInScope = false;
    for (uint32_t id = begin; id < end; ++id) {
        const IndexRecord& r = store.record(id);
        if (!r.isLive())
            continue;
        if (r.dir != lastDir) {
            lastDir = r.dir;
            lastInScope = inScope.contains(r.dir);
        }
        if (!lastInScope)
            continue;
        if (r.isFolder() && !(store.folder(store.folderOfRecord(r)).flags & IndexFolder::listed)) {
            unlisted.store(true, std::memory_order_relaxed);
            return;
        }
        const quint64 missing = names.missing(store.name(r));
        if (missing == 0)
            piece.found.push_back(Match{r.modified, IndexStore::ref(id, r.generation)});
        // Only plain-text files have a text to hold the words (IndexAttributes::Known).
        else if (r.type != kNoType && types.isText(r.type))
            piece.texts.push_back(id);
    }
}

// A plain-text file that could make the answer, whose text the index did
// not hold: read by the search itself.
struct Unread {
    Match match;
    quint64 missing; // the words its name lacks
    IndexAttributes::TextToRead text;
};

// Files are read in pieces of this many, side by side.
constexpr qsizetype kPieceReads = 16;

// Reads the texts the index did not hold (without its lock), keeping them for
// the index as its background reader does, and adds the files whose text
// holds the words their names lack to `found`. False once `stop` is
// requested, or when a file's record changed or went meanwhile: what was
// read may not be the text of the record the answer would list.
bool readTexts(IndexAttributes& attributes, const Plan& plan, const std::vector<Unread>& unread,
               std::vector<Match>& found, const std::stop_token& stop)
{
    std::vector<char> holds(unread.size(), 0);
    std::atomic<bool> failed{false};
    Background::forEachPiece(Background::Pool::disk, qsizetype(unread.size()), kPieceReads,
                             [&](qsizetype, qsizetype begin, qsizetype end) {
                                 for (qsizetype i = begin; i < end; ++i) {
                                     if (failed.load(std::memory_order_relaxed) || stop.stop_requested()) {
                                         failed.store(true, std::memory_order_relaxed);
                                         return;
                                     }
                                     const Unread& u = unread[size_t(i)];
                                     bool unchanged = false;
                                     const std::optional<QString> text = attributes.readText(u.text, unchanged);
                                     if (!unchanged)
                                         failed.store(true, std::memory_order_relaxed);
                                     else if (text && textHolds(plan, u.missing, *text))
                                         holds[size_t(i)] = 1;
                                 }
                             });
    if (failed.load())
        return false;
    for (size_t i = 0; i < unread.size(); ++i)
        if (holds[i])
            found.push_back(unread[i].match);
    return true;
}

} // namespace

bool IndexNameSearch::answers(const MetadataPredicate& predicate) { return planOf(predicate).has_value(); }

std::optional<std::vector<MetadataItem>>
IndexNameSearch::run(const MetadataPredicate& predicate, const QStringList& scopes, int limit, std::stop_token stop)
{
    return run(MetadataIndex::shared(), predicate, scopes, limit, std::move(stop));
}

std::optional<std::vector<MetadataItem>> IndexNameSearch::run(MetadataIndex& index, const MetadataPredicate& predicate,
                                                              const QStringList& scopes, int limit,
                                                              std::stop_token stop)
{
    const std::optional<Plan> plan = planOf(predicate);
    if (!plan)
        return std::nullopt;
    const QList<QByteArray> encoded = MetadataQuery::encodedScopes(scopes);
    if (limit <= 0 || encoded.isEmpty())
        return std::vector<MetadataItem>{};
    const size_t cap = size_t(limit);
    // Which scopes are on the disk now: one the index found missing (and does
    // not watch) but that has been made since is left to the query, which
    // asks for it to be listed again. Looked at before the lock is taken.
    std::vector<bool> onDisk;
    onDisk.reserve(size_t(encoded.size()));
    for (const QByteArray& scope : encoded) {
        struct stat st;
        onDisk.push_back(::stat(scope.constData(), &st) == 0);
    }

    IndexQueries& queries = index.d_func()->queries();
    IndexCore& core = queries.core();
    IndexAttributes& attributes = queries.attributes();
    std::vector<Match> found;
    std::vector<Unread> unread;
    {
        std::shared_lock l(core.lock);
        const IndexStore& store = core.store;
        // Scopes the crawl has not listed yet, or found missing and made
        // since: the query answers. One still missing holds nothing.
        for (qsizetype i = 0; i < encoded.size(); ++i) {
            const IndexStore::Resolved r = store.resolve(encoded[i]);
            if (r.folder == kNoIndex)
                return std::nullopt;
            const auto flags = store.folder(r.folder).flags;
            if (!(flags & IndexFolder::listed) || ((flags & IndexFolder::missing) && onDisk[size_t(i)]))
                return std::nullopt;
        }
        // The records in pieces side by side, while this thread holds the lock
        // for them all.
        const uint32_t recordCount = store.recordSlots();
        std::vector<Piece> pieces(size_t((qsizetype(recordCount) + kPieceRecords - 1) / kPieceRecords));
        std::atomic<bool> unlisted{false};
        Background::forEachPiece(Background::Pool::compute, recordCount, kPieceRecords,
                                 [&](qsizetype index, qsizetype begin, qsizetype end) {
                                     scan(store, core.types, encoded, *plan, uint32_t(begin), uint32_t(end),
                                          pieces[size_t(index)], unlisted);
                                 });
        if (unlisted.load())
            return std::nullopt;
        for (const Piece& piece : pieces)
            found.insert(found.end(), piece.found.begin(), piece.found.end());
        // Only files that come before the last of the first `limit` found by
        // name can still make the answer.
        std::optional<Match> last;
        if (found.size() >= cap) {
            std::nth_element(found.begin(), found.begin() + qsizetype(cap - 1), found.end(), before);
            found.resize(cap);
            last = *std::max_element(found.begin(), found.end(), before);
        }
        std::vector<Match> fromTexts;
        qint64 unreadBytes = 0;
        NameTest names(*plan);
        for (const Piece& piece : pieces) {
            for (const uint32_t id : piece.texts) {
                const IndexRecord& r = store.record(id);
                const Match match{r.modified, IndexStore::ref(id, r.generation)};
                if (last && !before(match, *last))
                    continue;
                IndexAttributes::Known known(attributes, id, r);
                QString text;
                switch (known.textContent(text)) {
                case LazyAttributes::State::present:
                    if (textHolds(*plan, names.missing(store.name(r)), text))
                        fromTexts.push_back(match);
                    break;
                case LazyAttributes::State::unknown:
                    // Only the file can tell: read below, a bounded few.
                    unreadBytes += std::min<qint64>(r.size, IndexTextCache::kMaxBytes);
                    if (unread.size() == size_t(kMaxTextReads) || unreadBytes > kMaxTextReadBytes)
                        return std::nullopt;
                    unread.push_back(Unread{match, names.missing(store.name(r)), attributes.textToRead(id, r)});
                    break;
                case LazyAttributes::State::absent: break;
                }
            }
        }
        found.insert(found.end(), fromTexts.begin(), fromTexts.end());
    }
    if (stop.stop_requested())
        return std::nullopt;
    if (!unread.empty() && !readTexts(attributes, *plan, unread, found, stop))
        return std::nullopt;

    const size_t n = std::min(cap, found.size());
    std::partial_sort(found.begin(), found.begin() + qsizetype(n), found.end(), before);
    std::vector<quint64> refs(n);
    for (size_t i = 0; i < n; ++i)
        refs[i] = found[i].ref;
    std::vector<std::shared_ptr<const MetadataRecordSnapshot>> snapshots;
    queries.snapshots(refs.data(), n, snapshots);
    const MetadataIndex::NoiseRule isNoise = index.noiseRule();
    std::vector<MetadataItem> items;
    items.reserve(n);
    for (size_t i = 0; i < snapshots.size(); ++i) {
        const std::shared_ptr<const MetadataRecordSnapshot>& s = snapshots[i];
        // Gone since, or noise by now: the query would list the next one.
        // Changed since: its place in the order may be another.
        if (!s || s->path.isEmpty() || isNoise(s->path) || s->modified != found[i].modified)
            return std::nullopt;
        items.push_back(MetadataItem(&attributes, s));
    }
    return items;
}
