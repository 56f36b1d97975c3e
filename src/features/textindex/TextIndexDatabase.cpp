#include "TextIndexDatabase.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QTextBoundaryFinder>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kDocsTable = "CREATE TABLE IF NOT EXISTS docs(\n"
                                   "  id INTEGER PRIMARY KEY,\n"
                                   "  path TEXT NOT NULL UNIQUE,\n"
                                   "  mtime REAL NOT NULL,\n"
                                   "  size INTEGER NOT NULL,\n"
                                   "  indexed_at REAL NOT NULL,\n"
                                   "  chars INTEGER NOT NULL)";
constexpr const char* kMetaTable = "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT)";
// The FTS5 table's columns and options, for `body` and for the table a
// migration fills. The prefix indexes answer the short prefixes typed most
// (2 to 4 letters) from one list each instead of merging the lists of every
// word that begins with them; longer prefixes begin few words.
constexpr const char* kPrefixOption = "prefix='2 3 4'";
const QByteArray kBodyColumns = QByteArray("(text, tokenize='unicode61 remove_diacritics 2', ") + kPrefixOption + ')';
const QByteArray kBodyTable = QByteArray("CREATE VIRTUAL TABLE IF NOT EXISTS body USING fts5") + kBodyColumns;
// The function, registered on every connection that uses FTS5, that notes
// for the ranking how often each word occurs in a matching row.
constexpr const char* kRankFunction = "selvane_bm25_terms";
// The function that makes the same snippets as FTS5's snippet(body, 0, '«', '»', '…', 10).
constexpr const char* kSnippetFunction = "selvane_snippet";
constexpr const char* kPlainTable =
    "CREATE TABLE IF NOT EXISTS body_plain(rowid INTEGER PRIMARY KEY, text TEXT NOT NULL)";
constexpr const char* kSchemaRow = "INSERT OR IGNORE INTO meta(key, value) VALUES('schema', '1')";
const char* const kSuffixes[] = {"", "-wal", "-shm"};

// A prepared statement, finalized when it goes.
class Statement {
public:
    Statement(sqlite3* db, const QByteArray& sql)
    {
        if (db && sqlite3_prepare_v2(db, sql.constData(), -1, &m_stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return m_stmt != nullptr; }
    sqlite3_stmt* handle() const { return m_stmt; }
    bool bind(int index, const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        return sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    bool bind(int index, double value) { return sqlite3_bind_double(m_stmt, index, value) == SQLITE_OK; }
    bool bind(int index, qint64 value) { return sqlite3_bind_int64(m_stmt, index, value) == SQLITE_OK; }
    int step() { return sqlite3_step(m_stmt); }
    // Steps a statement that gives no rows: true when it is done.
    bool run() { return ok() && step() == SQLITE_DONE; }
    QString text(int column)
    {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        if (!p)
            return {};
        return QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, column));
    }
    qint64 int64(int column) { return sqlite3_column_int64(m_stmt, column); }
    QByteArrayView blob(int column)
    {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
        return p ? QByteArrayView(p, sqlite3_column_bytes(m_stmt, column)) : QByteArrayView();
    }
    double real(int column) { return sqlite3_column_double(m_stmt, column); }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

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

// The grapheme clusters of a text, as [begin, end) offsets.
QList<std::pair<qsizetype, qsizetype>> graphemes(const QString& text)
{
    QList<std::pair<qsizetype, qsizetype>> out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype begin = 0;
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
        out.append({begin, next});
        begin = next;
    }
    return out;
}

// A text without case and diacritics, for comparing.
QString folded(const QString& text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            out.append(c);
    }
    return out.toCaseFolded();
}

} // namespace

