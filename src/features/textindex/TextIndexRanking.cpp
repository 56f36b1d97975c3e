// The bm25 ranking of a search and the texts' lengths it keeps, read from the
// database and kept up to date by this connection's writes.

#include "TextIndexRanking.h"

#include "features/textindex/TextIndexStatement.h"

#include <QByteArrayView>

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

namespace {
// An SQLite varint (big-endian groups of seven bits), as FTS5 writes the
// token counts in body_docsize; none when it is cut short or too long.
std::optional<int> readVarint(QByteArrayView bytes)
{
    // A byte with its high bit set says that another follows, and the low seven bits carry the
    // value: 0x82 0x2C gives 2 * 128 + 44 = 300. Five bytes can hold 35 bits, so the value is
    // gathered in 64 bits and checked against INT_MAX before the cast.
    quint64 value = 0;
    for (qsizetype i = 0; i < bytes.size() && i < 5; ++i) {
        const auto c = quint8(bytes[i]);
        value = (value << 7) | (c & 0x7f);
        if (!(c & 0x80))
            return value <= quint64(INT_MAX) ? std::optional<int>(int(value)) : std::nullopt;
    }
    return std::nullopt;
}
} // namespace

// Starts at the place of the last row found, which the caller keeps in `at`. When that place is
// past the end, or already beyond the row sought, the search starts again from the front, so rows
// out of order cost time but still give the right length. A removed row returns its stored -1, the
// same answer as a row not kept.
int TextIndexDatabase::Ranking::lengthOf(qint64 row, size_t& at) const
{
    if (at >= rows.size() || rows[at] > row)
        at = 0;
    const auto it = std::lower_bound(rows.begin() + qsizetype(at), rows.end(), row);
    at = size_t(it - rows.begin());
    return it != rows.end() && *it == row ? lengths[at] : -1;
}

// Runs at the first matching row, as the counts need the query's FTS5 context. `phrases` leaves -1
// only after both totals were read, which is how note() knows that the pass has begun. Column -1
// asks for the tokens of all columns together.
bool TextIndexDatabase::Ranking::begin(const Fts5ExtensionApi* api, Fts5Context* fts)
{
    sqlite3_int64 documents = 0;
    sqlite3_int64 tokens = 0;
    if (api->xRowCount(fts, &documents) != SQLITE_OK || api->xColumnTotalSize(fts, -1, &tokens) != SQLITE_OK)
        return false;
    pass->documents = documents;
    pass->averageLength = double(tokens) / double(documents);
    pass->phrases = api->xPhraseCount(fts);
    for (int i = 0; i < pass->phrases; ++i)
        pass->singleTokens = pass->singleTokens && api->xPhraseSize(fts, i) == 1;
    return true;
}

// A word found in half of the texts or more would get zero or a negative weight, so it gets 1e-6
// instead. With 10 texts, 2 hits give ln(8.5 / 2.5), about 1.22; 5 hits give ln(1) = 0 and so
// 1e-6.
double TextIndexDatabase::Ranking::idf(qint64 documents, qint64 hits)
{
    const double idf = std::log((double(documents) - double(hits) + 0.5) / (double(hits) + 0.5));
    return idf <= 0.0 ? 1e-6 : idf;
}

// Called by SQLite for a matching row. It needs `pass` to be set before the query is stepped, and
// reports an error otherwise.
void TextIndexDatabase::Ranking::note(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int,
                                      sqlite3_value**)
{
    auto* self = static_cast<Ranking*>(api->xUserData(fts));
    Pass* pass = self->pass;
    if (!pass || (pass->phrases < 0 && !self->begin(api, fts))) {
        sqlite3_result_error_code(context, SQLITE_ERROR);
        return;
    }
    const qint64 row = api->xRowid(fts);
    for (int i = 0; i < pass->phrases; ++i) {
        int n = 0;
        Fts5PhraseIter it;
        int column = 0;
        int offset = 0;
        if (api->xPhraseFirst(fts, i, &it, &column, &offset) != SQLITE_OK) {
            sqlite3_result_error_code(context, SQLITE_ERROR);
            return;
        }
        // FTS5 ends the iteration with a negative column; a phrase that is absent from the row
        // counts 0 and still takes its place in `frequencies`.
        for (; column >= 0; api->xPhraseNext(fts, &it, &column, &offset))
            ++n;
        pass->frequencies.push_back(n);
    }
    // A row without a kept length asks FTS5 itself, which is slower but gives the count all the
    // same.
    int length = self->lengthOf(row, pass->at);
    if (length < 0 && api->xColumnSize(fts, -1, &length) != SQLITE_OK) {
        sqlite3_result_error_code(context, SQLITE_ERROR);
        return;
    }
    pass->rows.push_back(row);
    pass->lengths.push_back(length);
    // The value is of no use to the query; the notes in `pass` are the result.
    sqlite3_result_null(context);
}

