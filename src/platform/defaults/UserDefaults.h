#pragma once

#include "platform/concurrency/BackgroundWork.h"
#include "platform/defaults/SettingsFile.h"

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QHash>
#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// The application's settings: one typed key/value file in the XDG config folder.
//
// Every value keeps its type across restarts (Boolean, 64-bit integer, double,
// string, string array, data). Absent keys stay absent, and a typed read of a
// value of another type gives nothing, as if the key were absent. A change made
// by another process that rewrites the file is noticed and reported through the
// same signals as a change made here.
//
// The file is never lost: a write re-reads the file under a lock shared with
// other processes and changes only the keys changed here, so that two copies
// of the application writing at once keep each other's keys; a value this
// version does not understand is written back as it was (and reads as absent);
// a file that does not read as a settings document is never overwritten but
// kept aside as "<name>.corrupt-<time>"; and a file that is missing or
// unreadable for a moment is never taken for "no settings" (only a file that is
// absent at the first load is).
//
// A file too large to be a settings file (over 256 KiB, some thousands of
// settings) counts as one that does not read, and a write that would make
// one fails. Writes are made in the background, never on the caller's
// thread: a change is seen here at once and reaches the file shortly after
// (`flush` waits for it). Between two processes the last write wins, as
// before: a change here written just after another process changed the same
// key replaces that change. A write that fails is logged and reported once by
// `writeFailed` until a write succeeds again; the change is kept here and
// written with the next one.
class UserDefaults : public QObject {
    Q_OBJECT
public:
    // The application's settings file: "$XDG_CONFIG_HOME/selvane/defaults.json".
    static UserDefaults& standard();
    static QString standardFilePath();

    // A settings store backed by the given file (tests use a private one).
    explicit UserDefaults(const QString& filePath, QObject* parent = nullptr);
    ~UserDefaults() override;

    QString filePath() const { return m_path; }

    // The stored value as it was written (Bool, LongLong, Double, String,
    // StringList or ByteArray), or an invalid QVariant when absent.
    QVariant value(const QString& key) const;
    bool contains(const QString& key) const;

    std::optional<bool> boolValue(const QString& key) const;
    std::optional<qint64> integer(const QString& key) const;
    // An integer reads as a double too.
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    std::optional<QStringList> stringArray(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;

    // Stores a value; an invalid QVariant removes the key. Types other than the
    // six above are converted where Qt can (int -> integer, float -> double);
    // anything else is not stored.
    void setValue(const QString& key, const QVariant& value);
    void setBool(const QString& key, bool v) { setValue(key, QVariant(v)); }
    void setInteger(const QString& key, qint64 v) { setValue(key, QVariant(v)); }
    void setDouble(const QString& key, double v) { setValue(key, QVariant(v)); }
    void setString(const QString& key, const QString& v) { setValue(key, QVariant(v)); }
    void setStringArray(const QString& key, const QStringList& v) { setValue(key, QVariant(v)); }
    void setData(const QString& key, const QByteArray& v) { setValue(key, QVariant(v)); }
    void remove(const QString& key);

    // Reads the file again (also done automatically when it changes on disk).
    // A file that is missing or not complete leaves the values as they are.
    void reload();

    // Writes what was changed here and not yet written, on the calling
    // thread, after any write already under way.
    void flush();

    // The largest file that is read as a settings file.
    static constexpr qint64 maximumFileBytes = SettingsFile::maximumBytes;

signals:
    // One key changed (added, removed or given another value), here or in another process.
    void valueChanged(const QString& key);
    // Something changed; emitted once after one or more valueChanged.
    void changed();
    // Changes made here could not be written (`reason` says why); they are
    // kept in memory and written with the next change. Emitted on the
    // store's thread, once until a write succeeds again.
    void writeFailed(const QString& reason);

private:
    static std::optional<QVariant> normalized(const QVariant& v);
    // Writes the pending changes now (serialised by m_writeMutex) and takes
    // in the result.
    void writePending();
    void scheduleWrite();
    void reportWrite(bool failed, const QString& problem);
    // m_values anew from m_root, with the keys in m_dirty as they are here.
    void rebuildValues();
    void watch();
    void notify(const QStringList& keys);

    QString m_path;
    // Reading it takes no lock; writing it is serialised by m_writeMutex.
    SettingsFile m_file;
    mutable QMutex m_mutex;
    // What callers see: the readable values of the file, with m_dirty applied.
    QHash<QString, QVariant> m_values;
    // The last document read from or written to the file, every value as it
    // was on disk (also the ones this version does not understand).
    QJsonObject m_root;
    // Keys changed or removed here and not yet written.
    QSet<QString> m_dirty;
    // A write is scheduled and has not begun taking the changes.
    bool m_writeScheduled = false;
    // The last write failed (reported once until one succeeds).
    bool m_writeFailing = false;
    // Held by the one write under way; taken before m_mutex.
    QMutex m_writeMutex;
    QFileSystemWatcher* m_watcher = nullptr;
    // Declared last: ended first.
    Background::WorkGroup m_work;
};
