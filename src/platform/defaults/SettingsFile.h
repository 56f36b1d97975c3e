#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QVariant>

#include <optional>

// The settings file on disk (UserDefaults keeps the values in memory): its
// format, reading it, and writing changes into it.
//
// The document is {"format": 1, "values": {key: {"t": type, "v": value}}}, so
// that a double of 1.0 stays a double and data stays data. A write re-reads
// the file under "<file>.lock" (flock, shared with other processes) and
// replaces only the keys it changes; what it does not understand it writes
// back as it was. A file that does not read as a settings document is kept
// aside as "<file>.corrupt-<time>", never overwritten. A file that is a
// symbolic link has its target rewritten; a link to what is no regular file
// (a device, a pipe) is set aside itself, and what it points to left alone.
class SettingsFile {
public:
    // The largest file that is read as a settings file.
    static constexpr qint64 maximumBytes = 256 * 1024;

    explicit SettingsFile(QString path);

    // What reading the file gave: no file; a file that is not a settings
    // document (damaged, or being rewritten in place right now); a file that
    // could not be opened or read (permissions, I/O error); or its root.
    struct State {
        enum Status { Absent, Unreadable, Inaccessible, Readable } status = Absent;
        QJsonObject root;
    };
    State read() const;

    // The values of a document that this version understands (the others
    // stay in the document, and so in the file, but are not offered).
    static QHash<QString, QVariant> decodedValues(const QJsonObject& root);

    // What one write gave: the document now on disk (or the last one known),
    // whether the changes went in, and why not.
    struct WriteOutcome {
        bool written = false;
        bool rootKnown = false;
        QJsonObject root;
        QString problem;
    };
    // Writes the changes (a value, or nothing for a removal) into the file
    // under the file lock, merged with what other processes wrote meanwhile;
    // `knownRoot` is written when the file is gone or was set aside. One write
    // at a time per object (the caller serialises them).
    WriteOutcome writeChanges(const QHash<QString, std::optional<QVariant>>& changes, const QJsonObject& knownRoot);

private:
    bool keepAside(QString* problem) const;
    bool writeAtomically(const QJsonObject& root, QString* problem) const;
    void removeStrayTemporaryFiles() const;

    QString m_path;
    bool m_strayFilesChecked = false;
};
