#pragma once

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QHash>
#include <QMutex>
#include <QObject>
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
    void reload();

signals:
    // One key changed (added, removed or given another value), here or in another process.
    void valueChanged(const QString& key);
    // Something changed; emitted once after one or more valueChanged.
    void changed();

private:
    static std::optional<QVariant> normalized(const QVariant& v);
    static std::optional<QHash<QString, QVariant>> readFile(const QString& path);
    bool writeFile(const QHash<QString, QVariant>& values) const;
    void watch();
    void applyExternal(const QHash<QString, QVariant>& fresh);

    QString m_path;
    mutable QMutex m_mutex;
    QHash<QString, QVariant> m_values;
    QFileSystemWatcher* m_watcher = nullptr;
};
