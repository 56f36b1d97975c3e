#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// Reading extended attributes (getxattr). A missing attribute, a file that is
// gone or unreadable, or a file system without extended attributes all give
// nothing; values longer than `maxSize` are not read.
//
// macOS keeps download origins in "com.apple.metadata:kMDItemWhereFroms"; on
// Linux browsers and download tools record them as the freedesktop attributes
// "user.xdg.origin.url" (the file's own URL) and "user.xdg.referrer.url" (the
// page it was fetched from). Files copied from a Mac keep its attributes
// under the "user." namespace: the where-froms list (a binary property list of
// strings) and the quarantine record; both are read too.
class ExtendedAttributes {
public:
    static constexpr qsizetype defaultMaxSize = 64 * 1024;

    // The raw value of one attribute of the file at `path` (symbolic links are followed).
    static std::optional<QByteArray> read(const QString& path, const char* name, qsizetype maxSize = defaultMaxSize);
    // The same with the path already in the file system's encoding.
    static std::optional<QByteArray> readEncoded(const QByteArray& encodedPath, const char* name,
                                                 qsizetype maxSize = defaultMaxSize);

    // The download origins of a file, in the order macOS lists them: the
    // recorded where-froms list when it holds any entry (its empty entries
    // left out), else the origin URL, then the referrer (empty and repeated
    // values left out).
    static QStringList whereFroms(const QString& path);
    static QStringList whereFromsEncoded(const QByteArray& encodedPath);

    // The recorded where-froms list exactly as stored (empty entries kept);
    // nothing when the attribute is missing or is not an array of strings.
    static std::optional<QStringList> recordedWhereFroms(const QByteArray& encodedPath);
    // The freedesktop origin and referrer URLs, in that order, trimmed; empty
    // and repeated values left out.
    static QStringList xdgWhereFroms(const QByteArray& encodedPath);

    static constexpr const char* originUrl = "user.xdg.origin.url";
    static constexpr const char* referrerUrl = "user.xdg.referrer.url";
    // The application that published (downloaded) the file.
    static constexpr const char* publisher = "user.xdg.publisher";
    static constexpr const char* macWhereFroms = "user.com.apple.metadata:kMDItemWhereFroms";
    static constexpr const char* macQuarantine = "user.com.apple.quarantine";
};
