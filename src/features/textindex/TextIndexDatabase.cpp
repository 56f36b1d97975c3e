#include "TextIndexDatabase.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextBoundaryFinder>

#include <sqlite3.h>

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
constexpr const char* kBodyTable =
    "CREATE VIRTUAL TABLE IF NOT EXISTS body USING fts5(text, tokenize='unicode61 remove_diacritics 2')";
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
    if (m_allowFTS5 && exec(kBodyTable)) {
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
    protectFiles();
    return true;
}

void TextIndexDatabase::close()
{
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
    if (ok && exec("COMMIT"))
        return true;
    exec("ROLLBACK");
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
    return false;
}
