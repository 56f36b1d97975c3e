#pragma once

#include "core/model/FileCategory.h"
#include "platform/contenttypes/ContentType.h"
#include "platform/files/FileFacts.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// One file of the library: a plain value identified by its path.
struct FileItem {
    // The file's standardized absolute path (no "." or ".." parts); the
    // record's identity. `url()` gives it as a file URL.
    QString path;
    QString name;
    qint64 size = 0;
    std::optional<QString> contentType;
    std::optional<QDateTime> created;
    std::optional<QDateTime> modified;
    std::optional<QDateTime> lastOpened;
    std::optional<QDateTime> dateAdded;
    QStringList whereFroms;
    std::optional<int> pixelWidth;
    std::optional<int> pixelHeight;
    std::optional<double> durationSeconds;
    // The one-byte members together at the end: the library holds tens of
    // thousands of records, and padding after each would cost 8 bytes a record.
    bool isScreenCapture = false;
    FileCategorySet categories;

    QUrl url() const { return QUrl::fromLocalFile(path); }
    const QString& id() const { return path; }
    // The last path component's extension ("" when none).
    QString pathExtension() const;
    // First of dateAdded, modified, created; the distant past when none.
    QDateTime effectiveDate() const;
    std::optional<ContentType> utType() const;
    // A folder (not a bundle or a launcher, which are shown as files).
    bool isFolder() const;
    QString kindDescription() const;

    // A record from the file system (one statx call, through symbolic links);
    // nothing when the file cannot be examined.
    static std::optional<FileItem> fromDisk(const QString& path);
    // The record of a file from its facts: the one place a record is made
    // from what the disk says (fromDisk, the folder walk). `path` must already
    // be standardized and `name` be its last component (the folder walk knows
    // both without further work); `inCaptureFolder`: its folder is a
    // screenshot folder (ScreenCaptureRule).
    static FileItem fromFacts(const FileFacts& facts, QString path, QString name, bool inCaptureFolder);
    // The name the library shows for a file: an application's desktop entry
    // goes by the Name it gives (DesktopEntry), every other file by its file
    // name. `modified` lets repeated look-ups of an unchanged entry skip
    // reading it again.
    static QString displayName(const QString& path, const QString& fileName, const std::optional<QString>& contentType,
                               const std::optional<QDateTime>& modified);
    // A record from the path alone: no size, type or dates.
    static FileItem fromPath(const QString& path);
    // Standardizes a path: absolute, with "." and ".." resolved.
    static QString standardizedPath(const QString& path);
    // The sort value of records without any date (year 1, UTC).
    static const QDateTime& distantPast();
    static QString extensionOf(QStringView nameOrPath);

    // Which state of its file a record describes: two records of one path
    // with the same version are equal.
    struct Version {
        QString name;
        qint64 size = 0;
        std::optional<QDateTime> modified;
        bool operator==(const Version& o) const = default;
    };
    Version version() const { return Version{name, size, modified}; }

    // Equal path and version (size, modification date and name).
    bool operator==(const FileItem& o) const;
};

// Every member moves as its bytes (Qt's shared types, optionals of them, plain
// values): lists of records grow and shrink by moving memory, not record by
// record.
Q_DECLARE_TYPEINFO(FileItem, Q_RELOCATABLE_TYPE);
static_assert(sizeof(FileItem) <= 216, "a library record grew: keep its small members together");

inline size_t qHash(const FileItem& item, size_t seed = 0) { return qHash(item.path, seed); }

Q_DECLARE_METATYPE(FileItem)
