#pragma once

#include "features/textindex/TextHit.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

struct sqlite3;

// The one store of recognised text: an SQLite file "text-index.sqlite" in its
// own folder, one row per processed file in `docs` (path, fingerprint, when,
// how many characters) and its text in the FTS5 table `body`, or in the plain
// table `body_plain` searched with LIKE where the SQLite library has no FTS5.
//
// Not thread-safe: one instance owns one connection and is used from one
// thread only (the text index service's database thread). Nothing raises;
// every failure gives the operation's empty value.
//
// Searches rank every matching file with FTS5's bm25 formula (with the
// documents' lengths kept in memory rather than looked up row by row) and
// build snippets only for the files returned, and only when asked for. The FTS5 table keeps prefix
// indexes for prefixes of 2 to 4 letters; a table made before them is rebuilt
// with them when the database is opened.
//
// The recognised text is private: the folder is kept at mode 0700 and the
// database files at 0600, and deleted rows are overwritten (secure_delete).
// Nothing is changed through a link: only regular files have their mode set,
// and a link in the place of the write-ahead log or its index is removed as
// itself.
//
// A damaged database is never used: one that is not a database (or not a
// file), fails SQLite's quick check when it is opened, or gives a corruption
// error to any call is closed and kept aside as "<file>.corrupt-<time>" (its
// write-ahead log beside it), the copies set aside before it are removed, and
// the next call begins a new, empty one. A
// write that fails for the whole database (no space, not writable) is
// remembered until a write succeeds. Each of these is logged once.
class TextIndexDatabase {
public:
    struct Fingerprint {
        double mtime = 0;
        qint64 size = 0;
        bool operator==(const Fingerprint&) const = default;
    };

    inline static const QString fileName = QStringLiteral("text-index.sqlite");
    // The most words of a query that are searched for.
    static constexpr int maximumQueryWords = 8;

    // $XDG_DATA_HOME/Selvane/TextIndex (the user's application-support folder).
    static QString defaultDirectory();

    // Stores the folder; opens nothing. Without `allowFTS5` the plain table
    // is used even where FTS5 is there (tests of the fallback).
    explicit TextIndexDatabase(QString directory, bool allowFTS5 = true);
    ~TextIndexDatabase();
    TextIndexDatabase(const TextIndexDatabase&) = delete;
    TextIndexDatabase& operator=(const TextIndexDatabase&) = delete;

    const QString& directory() const { return m_directory; }
    QString filePath() const;
    // Whether searches use the FTS5 table; set at every successful open.
    bool usesFTS5() const { return m_usesFTS5; }

    // Why writes fail for the whole database: the disk (or the user's quota)
    // is full, or the database cannot be written for another reason (not
    // writable, an I/O error, locked by another program).
    enum class Fault { none, noSpace, unavailable };
    struct Health {
        // How many times a damaged database was set aside for a new one.
        int rebuilds = 0;
        // Why the last open or write failed; none again once a write succeeds
        // or a new connection is made.
        Fault fault = Fault::none;
    };
    Health health() const { return m_health; }

    // Opens the connection when it is not open yet (making the folder and the
    // tables); false when the database cannot be opened. A damaged database
    // is set aside and a new one opened in its place.
    bool openIfNeeded();
    bool isOpen() const { return m_db != nullptr; }
    void close();

    // Closes the connection and removes the database file and its companions.
    void deleteAll();
    int count();
    int countWithText();
    // Bytes of the database file and its -wal and -shm companions.
    qint64 sizeOnDisk() const;
    QHash<QString, Fingerprint> fingerprints();
    // The stored text, none when nothing or an empty text is stored.
    std::optional<QString> text(const QString& path);
    // Whether the file was processed (with or without text).
    bool isIndexed(const QString& path);
    // What a search answers for each hit: the path and a snippet (the
    // matches strip), or the path alone (the library's search, which shows
    // files, not excerpts; no text is read for it).
    enum class Detail { snippets, paths };
    // At most `limit` hits for the words of the query, best first with FTS5.
    QList<TextHit> search(const QString& query, int limit, Detail detail = Detail::snippets);
    // Replaces the file's rows in one transaction; false (and nothing
    // changed) when any step fails.
    bool upsert(const QString& path, double mtime, qint64 size, const QString& text);
    // Removes the files' rows in one transaction; false when it failed.
    bool remove(const QStringList& paths);

    // The words of a query: lower-cased, split at everything that is not a
    // letter, mark or digit, the first eight.
    static QStringList queryWords(const QString& query);
    // The FTS5 MATCH expression for the words: quoted prefix terms joined by " AND ".
    static QString matchExpression(const QStringList& words);
    // A one-line excerpt of `text` around the first occurrence of `word`
    // (ignoring case and diacritics), the match between "«" and "»".
    static QString makeSnippet(const QString& text, const QString& word);
    // Line feeds to spaces, double spaces to single, trimmed.
    static QString cleanSnippet(QString snippet);
    // User-perceived characters.
    static qsizetype characterCount(const QString& text);

private:
    enum class Opened { ok, damaged, failed };
    Opened openOnce(QString* damage);
    // What the connection's last failure means for the database: it is set
    // aside when damaged, its fault noted otherwise. True when it was damaged.
    bool noteFailure();
    // Logs a new fault once, saying whether opening or writing failed and why.
    void noteFault(Fault fault, const QString& why, bool opening = false);
    void noteWritten();
    // Rolls back a write that failed and notes why it failed.
    void failedWrite();
    // Closes the connection and keeps the database aside; false when it
    // could not be moved.
    bool setAside(const QString& why);
    // Called when a call ends: a corruption met by any of its statements sets
    // the database aside.
    void checkDamage();
    bool exec(const char* sql);
    bool removeLocked(const QString& path);
    qint64 scalarInt(const char* sql);
    const char* bodyTable() const { return m_usesFTS5 ? "body" : "body_plain"; }
    // Closes the folder (its resolved path) and the files in it to others; a
    // link in the place of the write-ahead log or its index is removed.
    void protectFiles(const QString& folder) const;
    void migrateBody();
    bool registerRanking();
    bool loadLengths();
    void noteStored(qint64 rowId);
    void forgetLengths();
    QList<TextHit> findHits(const QString& query, int limit, Detail detail);
    QList<TextHit> rankedSearch(const QStringList& words, int limit, Detail detail);

    class Statement;
    struct Ranking;

    QString m_directory;
    sqlite3* m_db = nullptr;
    bool m_usesFTS5 = false;
    bool m_allowFTS5 = true;
    Health m_health;
    // The ranking function's state while FTS5 is in use (TextIndexRanking.h).
    std::unique_ptr<Ranking> m_ranking;
};