// FTS5's bm25 ranking, computed the same way (the same sums in the same
// order, so the same scores and the same order of hits), in two parts: while
// SQLite steps through the matching rows, a function of the query notes how
// often each word occurs in the row and the row's length; the scores are
// summed afterwards, in a loop of our own, for every row at once.
//
// The length of each stored text is read from memory: bm25 looks it up in
// body_docsize with a query for every matching row, most of the time of a
// query that matches thousands of files. The lengths are kept in row id
// order, the order FTS5 gives matching rows in, so that a search reads them
// in one forward pass. They are read once, kept up to date by this
// connection's own writes and read again when another connection wrote.
struct TextIndexDatabase::Ranking {
    static constexpr double k1 = 1.2;
    static constexpr double b = 0.75;

    // Row ids in increasing order and the token count of each row's text;
    // -1 for a row removed since the lengths were read.
    std::vector<qint64> rows;
    std::vector<int> lengths;
    qsizetype removed = 0;
    bool loaded = false;
    // PRAGMA data_version when the lengths were read.
    qint64 dataVersion = -1;
    // The rows whose snippets the second step of a search builds.
    QSet<qint64> wanted;
    // The snippets' working memory while a search makes them.
    struct SnippetBuffers;
    SnippetBuffers* buffers = nullptr;

    // What one search notes, row by row: its row id, its length and how
    // often each word of the query occurs in it; from the first row, the
    // number of stored texts and their average length. The files each word
    // occurs in are counted apart (see rankedSearch()).
    struct Pass {
        std::vector<qint64> rows;
        std::vector<int> lengths;
        std::vector<int> frequencies; // `phrases` a row
        int phrases = -1;
        // Whether every word of the query is one token (see Snippet).
        bool singleTokens = true;
        qint64 documents = 0;
        double averageLength = 0;
        // Where the last row's length was found in Ranking::rows.
        size_t at = 0;
    };
    Pass* pass = nullptr;

    // The length kept for a row, -1 when none is kept. Rows come in
    // increasing order, so the search goes on from the last row found.
    int lengthOf(qint64 row, size_t& at) const
    {
        if (at >= rows.size() || rows[at] > row)
            at = 0;
        const auto it = std::lower_bound(rows.begin() + qsizetype(at), rows.end(), row);
        at = size_t(it - rows.begin());
        return it != rows.end() && *it == row ? lengths[at] : -1;
    }

    bool begin(const Fts5ExtensionApi* api, Fts5Context* fts)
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

    static double idf(qint64 documents, qint64 hits)
    {
        const double idf = std::log((double(documents) - double(hits) + 0.5) / (double(hits) + 0.5));
        return idf <= 0.0 ? 1e-6 : idf;
    }

