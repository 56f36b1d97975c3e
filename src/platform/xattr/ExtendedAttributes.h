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
// page it was fetched from).
class ExtendedAttributes {
public:
    static constexpr qsizetype defaultMaxSize = 64 * 1024;

    // The raw value of one attribute of the file at `path` (symbolic links are followed).
    static std::optional<QByteArray> read(const QString& path, const char* name, qsizetype maxSize = defaultMaxSize);
    // The same with the path already in the file system's encoding.
    static std::optional<QByteArray> readEncoded(const QByteArray& encodedPath, const char* name,
                                                 qsizetype maxSize = defaultMaxSize);

    // The download origins of a file, in the order macOS lists them: the origin
    // URL, then the referrer; empty and repeated values left out.
    static QStringList whereFroms(const QString& path);
    static QStringList whereFromsEncoded(const QByteArray& encodedPath);

    static constexpr const char* originUrl = "user.xdg.origin.url";
    static constexpr const char* referrerUrl = "user.xdg.referrer.url";
};
