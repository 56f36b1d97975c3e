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
// The ranking function registered on every connection that uses FTS5.
constexpr const char* kRankFunction = "selvane_bm25";
constexpr const char* kPlainTable = "CREATE TABLE IF NOT EXISTS body_plain(rowid INTEGER PRIMARY KEY, text TEXT NOT NULL)";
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
    case QChar::Number_Other:
        return true;
    default:
        return false;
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
// order, so the same scores and the same order of hits), with the length of
// each stored text read from memory: bm25 looks it up in body_docsize with a
// query for every matching row, most of the time of a query that matches
// thousands of files. The lengths are read once, kept up to date by this
// connection's own writes and read again when another connection wrote.
struct TextIndexDatabase::Ranking {
    // Token count of each stored text, by row id.
    QHash<qint64, int> lengths;
    bool loaded = false;
    // PRAGMA data_version when the lengths were read.
    qint64 dataVersion = -1;
    // The rows whose snippets the second step of a search builds.
    QSet<qint64> wanted;

    // The per-query part of bm25: the inverse document frequency of every
    // phrase and the average length.
    struct Query {
        std::vector<double> idf;
        std::vector<double> frequency;
        double averageLength = 0;
    };

    static int countRow(const Fts5ExtensionApi*, Fts5Context*, void* rows)
    {
        ++*static_cast<qint64*>(rows);
        return SQLITE_OK;
    }

    static Query* queryOf(const Fts5ExtensionApi* api, Fts5Context* fts)
    {
        if (auto* q = static_cast<Query*>(api->xGetAuxdata(fts, 0)))
            return q;
        auto q = std::make_unique<Query>();
        const int phrases = api->xPhraseCount(fts);
        sqlite3_int64 rows = 0;
        sqlite3_int64 tokens = 0;
        if (api->xRowCount(fts, &rows) != SQLITE_OK || api->xColumnTotalSize(fts, -1, &tokens) != SQLITE_OK)
            return nullptr;
        q->averageLength = double(tokens) / double(rows);
        for (int i = 0; i < phrases; ++i) {
            qint64 hits = 0;
            if (api->xQueryPhrase(fts, i, &hits, countRow) != SQLITE_OK)
                return nullptr;
            double idf = std::log((double(rows) - double(hits) + 0.5) / (double(hits) + 0.5));
            if (idf <= 0.0)
                idf = 1e-6;
            q->idf.push_back(idf);
        }
        q->frequency.resize(size_t(phrases));
        Query* kept = q.get();
        if (api->xSetAuxdata(fts, q.release(), [](void* p) { delete static_cast<Query*>(p); }) != SQLITE_OK)
            return nullptr; // SQLite freed it
        return kept;
    }