    static void note(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int, sqlite3_value**)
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
            for (; column >= 0; api->xPhraseNext(fts, &it, &column, &offset))
                ++n;
            pass->frequencies.push_back(n);
        }
        int length = self->lengthOf(row, pass->at);
        if (length < 0 && api->xColumnSize(fts, -1, &length) != SQLITE_OK) {
            sqlite3_result_error_code(context, SQLITE_ERROR);
            return;
        }
        pass->rows.push_back(row);
        pass->lengths.push_back(length);
        sqlite3_result_null(context);
    }

    // bm25 of every row of a finished pass, negated like FTS5's (lower is
    // better), given the number of files each word occurs in.
    static std::vector<double> scores(const Pass& pass, const std::vector<qint64>& hits)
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
                score += idfs[i] * ((f * (k1 + 1.0)) / (f + k1 * (1 - b + b * length / pass.averageLength)));
            }
            out[r] = -1.0 * score;
        }
        return out;
    }

    void keep(qint64 row, int length)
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

    void forget(qint64 row)
    {
        const auto it = std::lower_bound(rows.begin(), rows.end(), row);
        if (it == rows.end() || *it != row || lengths[size_t(it - rows.begin())] < 0)
            return;
        lengths[size_t(it - rows.begin())] = -1;
        // Removed rows are dropped once they are a quarter of the rows.
        if (++removed * 4 <= qsizetype(rows.size()))
            return;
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

    void clear()
    {
        rows.clear();
        lengths.clear();
        removed = 0;
        loaded = false;
    }

    // FTS5's snippet(body, 0, '«', '»', '…', 10), made the same way (the
    // same window of ten tokens, chosen by the same scores, with the same
    // marks) for queries whose words are one token each, with less work:
    // the phrase matches are read once instead of once for every candidate
    // window, and the text is cut into tokens once, only as far as the
    // last match and the window need, instead of twice to its end.
    struct Snippet {
        static constexpr int tokens = 10;
        inline static const QByteArray open = QByteArrayLiteral("«");
        inline static const QByteArray close = QByteArrayLiteral("»");
        inline static const QByteArray ellipsis = QByteArrayLiteral("…");

        struct Token {
            int start;
            int end;
        };
        struct Reading {
            const char* text = nullptr;
            int position = 0;
            int last = 0;               // the last position to read
            std::vector<int> sentences; // positions that begin a sentence
            std::vector<Token> offsets; // of every token read
        };

        static int readToken(void* context, int flags, const char*, int, int start, int end)
        {
            auto* r = static_cast<Reading*>(context);
            if (flags & FTS5_TOKEN_COLOCATED)
                return SQLITE_OK;
            // A token begins a sentence when it is the first, or when blanks
            // (at least one) follow a full stop or a colon before it.
            if (r->position == 0) {
                r->sentences.push_back(0);
            } else {
                int i = start - 1;
                char c = 0;
                for (; i >= 0; --i) {
                    c = r->text[i];
                    if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                        break;
                }
                if (i != start - 1 && (c == '.' || c == ':'))
                    r->sentences.push_back(r->position);
            }
            r->offsets.push_back({start, end});
            return r->position++ >= r->last ? SQLITE_DONE : SQLITE_OK;
        }

        struct Match {
            int phrase;
            int position;
        };

        // The score of the window of `tokens` tokens from `from`, and where
        // the window goes to centre its matches.
        static int score(const std::vector<Match>& matches, bool sorted, std::vector<char>& seen, int phrases, int size,
                         int from, int* adjusted)
        {
            const qint64 end = qint64(from) + tokens;
            seen.assign(size_t(phrases), 0);
            int total = 0;
            int first = -1;
            int last = 0;
            auto begin = matches.begin();
            if (sorted)
                begin = std::lower_bound(matches.begin(), matches.end(), from,
                                         [](const Match& m, int p) { return m.position < p; });
            for (auto m = begin; m != matches.end(); ++m) {
                if (m->position >= from && m->position < end) {
                    total += seen[size_t(m->phrase)] ? 1 : 1000;
                    seen[size_t(m->phrase)] = 1;
                    if (first < 0)
                        first = m->position;
                    last = m->position + 1;
                } else if (sorted && m->position >= end) {
                    break;
                }
            }
            if (adjusted) {
                qint64 at = first - (tokens - (last - first)) / 2;
                if (at + tokens > size)
                    at = size - tokens;
                *adjusted = int(std::max<qint64>(at, 0));
            }
            return total;
        }

        static void make(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int, sqlite3_value**)
        {
            const int phrases = api->xPhraseCount(fts);
            int count = 0;
            int size = 0;
            const char* text = nullptr;
            int bytes = 0;
            if (api->xInstCount(fts, &count) != SQLITE_OK || api->xColumnSize(fts, 0, &size) != SQLITE_OK
                || api->xColumnText(fts, 0, &text, &bytes) != SQLITE_OK) {
                sqlite3_result_error_code(context, SQLITE_ERROR);
                return;
            }
            SnippetBuffers local;
            const auto* self = static_cast<const Ranking*>(api->xUserData(fts));
            SnippetBuffers& buffers = self && self->buffers ? *self->buffers : local;
            std::vector<Match>& matches = buffers.matches;
            matches.clear();
            bool sorted = true;
            for (int i = 0; i < count; ++i) {
                int phrase = 0;
                int column = 0;
                int position = 0;
                if (api->xInst(fts, i, &phrase, &column, &position) != SQLITE_OK) {
                    sqlite3_result_error_code(context, SQLITE_ERROR);
                    return;
                }
                if (column != 0)
                    continue;
                sorted = sorted && (matches.empty() || matches.back().position <= position);
                matches.push_back({phrase, position});
            }
            int lastMatch = 0;
            for (const Match& m : matches)
                lastMatch = std::max(lastMatch, m.position);

            // Tokens as far as the last match and a window after it.
            Reading& reading = buffers.reading;
            reading.text = text;
            reading.position = 0;
            reading.last = lastMatch + tokens;
            reading.sentences.clear();
            reading.offsets.clear();
            if (text) {
                const int rc = api->xTokenize(fts, text, bytes, &reading, readToken);
                if (rc != SQLITE_OK && rc != SQLITE_DONE) {
                    sqlite3_result_error_code(context, rc);
                    return;
                }
            }
            const std::vector<int>& sentences = reading.sentences;

            int bestScore = 0;
            int bestStart = 0;
            for (const Match& m : matches) {
                int adjusted = 0;
                int s = score(matches, sorted, buffers.seen, phrases, size, m.position, &adjusted);
                if (s > bestScore) {
                    bestScore = s;
                    bestStart = adjusted;
                }
                if (!sentences.empty() && size > tokens) {
                    // The last sentence that begins at or before the match.
                    const auto after = std::upper_bound(sentences.begin(), sentences.end(), m.position);
                    const size_t j = after == sentences.begin() ? 0 : size_t(after - sentences.begin()) - 1;
                    if (sentences[j] < m.position) {
                        s = score(matches, sorted, buffers.seen, phrases, size, sentences[j], nullptr)
                            + (sentences[j] == 0 ? 120 : 100);
                        if (s > bestScore) {
                            bestScore = s;
                            bestStart = sentences[j];
                        }
                    }
                }
            }

            // The window, its matched tokens between the marks; matches at
            // the same token are one.
            QByteArray out;
            const int rangeEnd = bestStart + tokens - 1;
            if (bestStart > 0)
                out += ellipsis;
            std::vector<int>& marked = buffers.marked;
            marked.clear();
            for (const Match& m : matches) {
                if (m.position >= bestStart && m.position <= rangeEnd)
                    marked.push_back(m.position);
            }
            std::sort(marked.begin(), marked.end());
            marked.erase(std::unique(marked.begin(), marked.end()), marked.end());
            int copied = 0;
            auto copy = [&](int to) {
                if (to > copied)
                    out.append(text + copied, to - copied);
                copied = std::max(copied, to);
            };
            size_t next = 0;
            for (int pos = bestStart; pos <= rangeEnd && pos < int(reading.offsets.size()); ++pos) {
                const Token t = reading.offsets[size_t(pos)];
                if (bestStart > 0 && pos == bestStart)
                    copied = t.start;
                if (next < marked.size() && marked[next] == pos) {
                    copy(t.start);
                    out += open;
                    copy(t.end);
                    out += close;
                    ++next;
                }
                if (pos == rangeEnd)
                    copy(t.end);
            }
            if (rangeEnd >= size - 1)
                copy(bytes);
            else
                out += ellipsis;
            sqlite3_result_text(context, out.constData(), int(out.size()), SQLITE_TRANSIENT);
        }
    };

    // What a snippet works in, kept from row to row of a search: the memory
    // is taken once, not for every row.
    struct SnippetBuffers {
        Snippet::Reading reading;
        std::vector<Snippet::Match> matches;
        std::vector<int> marked;
        std::vector<char> seen;
    };

    static void isWanted(sqlite3_context* context, int, sqlite3_value** values)
    {
        auto* self = static_cast<Ranking*>(sqlite3_user_data(context));
        sqlite3_result_int(context, self->wanted.contains(sqlite3_value_int64(values[0])) ? 1 : 0);
    }
};

