// TextIndexDatabase's searches: the words of a query, the ranked query with
// FTS5 and the LIKE query without it.

#include "TextIndexDatabase.h"

#include "features/textindex/TextIndexRanking.h"
#include "features/textindex/TextIndexStatement.h"

#include <QHash>

#include <algorithm>
#include <vector>

namespace {

// The function, registered on every connection that uses FTS5, that notes
// for the ranking how often each word occurs in a matching row.
constexpr const char* kRankFunction = "selvane_bm25_terms";
// The function that makes the same snippets as FTS5's snippet(body, 0, '«', '»', '…', 10).
constexpr const char* kSnippetFunction = "selvane_snippet";

// Letters, combining marks and numbers of every kind belong to a word; punctuation, symbols and
// spaces end it. Marks are included so that an "e" followed by a separate combining accent stays
// one word. The argument is a whole code point, so a letter outside the basic plane is not judged
// by its surrogate halves.
bool isWordCharacter(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other: return true;
    default: return false;
    }
}

} // namespace

bool TextIndexDatabase::registerRanking()
{
    // Dropped before anything can fail: after an early return m_ranking is null, and findHits then
    // uses FTS5's own bm25() and snippet().
    m_ranking.reset();
    fts5_api* api = nullptr;
    {
        Statement get(m_db, "SELECT fts5(?1)");
        // FTS5 gives out its API by writing the address through a pointer bound to this query. The
        // type string must be exactly "fts5_api_ptr", otherwise `api` stays null.
        if (!get.ok() || sqlite3_bind_pointer(get.handle(), 1, &api, "fts5_api_ptr", nullptr) != SQLITE_OK)
            return false;
        get.step();
    }
    // Also covers a step that failed above, whose result is not looked at: `api` is then still
    // null.
    if (!api || api->iVersion < 2)
        return false;
    auto ranking = std::make_unique<Ranking>();
    if (api->xCreateFunction(api, kRankFunction, ranking.get(), &Ranking::note, nullptr) != SQLITE_OK)
        return false;
    if (api->xCreateFunction(api, kSnippetFunction, ranking.get(), &Ranking::Snippet::make, nullptr) != SQLITE_OK)
        return false;
    // Direct-only: the function may be called from a statement's own SQL, but not from a trigger
    // or view in the schema.
    if (sqlite3_create_function_v2(m_db, "selvane_wanted", 1, SQLITE_UTF8 | SQLITE_DIRECTONLY, ranking.get(),
                                   &Ranking::isWanted, nullptr, nullptr, nullptr)
        != SQLITE_OK)
        return false;
    // Kept only once all three functions are registered. SQLite holds the same raw pointer and was
    // given no destructor for it, so the object must outlive every query that calls them.
    m_ranking = std::move(ranking);
    return true;
}

// Lowercases the query and cuts it at each character that is not part of a word: "Invoice-2024,
// paid" gives "invoice", "2024" and "paid". Repeated words are kept, and words past
// maximumQueryWords are ignored.
QStringList TextIndexDatabase::queryWords(const QString& query)
{
    QStringList words;
    QString current;
    const QString lower = query.toLower();
    auto flush = [&] {
        if (!current.isEmpty())
            words.append(current);
        current.clear();
    };
    for (const char32_t c : lower.toUcs4()) {
        if (words.size() >= maximumQueryWords)
            break;
        if (isWordCharacter(c))
            current.append(QString::fromUcs4(&c, 1));
        else
            flush();
    }
    // A word that runs to the end of the query has no separator after it, so the loop has not
    // stored it yet.
    if (words.size() < maximumQueryWords)
        flush();
    return words;
}

// Turns each word into a quoted prefix term: "foo" and "bar" become "foo"* AND "bar"*, which also
// matches "food" with "barn". The quotes keep a word from being read as query syntax, and a quote
// inside a word is removed because it would end the string early.
QString TextIndexDatabase::matchExpression(const QStringList& words)
{
    QStringList terms;
    for (QString w : words)
        terms.append(u'"' + w.remove(u'"') + QStringLiteral("\"*"));
    return terms.join(QStringLiteral(" AND "));
}

QList<TextHit> TextIndexDatabase::search(const QString& query, int limit, Detail detail)
{
    QList<TextHit> hits = findHits(query, limit, detail);
    // Runs after findHits has returned, when the search's own statements have gone out of scope.
    checkDamage();
    return hits;
}