// `hits` needs one entry for each phrase, in the query's order. A pass that saw no row still has
// -1 phrases, which counts as none here.
std::vector<double> TextIndexDatabase::Ranking::scores(const Pass& pass, const std::vector<qint64>& hits)
{
    std::vector<double> out(pass.rows.size());
    const auto phrases = size_t(std::max(pass.phrases, 0));
    std::vector<double> idfs;
    for (size_t i = 0; i < phrases; ++i)
        idfs.push_back(idf(pass.documents, hits[i]));
    for (size_t r = 0; r < pass.rows.size(); ++r) {
        const double length = double(pass.lengths[r]);
        double score = 0.0;
        for (size_t i = 0; i < phrases; ++i) {
            const double f = double(pass.frequencies[r * phrases + i]);
            // Repeats count less and less, and long texts are held back. For f = 2, a text of
            // average length gives 2 * 2.2 / (2 + 1.2) = 1.375 times the idf, one twice as long
            // only 4.4 / 4.1, about 1.07.
            score += idfs[i] * ((f * (k1 + 1.0)) / (f + k1 * (1 - b + b * length / pass.averageLength)));
        }
        out[r] = -1.0 * score;
    }
    return out;
}

// The index is taken before inserting, since the insertion invalidates the iterator, and it serves
// both vectors, which must stay parallel. Storing a row again that was marked removed takes it off
// the `removed` count.
void TextIndexDatabase::Ranking::keep(qint64 row, int length)
{
    const auto it = std::lower_bound(rows.begin(), rows.end(), row);
    const auto at = it - rows.begin();
    if (it != rows.end() && *it == row) {
        if (lengths[size_t(at)] < 0)
            --removed;
        lengths[size_t(at)] = length;
        return;
    }
    rows.insert(it, row);
    lengths.insert(lengths.begin() + at, length);
}

// Marks the row instead of erasing it, which would shift the rows behind it each time. A row that
// is unknown or already marked is left alone, so that `removed` counts it once. With 8 rows, the
// first two removals only mark; the third (12 > 8) compacts.
void TextIndexDatabase::Ranking::forget(qint64 row)
{
    const auto it = std::lower_bound(rows.begin(), rows.end(), row);
    if (it == rows.end() || *it != row || lengths[size_t(it - rows.begin())] < 0)
        return;
    lengths[size_t(it - rows.begin())] = -1;
    // Removed rows are dropped once they are a quarter of the rows.
    if (++removed * 4 <= qsizetype(rows.size()))
        return;
    // Compacts in place: `kept` never passes `i`, and the order of the ids stays as lower_bound
    // needs it.
    size_t kept = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (lengths[i] >= 0) {
            rows[kept] = rows[i];
            lengths[kept++] = lengths[i];
        }
    }
    rows.resize(kept);
    lengths.resize(kept);
    removed = 0;
}

void TextIndexDatabase::Ranking::clear()
{
    rows.clear();
    lengths.clear();
    removed = 0;
    loaded = false;
}

void TextIndexDatabase::Ranking::isWanted(sqlite3_context* context, int, sqlite3_value** values)
{
    auto* self = static_cast<Ranking*>(sqlite3_user_data(context));
    sqlite3_result_int(context, self->wanted.contains(sqlite3_value_int64(values[0])) ? 1 : 0);
}

bool TextIndexDatabase::loadLengths()
{
    // SQLite changes this number when another connection commits, not for this connection's own
    // writes. It is read before the lengths, so a commit that comes in between makes the next call
    // read them again.
    const qint64 version = scalarInt("PRAGMA data_version");
    if (m_ranking->loaded && m_ranking->dataVersion == version)
        return true;
    m_ranking->clear();
    // The order by id is what the binary searches rest on.
    Statement st(m_db, "SELECT id, sz FROM body_docsize ORDER BY id");
    if (!st.ok())
        return false;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        // A length that cannot be read is looked up by bm25's own way.
        if (const std::optional<int> tokens = readVarint(st.blob(1))) {
            m_ranking->rows.push_back(st.int64(0));
            m_ranking->lengths.push_back(*tokens);
        }
    }
    // Leaving early keeps `loaded` false, so a partial read is not taken for a complete one and
    // the next call starts afresh.
    if (rc != SQLITE_DONE)
        return false;
    m_ranking->loaded = true;
    m_ranking->dataVersion = version;
    return true;
}

// After this connection stored a text: its length, when the lengths are kept.
void TextIndexDatabase::noteStored(qint64 rowId)
{
    if (!m_ranking || !m_ranking->loaded)
        return;
    // The count is read back as FTS5 wrote it. Without this step the kept length would go stale
    // unnoticed, as data_version does not change for our own writes; if it cannot be read, all
    // lengths are loaded again.
    Statement st(m_db, "SELECT sz FROM body_docsize WHERE id = ?");
    std::optional<int> tokens;
    if (st.ok() && st.bind(1, rowId) && st.step() == SQLITE_ROW)
        tokens = readVarint(st.blob(0));
    if (tokens)
        m_ranking->keep(rowId, *tokens);
    else
        m_ranking->loaded = false;
}

// Rows removed in a transaction that rolled back are stored again: the
// lengths are read afresh at the next search.
void TextIndexDatabase::forgetLengths()
{
    if (m_ranking)
        m_ranking->loaded = false;
}