    static void bm25(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int, sqlite3_value**)
    {
        constexpr double k1 = 1.2;
        constexpr double b = 0.75;
        auto* self = static_cast<Ranking*>(api->xUserData(fts));
        Query* q = queryOf(api, fts);
        if (!q) {
            sqlite3_result_error_code(context, SQLITE_ERROR);
            return;
        }
        for (size_t i = 0; i < q->frequency.size(); ++i) {
            double n = 0;
            Fts5PhraseIter it;
            int column = 0;
            int offset = 0;
            if (api->xPhraseFirst(fts, int(i), &it, &column, &offset) != SQLITE_OK) {
                sqlite3_result_error_code(context, SQLITE_ERROR);
                return;
            }
            for (; column >= 0; api->xPhraseNext(fts, &it, &column, &offset))
                n += 1.0;
            q->frequency[i] = n;
        }
        double length = 0;
        const auto known = self->lengths.constFind(api->xRowid(fts));
        if (known != self->lengths.cend()) {
            length = double(*known);
        } else {
            int tokens = 0;
            if (api->xColumnSize(fts, -1, &tokens) != SQLITE_OK) {
                sqlite3_result_error_code(context, SQLITE_ERROR);
                return;
            }
            length = double(tokens);
        }
        double score = 0.0;
        for (size_t i = 0; i < q->frequency.size(); ++i) {
            const double f = q->frequency[i];
            score += q->idf[i] * ((f * (k1 + 1.0)) / (f + k1 * (1 - b + b * length / q->averageLength)));
        }
        sqlite3_result_double(context, -1.0 * score);
    }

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
{
}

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

bool TextIndexDatabase::exec(const char* sql) { return m_db && sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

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
                    && exec("INSERT INTO body_migrating(rowid, text) SELECT rowid, text FROM body")
                    && exec("DROP TABLE body") && exec("ALTER TABLE body_migrating RENAME TO body");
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
    if (api->xCreateFunction(api, kRankFunction, ranking.get(), &Ranking::bm25, nullptr) != SQLITE_OK)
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
    m_ranking->lengths.clear();
    m_ranking->loaded = false;
    Statement st(m_db, "SELECT id, sz FROM body_docsize");
    if (!st.ok())
        return false;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        // A length that cannot be read is looked up by bm25's own way.
        if (const std::optional<int> tokens = readVarint(st.blob(1)))
            m_ranking->lengths.insert(st.int64(0), *tokens);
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
        m_ranking->lengths.insert(rowId, *tokens);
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
    Statement st(m_db, QByteArray("SELECT b.text FROM docs d JOIN ") + bodyTable() + " b ON b.rowid = d.id WHERE d.path = ?");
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

QList<TextHit> TextIndexDatabase::search(const QString& query, int limit)
{
    QList<TextHit> hits;
    if (!open())
        return hits;
    const QStringList words = queryWords(query);
    if (words.isEmpty() || limit <= 0)
        return hits;
    if (m_usesFTS5 && m_ranking)
        return rankedSearch(matchExpression(words), limit);
    if (m_usesFTS5) {
        Statement st(m_db, "SELECT d.path, snippet(body, 0, '«', '»', '…', 10)\n"
                           "FROM body JOIN docs d ON d.id = body.rowid\n"
                           "WHERE body MATCH ? ORDER BY bm25(body) LIMIT ?");
        if (!st.ok() || !st.bind(1, matchExpression(words)) || !st.bind(2, qint64(limit)))
            return hits;
        while (hits.size() < limit && st.step() == SQLITE_ROW)
            hits.append(TextHit{st.text(0), cleanSnippet(st.text(1))});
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
        hits.append(TextHit{st.text(0), makeSnippet(st.text(1), words.first())});
    return hits;
}

// Two steps: every matching row's rank (no snippet, no join), the best
// `limit` kept, ties in row order as SQLite's sort leaves them; then the
// snippets and paths of those rows alone. The texts of thousands of matching
// files are never cut into snippets.
QList<TextHit> TextIndexDatabase::rankedSearch(const QString& match, int limit)
{
    QList<TextHit> hits;
    if (!loadLengths())
        return hits;
    struct Ranked {
        double score;
        qint64 row;
    };
    std::vector<Ranked> ranked;
    {
        Statement st(m_db, QByteArray("SELECT rowid, ") + kRankFunction + "(body) FROM body WHERE body MATCH ?");
        if (!st.ok() || !st.bind(1, match))
            return hits;
        while (st.step() == SQLITE_ROW)
            ranked.push_back({st.real(1), st.int64(0)});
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
    m_ranking->wanted.clear();
    qint64 first = ranked.front().row;
    qint64 last = first;
    for (const Ranked& r : ranked) {
        m_ranking->wanted.insert(r.row);
        first = std::min(first, r.row);
        last = std::max(last, r.row);
    }
    {
        Statement st(m_db, "SELECT body.rowid, d.path, snippet(body, 0, '«', '»', '…', 10)\n"
                           "FROM body JOIN docs d ON d.id = body.rowid\n"
                           "WHERE body MATCH ? AND body.rowid BETWEEN ? AND ? AND selvane_wanted(body.rowid)");
        if (st.ok() && st.bind(1, match) && st.bind(2, first) && st.bind(3, last)) {
            while (st.step() == SQLITE_ROW)
                found.insert(st.int64(0), TextHit{st.text(1), cleanSnippet(st.text(2))});
        }
    }
    m_ranking->wanted.clear();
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
            m_ranking->lengths.remove(id);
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
        ok = insert.ok() && insert.bind(1, path) && insert.bind(2, mtime) && insert.bind(3, size)
             && insert.bind(4, now) && insert.bind(5, qint64(characterCount(text))) && insert.run();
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
