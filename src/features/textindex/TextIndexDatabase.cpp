// TextIndexDatabase: the file, its connection, schema and migration, and the
// lookups by path. Its other parts: the searches (TextIndexDatabaseSearch.cpp),
// the writes (TextIndexDatabaseWrites.cpp), the bm25 ranking and the lengths
// it keeps (TextIndexRanking.cpp) and the snippets (TextIndexSnippets.cpp).

#include "TextIndexDatabase.h"

#include "features/textindex/TextIndexRanking.h"
#include "features/textindex/TextIndexStatement.h"
#include "platform/files/AtomicFile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>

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

// What a failed call says about the database as a whole: it is damaged, the
// disk is full, it cannot be written for now, or nothing (the failure was the
// call's own, such as a constraint).
enum class IndexFailure { damaged, noSpace, unavailable, ofTheCall };

IndexFailure indexFailureOf(sqlite3* db)
{
    if (!db)
        return IndexFailure::unavailable;
    const int rc = sqlite3_extended_errcode(db);
    const int error = sqlite3_system_errno(db);
    switch (rc & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return IndexFailure::damaged;
    case SQLITE_FULL: return IndexFailure::noSpace;
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_NOLFS:
    case SQLITE_PROTOCOL: return error == ENOSPC || error == EDQUOT ? IndexFailure::noSpace : IndexFailure::unavailable;
    default: return IndexFailure::ofTheCall;
    }
}

QString indexFailureText(sqlite3* db)
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
}

// Why a call failed, with what the system said where it said something.
QString failureReason(sqlite3* db)
{
    if (db && sqlite3_extended_errcode(db) == SQLITE_CANTOPEN_SYMLINK)
        return QStringLiteral("a link is in its place, and links are not followed");
    const int error = db ? sqlite3_system_errno(db) : 0;
    return error ? indexFailureText(db) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error))
                 : indexFailureText(db);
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

void TextIndexDatabase::protectFiles(const QString& folder) const
{
    const QByteArray dir = QFile::encodeName(folder);
    ::chmod(dir.constData(), 0700);
    for (const char* suffix : kSuffixes) {
        const QByteArray path = dir + '/' + QFile::encodeName(fileName) + suffix;
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0)
            continue;
        if (S_ISREG(st.st_mode))
            ::chmod(path.constData(), 0600);
        else if (*suffix)
            // A link (or anything else) in the place of the write-ahead log or
            // its index is none of SQLite's, which will not open it: removed
            // as itself, so that the index can be opened.
            ::unlink(path.constData());
    }
}