// Chooses one of three searches: the app's own ranking, FTS5's bm25() when that ranking could not
// be registered, or LIKE over the plain table. A database that does not open or a statement that
// cannot be prepared gives an empty list, not an error.
QList<TextHit> TextIndexDatabase::findHits(const QString& query, int limit, Detail detail)
{
    QList<TextHit> hits;
    if (!openIfNeeded())
        return hits;
    const QStringList words = queryWords(query);
    // A limit below zero must stop here: SQLite would take it as no limit, and rankedSearch casts
    // it to size_t, where -1 becomes a huge number.
    if (words.isEmpty() || limit <= 0)
        return hits;
    const bool snippets = detail == Detail::snippets;
    if (m_usesFTS5 && m_ranking)
        return rankedSearch(words, limit, detail);
    if (m_usesFTS5) {
        // bm25() gives better matches lower numbers, so the ascending order puts the best first.
        Statement st(m_db,
                     snippets ? "SELECT d.path, snippet(body, 0, '«', '»', '…', 10)\n"
                                "FROM body JOIN docs d ON d.id = body.rowid\n"
                                "WHERE body MATCH ? ORDER BY bm25(body) LIMIT ?"
                              : "SELECT d.path FROM body JOIN docs d ON d.id = body.rowid\n"
                                "WHERE body MATCH ? ORDER BY bm25(body) LIMIT ?");
        if (!st.ok() || !st.bind(1, matchExpression(words)) || !st.bind(2, qint64(limit)))
            return hits;
        while (hits.size() < limit && st.step() == SQLITE_ROW)
            hits.append(TextHit{st.text(0), snippets ? cleanSnippet(st.text(1)) : QString()});
        return hits;
    }
    QStringList conditions;
    // One condition for each word, so a row must contain them all. LIKE with % on both sides also
    // matches inside a word: "art" finds "party", which the FTS5 prefix search does not.
    for (qsizetype i = 0; i < words.size(); ++i)
        conditions.append(QStringLiteral("b.text LIKE ? ESCAPE '\\'"));
    const QString sql = QStringLiteral("SELECT d.path, b.text FROM body_plain b JOIN docs d ON d.id = b.rowid WHERE ")
        + conditions.join(QStringLiteral(" AND ")) + QStringLiteral(" LIMIT ?");
    Statement st(m_db, sql.toUtf8());
    if (!st.ok())
        return hits;
    int index = 1;
    for (QString w : words) {
        // The backslash comes first; done later, it would double the backslashes just added before
        // % and _.
        w.replace(u'\\', QStringLiteral("\\\\"));
        w.replace(u'%', QStringLiteral("\\%"));
        w.replace(u'_', QStringLiteral("\\_"));
        if (!st.bind(index++, u'%' + w + u'%'))
            return hits;
    }
    // `index` now stands one past the words: with two words they took 1 and 2, and the limit is 3.
    if (!st.bind(index, qint64(limit)))
        return hits;
    while (hits.size() < limit && st.step() == SQLITE_ROW)
        hits.append(TextHit{st.text(0), snippets ? makeSnippet(st.text(1), words.first()) : QString()});
    return hits;
}