namespace {
// An SQLite varint (big-endian groups of seven bits), as FTS5 writes the
// token counts in body_docsize; none when it is cut short or too long.
std::optional<int> readVarint(QByteArrayView bytes)
{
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

QString TextIndexDatabase::defaultDirectory()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Selvane/TextIndex");
}

TextIndexDatabase::TextIndexDatabase(QString directory, bool allowFTS5)
    : m_directory(std::move(directory)), m_allowFTS5(allowFTS5)
{}

TextIndexDatabase::~TextIndexDatabase() { close(); }

QString TextIndexDatabase::filePath() const { return m_directory + u'/' + fileName; }

void TextIndexDatabase::protectFiles() const
{
    const QByteArray dir = QFile::encodeName(m_directory);
    ::chmod(dir.constData(), 0700);
    for (const char* suffix : kSuffixes) {
        const QByteArray path = QFile::encodeName(filePath()) + suffix;
        ::chmod(path.constData(), 0600);
    }
}

bool TextIndexDatabase::exec(const char* sql)
{
    return m_db && sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool TextIndexDatabase::open()
{
    if (m_db)
        return true;
    QDir().mkpath(m_directory);
    const QByteArray path = QFile::encodeName(filePath());
    // The file is made private before SQLite opens it; the journal files
    // take their mode from it.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0)
        ::close(fd);
    protectFiles();

    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        if (db)
            sqlite3_close(db);
        return false;
    }
    if (!db)
        return false;
    m_db = db;
    sqlite3_busy_timeout(m_db, 5000);
    exec("PRAGMA secure_delete=ON");
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
    // A file that is not a database (or a damaged one) fails here: treat the
    // database as not openable rather than run without tables.
    if (!exec(kDocsTable) || !exec(kMetaTable)) {
        close();
        return false;
    }
    if (m_allowFTS5 && exec(kBodyTable.constData())) {
        m_usesFTS5 = true;
    } else {
        m_usesFTS5 = false;
        exec(kPlainTable);
    }
    exec(kSchemaRow);

    // The texts are in the table of the mode that stored them: when the mode
    // changed (the SQLite library gained or lost FTS5), the index is rebuilt
    // from the files instead of searching a table that is not filled.
    const QString mode = m_usesFTS5 ? QStringLiteral("fts5") : QStringLiteral("plain");
    QString stored;
    {
        Statement read(m_db, "SELECT value FROM meta WHERE key = 'mode'");
        if (read.ok() && read.step() == SQLITE_ROW)
            stored = read.text(0);
    }
    if (stored != mode) {
        if (!stored.isEmpty() && exec("BEGIN")) {
            bool ok = exec("DELETE FROM docs");
            ok = ok && exec(m_usesFTS5 ? "DROP TABLE IF EXISTS body_plain" : "DELETE FROM body_plain");
            ok = ok && exec(m_usesFTS5 ? "DELETE FROM body" : "DROP TABLE IF EXISTS body");
            exec(ok ? "COMMIT" : "ROLLBACK");
        }
        Statement write(m_db, "INSERT OR REPLACE INTO meta(key, value) VALUES('mode', ?)");
        if (write.ok() && write.bind(1, mode))
            write.step();
    }
    if (m_usesFTS5) {
        migrateBody();
        registerRanking();
    }
    protectFiles();
    return true;
}

void TextIndexDatabase::migrateBody()
{
    QByteArray made;
    {
        Statement read(m_db, "SELECT sql FROM sqlite_master WHERE name = 'body'");
        if (!read.ok() || read.step() != SQLITE_ROW)
            return;
        made = read.text(0).toUtf8();
    }
    if (made.contains(kPrefixOption))
        return;
    // A table made before the prefix indexes: its texts move to a table with
    // them, under the same row ids, in one transaction. When any step fails
    // the old table stays and is searched as before, only slower.
    if (!exec("BEGIN IMMEDIATE"))
        return;
    const bool ok = exec("DROP TABLE IF EXISTS body_migrating")
        && exec(QByteArray(QByteArray("CREATE VIRTUAL TABLE body_migrating USING fts5") + kBodyColumns).constData())
        && exec("INSERT INTO body_migrating(rowid, text) SELECT rowid, text FROM body") && exec("DROP TABLE body")
        && exec("ALTER TABLE body_migrating RENAME TO body");
    if (!(ok && exec("COMMIT")))
        exec("ROLLBACK");
}

bool TextIndexDatabase::registerRanking()
{
    m_ranking.reset();
    fts5_api* api = nullptr;
    {
        Statement get(m_db, "SELECT fts5(?1)");
        if (!get.ok() || sqlite3_bind_pointer(get.handle(), 1, &api, "fts5_api_ptr", nullptr) != SQLITE_OK)
            return false;
        get.step();
    }
    if (!api || api->iVersion < 2)
        return false;
    auto ranking = std::make_unique<Ranking>();
    if (api->xCreateFunction(api, kRankFunction, ranking.get(), &Ranking::note, nullptr) != SQLITE_OK)
        return false;
    if (api->xCreateFunction(api, kSnippetFunction, ranking.get(), &Ranking::Snippet::make, nullptr) != SQLITE_OK)
        return false;
    if (sqlite3_create_function_v2(m_db, "selvane_wanted", 1, SQLITE_UTF8 | SQLITE_DIRECTONLY, ranking.get(),
                                   &Ranking::isWanted, nullptr, nullptr, nullptr)
        != SQLITE_OK)
        return false;
    m_ranking = std::move(ranking);
    return true;
}

bool TextIndexDatabase::loadLengths()
{
    const qint64 version = scalarInt("PRAGMA data_version");
    if (m_ranking->loaded && m_ranking->dataVersion == version)
        return true;
    m_ranking->clear();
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

void TextIndexDatabase::close()
{
    m_ranking.reset();
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

void TextIndexDatabase::deleteAll()
{
    close();
    for (const char* suffix : kSuffixes)
        QFile::remove(filePath() + QLatin1String(suffix));
}

qint64 TextIndexDatabase::scalarInt(const char* sql)
{
    Statement st(m_db, sql);
    if (!st.ok())
        return 0;
    qint64 value = 0;
    while (st.step() == SQLITE_ROW)
        value = st.int64(0);
    return value;
}

int TextIndexDatabase::count()
{
    if (!open())
        return 0;
    return int(scalarInt("SELECT COUNT(*) FROM docs"));
}

int TextIndexDatabase::countWithText()
{
    if (!open())
        return 0;
    return int(scalarInt("SELECT COUNT(*) FROM docs WHERE chars > 0"));
}

qint64 TextIndexDatabase::sizeOnDisk() const
{
    qint64 total = 0;
    for (const char* suffix : kSuffixes) {
        const QFileInfo fi(filePath() + QLatin1String(suffix));
        if (fi.exists())
            total += fi.size();
    }
    return total;
}

QHash<QString, TextIndexDatabase::Fingerprint> TextIndexDatabase::fingerprints()
{
    QHash<QString, Fingerprint> out;
    if (!open())
        return out;
    Statement st(m_db, "SELECT path, mtime, size FROM docs");
    if (!st.ok())
        return out;
    while (st.step() == SQLITE_ROW)
        out.insert(st.text(0), Fingerprint{st.real(1), st.int64(2)});
    return out;
}

std::optional<QString> TextIndexDatabase::text(const QString& path)
{
    if (!open())
        return std::nullopt;
    Statement st(m_db,
                 QByteArray("SELECT b.text FROM docs d JOIN ") + bodyTable() + " b ON b.rowid = d.id WHERE d.path = ?");
    if (!st.ok() || !st.bind(1, path))
        return std::nullopt;
    QString last;
    while (st.step() == SQLITE_ROW)
        last = st.text(0);
    if (last.isEmpty())
        return std::nullopt;
    return last;
}

bool TextIndexDatabase::isIndexed(const QString& path)
{
    if (!open())
        return false;
    Statement st(m_db, "SELECT 1 FROM docs WHERE path = ?");
    return st.ok() && st.bind(1, path) && st.step() == SQLITE_ROW;
}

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
    if (words.size() < maximumQueryWords)
        flush();
    return words;
}

QString TextIndexDatabase::matchExpression(const QStringList& words)
{
    QStringList terms;
    for (QString w : words)
        terms.append(u'"' + w.remove(u'"') + QStringLiteral("\"*"));
    return terms.join(QStringLiteral(" AND "));
}

QString TextIndexDatabase::cleanSnippet(QString s)
{
    s.replace(u'\n', u' ');
    s.replace(QStringLiteral("  "), QStringLiteral(" "));
    qsizetype begin = 0;
    qsizetype end = s.size();
    auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    while (begin < end && blank(s.at(begin)))
        ++begin;
    while (end > begin && blank(s.at(end - 1)))
        --end;
    return s.mid(begin, end - begin);
}

qsizetype TextIndexDatabase::characterCount(const QString& text)
{
    if (text.isEmpty())
        return 0;
    qsizetype n = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() > 0)
        ++n;
    return n;
}

QString TextIndexDatabase::makeSnippet(const QString& rawText, const QString& word)
{
    const QString text = cleanSnippet(rawText);
    const auto clusters = graphemes(text);
    // The folded text with, for every folded position, the cluster it came from.
    QString haystack;
    QList<qsizetype> owner;
    for (qsizetype i = 0; i < clusters.size(); ++i) {
        const QString f = folded(text.mid(clusters[i].first, clusters[i].second - clusters[i].first));
        haystack.append(f);
        for (qsizetype k = 0; k < f.size(); ++k)
            owner.append(i);
    }
    const QString needle = folded(word);
    const qsizetype at = needle.isEmpty() ? -1 : haystack.indexOf(needle);
    auto slice = [&](qsizetype from, qsizetype to) {
        if (from >= to)
            return QString();
        const qsizetype b = clusters[from].first;
        const qsizetype e = clusters[to - 1].second;
        return text.mid(b, e - b);
    };
    const qsizetype n = clusters.size();
    if (at < 0)
        return slice(0, std::min<qsizetype>(80, n));
    const qsizetype lo = owner[at];
    const qsizetype hi = owner[at + needle.size() - 1] + 1;
    const qsizetype start = std::max<qsizetype>(0, lo - 40);
    const qsizetype end = std::min<qsizetype>(n, hi + 40);
    QString out;
    if (start > 0)
        out += QStringLiteral("…");
    out += slice(start, lo) + QStringLiteral("«") + slice(lo, hi) + QStringLiteral("»") + slice(hi, end);
    if (end < n)
        out += QStringLiteral("…");
    return out;
}

QList<TextHit> TextIndexDatabase::search(const QString& query, int limit, Detail detail)
{
    QList<TextHit> hits;
    if (!open())
        return hits;
    const QStringList words = queryWords(query);
    if (words.isEmpty() || limit <= 0)
        return hits;
    const bool snippets = detail == Detail::snippets;
    if (m_usesFTS5 && m_ranking)
        return rankedSearch(words, limit, detail);
    if (m_usesFTS5) {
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
    for (qsizetype i = 0; i < words.size(); ++i)
        conditions.append(QStringLiteral("b.text LIKE ? ESCAPE '\\'"));
    const QString sql = QStringLiteral("SELECT d.path, b.text FROM body_plain b JOIN docs d ON d.id = b.rowid WHERE ")
        + conditions.join(QStringLiteral(" AND ")) + QStringLiteral(" LIMIT ?");
    Statement st(m_db, sql.toUtf8());
    if (!st.ok())
        return hits;
    int index = 1;
    for (QString w : words) {
        w.replace(u'\\', QStringLiteral("\\\\"));
        w.replace(u'%', QStringLiteral("\\%"));
        w.replace(u'_', QStringLiteral("\\_"));
        if (!st.bind(index++, u'%' + w + u'%'))
            return hits;
    }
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
        m_ranking->pass = &pass;
        int rc;
        while ((rc = st.step()) == SQLITE_ROW) {
        }
        m_ranking->pass = nullptr;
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
            sqlite3_reset(count.handle());
        }
    }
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
    const auto better = [](const Ranked& a, const Ranked& b) {
        return a.score < b.score || (a.score == b.score && a.row < b.row);
    };
    const size_t kept = std::min(ranked.size(), size_t(limit));
    std::partial_sort(ranked.begin(), ranked.begin() + qsizetype(kept), ranked.end(), better);
    ranked.resize(kept);
    if (ranked.empty())
        return hits;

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

bool TextIndexDatabase::removeLocked(const QString& path)
{
    QList<qint64> ids;
    {
        Statement select(m_db, "SELECT id FROM docs WHERE path = ?");
        if (!select.ok() || !select.bind(1, path))
            return false;
        int rc;
        while ((rc = select.step()) == SQLITE_ROW)
            ids.append(select.int64(0));
        if (rc != SQLITE_DONE)
            return false;
    }
    for (const qint64 id : ids) {
        Statement body(m_db, QByteArray("DELETE FROM ") + bodyTable() + " WHERE rowid = ?");
        if (!body.ok() || !body.bind(1, id) || !body.run())
            return false;
        Statement doc(m_db, "DELETE FROM docs WHERE id = ?");
        if (!doc.ok() || !doc.bind(1, id) || !doc.run())
            return false;
        if (m_ranking)
            m_ranking->forget(id);
    }
    return true;
}

bool TextIndexDatabase::upsert(const QString& path, double mtime, qint64 size, const QString& text)
{
    if (!open())
        return false;
    if (!exec("BEGIN IMMEDIATE"))
        return false;
    // Every step is checked: a failed insert must not leave the text under
    // another file's row id, and a failed commit must not leave the
    // transaction open.
    bool ok = removeLocked(path);
    qint64 rowId = 0;
    if (ok) {
        Statement insert(m_db, "INSERT INTO docs(path, mtime, size, indexed_at, chars) VALUES(?, ?, ?, ?, ?)");
        const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        ok = insert.ok() && insert.bind(1, path) && insert.bind(2, mtime) && insert.bind(3, size) && insert.bind(4, now)
            && insert.bind(5, qint64(characterCount(text))) && insert.run();
        if (ok)
            rowId = sqlite3_last_insert_rowid(m_db);
    }
    if (ok && !text.isEmpty()) {
        Statement insert(m_db, QByteArray("INSERT INTO ") + bodyTable() + "(rowid, text) VALUES(?, ?)");
        ok = insert.ok() && insert.bind(1, rowId) && insert.bind(2, text) && insert.run();
    }
    if (ok && exec("COMMIT")) {
        if (!text.isEmpty())
            noteStored(rowId);
        return true;
    }
    exec("ROLLBACK");
    forgetLengths();
    return false;
}

bool TextIndexDatabase::remove(const QStringList& paths)
{
    if (!open())
        return false;
    if (paths.isEmpty())
        return true;
    if (!exec("BEGIN IMMEDIATE"))
        return false;
    bool ok = true;
    for (const QString& path : paths) {
        if (!(ok = removeLocked(path)))
            break;
    }
    if (ok && exec("COMMIT"))
        return true;
    exec("ROLLBACK");
    forgetLengths();
    return false;
}
