// TextIndexDatabase: the file, its connection, schema and migration, and the
// lookups by path. Its other parts: the searches (TextIndexDatabaseSearch.cpp),
// the writes (TextIndexDatabaseWrites.cpp), the bm25 ranking and the lengths
// it keeps (TextIndexRanking.cpp) and the snippets (TextIndexSnippets.cpp).

#include "TextIndexDatabase.h"

#include "features/textindex/TextIndexRanking.h"
#include "features/textindex/TextIndexStatement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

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
// The FTS5 table's columns and options, for `body` and for the table a
// migration fills. The prefix indexes answer the short prefixes typed most
// (2 to 4 letters) from one list each instead of merging the lists of every
// word that begins with them; longer prefixes begin few words.
constexpr const char* kPrefixOption = "prefix='2 3 4'";
const QByteArray kBodyColumns = QByteArray("(text, tokenize='unicode61 remove_diacritics 2', ") + kPrefixOption + ')';
const QByteArray kBodyTable = QByteArray("CREATE VIRTUAL TABLE IF NOT EXISTS body USING fts5") + kBodyColumns;
constexpr const char* kPlainTable =
    "CREATE TABLE IF NOT EXISTS body_plain(rowid INTEGER PRIMARY KEY, text TEXT NOT NULL)";
constexpr const char* kSchemaRow = "INSERT OR IGNORE INTO meta(key, value) VALUES('schema', '1')";
const char* const kSuffixes[] = {"", "-wal", "-shm"};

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
