/*
 * Reads extended attributes through getxattr and turns the download-origin ones into string lists.
 * The calls that read a value end in readEncoded, which takes the path in the file system's
 * encoding; the QString versions only encode the path and pass it on. whereFromsEncoded tries the
 * binary property list first and falls back to the freedesktop attributes. Nothing is cached, so a
 * call sees the file as it is at that moment.
 */
#include "ExtendedAttributes.h"

#include "platform/xattr/BinaryPropertyList.h"

#include <QFile>

#include <cerrno>
#include <sys/xattr.h>

std::optional<QByteArray> ExtendedAttributes::readEncoded(const QByteArray& encodedPath, const char* name,
                                                          qsizetype maxSize)
{
    if (encodedPath.isEmpty() || maxSize <= 0)
        return std::nullopt;
    // Most values are short: try a stack buffer first, then ask for the size.
    char small[1024];
    ssize_t n = ::getxattr(encodedPath.constData(), name, small, sizeof small);
    if (n >= 0) {
        // A small limit counts here too: with maxSize 100, a 300-byte value fits the buffer but
        // still gives nothing.
        if (n > maxSize)
            return std::nullopt;
        return QByteArray(small, qsizetype(n));
    }
    // ERANGE means the value is longer than the buffer; other errors end the read, since a larger
    // buffer would not help.
    if (errno != ERANGE)
        return std::nullopt;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A null buffer of size 0 asks for the length only. A 3000-byte value fails the first
        // call, reports 3000 here and is then read into a block of that size.
        const ssize_t size = ::getxattr(encodedPath.constData(), name, nullptr, 0);
        if (size < 0 || size > maxSize)
            return std::nullopt;
        QByteArray value(qsizetype(size), Qt::Uninitialized);
        n = ::getxattr(encodedPath.constData(), name, value.data(), size_t(value.size()));
        if (n >= 0) {
            // The value may have shrunk since its size was asked, so only the bytes really read
            // are kept.
            value.truncate(qsizetype(n));
            return value;
        }
        if (errno != ERANGE) // the value grew in between: ask again
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QByteArray> ExtendedAttributes::read(const QString& path, const char* name, qsizetype maxSize)
{
    return readEncoded(QFile::encodeName(path), name, maxSize);
}

std::optional<QStringList> ExtendedAttributes::recordedWhereFroms(const QByteArray& encodedPath)
{
    const std::optional<QByteArray> v = readEncoded(encodedPath, macWhereFroms);
    if (!v)
        return std::nullopt;
    return BinaryPropertyList::stringArray(*v);
}

QStringList ExtendedAttributes::whereFromsEncoded(const QByteArray& encodedPath)
{
    // A list holding only empty strings still counts as recorded: the result is then empty and the
    // freedesktop attributes are not consulted.
    if (std::optional<QStringList> recorded = recordedWhereFroms(encodedPath); recorded && !recorded->isEmpty()) {
        recorded->removeAll(QString());
        return *recorded;
    }
    return xdgWhereFroms(encodedPath);
}

QStringList ExtendedAttributes::xdgWhereFroms(const QByteArray& encodedPath)
{
    QStringList out;
    for (const char* name : {originUrl, referrerUrl}) {
        const std::optional<QByteArray> v = readEncoded(encodedPath, name);
        if (!v)
            continue;
        // Some tools store a terminating NUL with the text.
        QByteArray bytes = *v;
        while (bytes.endsWith('\0'))
            bytes.chop(1);
        const QString text = QString::fromUtf8(bytes).trimmed();
        if (!text.isEmpty() && !out.contains(text))
            out << text;
    }
    return out;
}

QStringList ExtendedAttributes::whereFroms(const QString& path) { return whereFromsEncoded(QFile::encodeName(path)); }