// Two steps: every matching row's rank (no snippet, no join), the best
// `limit` kept, ties in row order as SQLite's sort leaves them; then the
// paths of those rows alone, with their snippets when asked for. The texts
// of thousands of matching files are never cut into snippets.
QList<TextHit> TextIndexDatabase::rankedSearch(const QStringList& words, int limit, Detail detail)
{
    QList<TextHit> hits;
    if (!loadLengths())
        return hits;
    const QString match = matchExpression(words);
    Ranking::Pass pass;
    {
        Statement st(m_db, QByteArray("SELECT ") + kRankFunction + "(body) FROM body WHERE body MATCH ?");
        if (!st.ok() || !st.bind(1, match))
            return hits;
        // The rank function reaches the pass through this pointer while the statement steps, which
        // is why the loop below has no body. The pass is a local, so the pointer is cleared as
        // soon as the loop ends.
        m_ranking->pass = &pass;
        int rc;
        while ((rc = st.step()) == SQLITE_ROW) {
        }
        m_ranking->pass = nullptr;
        // Any other result means that some matching rows were not seen, and a ranking of the rest
        // would mislead.
        if (rc != SQLITE_DONE)
            return hits;
    }
    // The files each word occurs in, as bm25 counts them: with one word,
    // the rows of the pass; with more, a count of each word alone (no
    // function of the query runs for it, so its positions are not read).
    std::vector<qint64> wordHits;
    if (words.size() == 1) {
        wordHits.push_back(qint64(pass.rows.size()));
    } else if (!pass.rows.empty()) {
        Statement count(m_db, "SELECT count(*) FROM body WHERE body MATCH ?");
        for (const QString& word : words) {
            if (!count.ok() || !count.bind(1, matchExpression({word})) || count.step() != SQLITE_ROW)
                return hits;
            wordHits.push_back(count.int64(0));
            // The statement is reused, and SQLite refuses a new binding on one that was stepped
            // and not reset.
            sqlite3_reset(count.handle());
        }
    }
    // Scores pair each phrase of the pass with the count at the same place in wordHits, so the two
    // numbers must agree.
    if (!pass.rows.empty() && qsizetype(pass.phrases) != qsizetype(wordHits.size()))
        return hits;
    struct Ranked {
        double score;
        qint64 row;
    };
    std::vector<Ranked> ranked;
    if (!pass.rows.empty()) {
        const std::vector<double> scores = Ranking::scores(pass, wordHits);
        ranked.reserve(scores.size());
        for (size_t i = 0; i < scores.size(); ++i)
            ranked.push_back({scores[i], pass.rows[i]});
    }
    // Lower scores are better. Rows 7 and 3 with -2.0 and row 9 with -3.1 come out as 9, 3, 7.
    const auto better = [](const Ranked& a, const Ranked& b) {
        return a.score < b.score || (a.score == b.score && a.row < b.row);
    };
    // Only the kept rows are put in order: of 5000 matches with a limit of 50, the other 4950 stay
    // unsorted and are cut off.
    const size_t kept = std::min(ranked.size(), size_t(limit));
    std::partial_sort(ranked.begin(), ranked.begin() + qsizetype(kept), ranked.end(), better);
    ranked.resize(kept);
    if (ranked.empty())
        return hits;

    // Keyed by row id because both branches read in an order other than the rank; the last loop
    // restores it. A row that is not found is left out, so the result can be shorter than the
    // limit.
    QHash<qint64, TextHit> found;
    if (detail == Detail::paths) {
        // Looked up in row order: the table's pages are read front to back.
        std::vector<qint64> rows;
        for (const Ranked& r : ranked)
            rows.push_back(r.row);
        std::sort(rows.begin(), rows.end());
        Statement st(m_db, "SELECT path FROM docs WHERE id = ?");
        if (!st.ok())
            return hits;
        for (const qint64 row : rows) {
            if (st.bind(1, row) && st.step() == SQLITE_ROW)
                found.insert(row, TextHit{st.text(0), QString()});
            sqlite3_reset(st.handle());
        }
    } else {
        m_ranking->wanted.clear();
        // The range spares the query the rows outside it, and selvane_wanted drops those in
        // between: for kept rows 12, 90 and 40 it reads 12 to 90 and passes over a match in row
        // 57.
        qint64 first = ranked.front().row;
        qint64 last = first;
        for (const Ranked& r : ranked) {
            m_ranking->wanted.insert(r.row);
            first = std::min(first, r.row);
            last = std::max(last, r.row);
        }
        const QByteArray snippet = pass.singleTokens ? QByteArray(kSnippetFunction) + "(body)"
                                                     : QByteArray("snippet(body, 0, '«', '»', '…', 10)");
        Statement st(m_db,
                     "SELECT body.rowid, d.path, " + snippet
                         + "\n"
                           "FROM body JOIN docs d ON d.id = body.rowid\n"
                           "WHERE body MATCH ? AND body.rowid BETWEEN ? AND ? AND selvane_wanted(body.rowid)");
        Ranking::SnippetBuffers buffers;
        // Lent to the snippet function for this query only; the pointer must be cleared before the
        // local buffers go.
        m_ranking->buffers = &buffers;
        if (st.ok() && st.bind(1, match) && st.bind(2, first) && st.bind(3, last)) {
            while (st.step() == SQLITE_ROW)
                found.insert(st.int64(0), TextHit{st.text(1), cleanSnippet(st.text(2))});
        }
        m_ranking->buffers = nullptr;
        m_ranking->wanted.clear();
    }
    for (const Ranked& r : ranked) {
        const auto hit = found.constFind(r.row);
        if (hit != found.cend())
            hits.append(*hit);
    }
    return hits;
}
