/*
 * Wraps one SQLite statement from preparation to finalization. A caller checks ok(), binds values,
 * then steps and reads the columns of the current row. All calls share one handle, so a bind or
 * step affects what the next read sees.
 */
#pragma once

// Internal to the text index's database: shared by its sources, included by
// nothing else.

#include "features/textindex/TextIndexDatabase.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <sqlite3.h>

// A prepared statement, finalized when it goes.
class TextIndexDatabase::Statement {
public:
    Statement(sqlite3* db, const QByteArray& sql)
    {
        // A null db skips preparation, so it ends like a failed one: the handle stays null and
        // ok() is false.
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
        // SQLITE_TRANSIENT makes SQLite take its own copy, needed because utf8 is destroyed on
        // return.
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
        // The byte count is asked for after sqlite3_column_text, so it measures the UTF-8 form
        // just fetched.
        return QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, column));
    }
    qint64 int64(int column) { return sqlite3_column_int64(m_stmt, column); }
    // The view points into SQLite's memory: copy the bytes before the next step or the statement's
    // end.
    QByteArrayView blob(int column)
    {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
        return p ? QByteArrayView(p, sqlite3_column_bytes(m_stmt, column)) : QByteArrayView();
    }
    double real(int column) { return sqlite3_column_double(m_stmt, column); }

private:
    sqlite3_stmt* m_stmt = nullptr;
};
