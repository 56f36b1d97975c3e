// TextIndexDatabase's writes: a file's text stored or replaced, files removed.

#include "TextIndexDatabase.h"

#include "features/textindex/TextIndexRanking.h"
#include "features/textindex/TextIndexStatement.h"

#include <QDateTime>
#include <QTextBoundaryFinder>

// Counts characters as a reader sees them: an "e" with a separate combining accent is one, though
// it takes two QChars. The finder returns -1 past the end, which stops the loop, so "abc" passes
// boundaries 1, 2 and 3 and gives 3.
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

// Deletes the path's rows from both tables. The caller must have begun a transaction and must undo
// it on false, since some rows may already be gone. A path that is not stored counts as success.
bool TextIndexDatabase::removeLocked(const QString& path)
{
    // The ids are collected and the select closed before the first delete, so the table is not
    // changed while it is being read.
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
    if (!openIfNeeded())
        return false;
    // Every step is checked: a failed insert must not leave the text under
    // another file's row id, and a failed commit must not leave the
    // transaction open.
    bool ok = exec("BEGIN IMMEDIATE") && removeLocked(path);
    qint64 rowId = 0;
    if (ok) {
        Statement insert(m_db, "INSERT INTO docs(path, mtime, size, indexed_at, chars) VALUES(?, ?, ?, ?, ?)");
        const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        ok = insert.ok() && insert.bind(1, path) && insert.bind(2, mtime) && insert.bind(3, size) && insert.bind(4, now)
            && insert.bind(5, qint64(characterCount(text))) && insert.run();
        // Read at once, because a later insert on this connection can change the value.
        if (ok)
            rowId = sqlite3_last_insert_rowid(m_db);
    }
    // A file without text still gets its row in docs, with 0 characters, but none in the body
    // table.
    if (ok && !text.isEmpty()) {
        Statement insert(m_db, QByteArray("INSERT INTO ") + bodyTable() + "(rowid, text) VALUES(?, ?)");
        ok = insert.ok() && insert.bind(1, rowId) && insert.bind(2, text) && insert.run();
    }
    if (ok && exec("COMMIT")) {
        if (!text.isEmpty())
            noteStored(rowId);
        noteWritten();
        return true;
    }
    failedWrite();
    return false;
}

void TextIndexDatabase::failedWrite()
{
    // removeLocked may already have made the ranking forget rows that the rollback brings back.
    forgetLengths();
    // Read before the rollback, which clears the failure's code. A damaged
    // database is closed (which rolls back) and set aside.
    if (!noteFailure())
        exec("ROLLBACK");
}

// Removes all the paths in one transaction: the first failure stops the loop and undoes the
// removals before it. An empty list succeeds without a transaction, provided the database opens.
bool TextIndexDatabase::remove(const QStringList& paths)
{
    if (!openIfNeeded())
        return false;
    if (paths.isEmpty())
        return true;
    bool ok = exec("BEGIN IMMEDIATE");
    for (const QString& path : paths) {
        if (!ok || !(ok = removeLocked(path)))
            break;
    }
    if (ok && exec("COMMIT")) {
        noteWritten();
        return true;
    }
    failedWrite();
    return false;
}