bool TextIndexDatabase::exec(const char* sql)
{
    return m_db && sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool TextIndexDatabase::openIfNeeded()
{
    if (m_db)
        return true;
    QString damage;
    Opened opened = openOnce(&damage);
    // A damaged database is kept aside and a new one begun in its place, once.
    if (opened == Opened::damaged && setAside(damage))
        opened = openOnce(&damage);
    if (opened == Opened::damaged)
        noteFault(Fault::unavailable, damage, true);
    if (opened != Opened::ok)
        return false;
    m_health.fault = Fault::none;
    return true;
}

TextIndexDatabase::Opened TextIndexDatabase::openOnce(QString* damage)
{
    // The folders above the index's files may be links (a home on another
    // disk, a linked data folder): its folder is resolved, and SQLite, which
    // refuses a link anywhere in the path it is given, is given the resolved
    // one. Links stay refused for the index's own files.
    const bool made = QDir().mkpath(m_directory);
    const QString folder = QFileInfo(m_directory).canonicalFilePath();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        noteFault(Fault::unavailable,
                  made ? QStringLiteral("its folder cannot be reached") : QStringLiteral("its folder cannot be made"),
                  true);
        return Opened::failed;
    }
    const QByteArray path = QFile::encodeName(folder + u'/' + fileName);
    // Anything but a file in the database's place (a folder; a FIFO, whose
    // first read would never end; a link, which is never followed) is no
    // database.
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        *damage = QStringLiteral("not a file");
        return Opened::damaged;
    }
    // The file is made private before SQLite opens it; the journal files
    // take their mode from it.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0)
        ::close(fd);
    protectFiles(folder);

    // A failure of the whole database closes the connection again; one of
    // the call's own is left to the caller.
    const auto failed = [this, damage] {
        const IndexFailure failure = indexFailureOf(m_db);
        const QString why = failureReason(m_db);
        close();
        if (failure == IndexFailure::damaged) {
            *damage = why;
            return Opened::damaged;
        }
        noteFault(failure == IndexFailure::noSpace ? Fault::noSpace : Fault::unavailable, why, true);
        return Opened::failed;
    };
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(
        path.constData(), &db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
    m_db = db;
    if (rc != SQLITE_OK || !db)
        return failed();
    sqlite3_busy_timeout(m_db, 5000);
    exec("PRAGMA secure_delete=ON");
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
    // A damaged database is found before anything is written to it. A file
    // that is not a database fails here too.
    {
        Statement check(m_db, "PRAGMA quick_check(1)");
        const int step = check.ok() ? check.step() : SQLITE_ERROR;
        if (step == SQLITE_ROW && check.text(0) != QLatin1String("ok")) {
            *damage = QStringLiteral("its check found: ") + check.text(0);
            close();
            return Opened::damaged;
        }
        if (step != SQLITE_ROW)
            return failed();
    }
    if (!exec(kDocsTable) || !exec(kMetaTable))
        return failed();
    // Only a library without FTS5 chooses the plain table, not a full disk.
    if (m_allowFTS5 && exec(kBodyTable.constData())) {
        m_usesFTS5 = true;
    } else {
        if (m_allowFTS5 && indexFailureOf(m_db) != IndexFailure::ofTheCall)
            return failed();
        m_usesFTS5 = false;
        if (!exec(kPlainTable) && indexFailureOf(m_db) != IndexFailure::ofTheCall)
            return failed();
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
    protectFiles(folder);
    return Opened::ok;
}

bool TextIndexDatabase::noteFailure()
{
    switch (indexFailureOf(m_db)) {
    case IndexFailure::damaged: setAside(indexFailureText(m_db)); return true;
    case IndexFailure::noSpace: noteFault(Fault::noSpace, indexFailureText(m_db)); break;
    case IndexFailure::unavailable: noteFault(Fault::unavailable, indexFailureText(m_db)); break;
    case IndexFailure::ofTheCall: break;
    }
    return false;
}

void TextIndexDatabase::checkDamage()
{
    // The code stays from the last call that failed; one that met a damaged
    // page or file is enough.
    if (m_db && indexFailureOf(m_db) == IndexFailure::damaged)
        setAside(indexFailureText(m_db));
}

void TextIndexDatabase::noteFault(Fault fault, const QString& why, bool opening)
{
    if (m_health.fault == fault)
        return;
    m_health.fault = fault;
    if (fault == Fault::noSpace) {
        qWarning().noquote() << "Text index: no space left to store recognised text in" << filePath()
                             << '(' + why.simplified() + ");"
                             << "it is tried again while indexing is on";
    } else if (fault == Fault::unavailable) {
        qWarning().noquote() << "Text index:" << filePath()
                             << (opening ? "cannot be opened (" : "cannot be written (") + why.simplified() + ");"
                             << "it is tried again while indexing is on";
    }
}

void TextIndexDatabase::noteWritten() { m_health.fault = Fault::none; }

bool TextIndexDatabase::setAside(const QString& why)
{
    close();
    const QString file = filePath();
    const QString aside = AtomicFile::keepAside(file);
    if (aside.isEmpty() && errno != ENOENT) {
        noteFault(Fault::unavailable,
                  why + QStringLiteral(", and it could not be set aside: ")
                      + QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // The write-ahead log goes with the file it was written for (a new
    // database must not replay it); the shared-memory index is remade.
    const QString wal = file + QLatin1String("-wal");
    if (!aside.isEmpty())
        AtomicFile::renameNoReplace(AT_FDCWD, QFile::encodeName(wal), AT_FDCWD,
                                    QFile::encodeName(aside + QLatin1String("-wal")));
    QFile::remove(wal);
    QFile::remove(file + QLatin1String("-shm"));
    ++m_health.rebuilds;
    qWarning().noquote() << "Text index: the database" << file << "is damaged (" + why.simplified() + ");"
                         << (aside.isEmpty() ? QStringLiteral("it is gone;") : "it is kept as " + aside + ',')
                         << "and a new index is built from the library";
    // Only the newest damaged copy is kept: an index can be large, and a
    // database damaged at every start would otherwise fill the disk.
    if (!aside.isEmpty())
        for (const QString& removed : AtomicFile::removeEarlierAside(file, aside, {QByteArrayLiteral("-wal")}))
            qWarning().noquote() << "Text index: the earlier damaged copy" << removed << "is removed";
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
    if (!openIfNeeded())
        return 0;
    const int n = int(scalarInt("SELECT COUNT(*) FROM docs"));
    checkDamage();
    return n;
}

int TextIndexDatabase::countWithText()
{
    if (!openIfNeeded())
        return 0;
    const int n = int(scalarInt("SELECT COUNT(*) FROM docs WHERE chars > 0"));
    checkDamage();
    return n;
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
    if (!openIfNeeded())
        return out;
    {
        Statement st(m_db, "SELECT path, mtime, size FROM docs");
        while (st.ok() && st.step() == SQLITE_ROW)
            out.insert(st.text(0), Fingerprint{st.real(1), st.int64(2)});
    }
    checkDamage();
    return out;
}

std::optional<QString> TextIndexDatabase::text(const QString& path)
{
    if (!openIfNeeded())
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
    if (!openIfNeeded())
        return false;
    Statement st(m_db, "SELECT 1 FROM docs WHERE path = ?");
    return st.ok() && st.bind(1, path) && st.step() == SQLITE_ROW;
}
