#pragma once

#include <QByteArrayView>
#include <QStringList>

#include <optional>

// A small, bounded reader of the binary property-list format ("bplist00")
// that understands exactly one shape: a root array whose elements are all
// strings (ASCII or UTF-16). That is how other systems record a downloaded
// file's URLs in "com.apple.metadata:kMDItemWhereFroms".
//
// Every offset, count and length is checked against the input before it is
// used; anything else — another root type, a nested container, a number or
// date inside the array, a truncated or inconsistent file — gives nothing.
// Work and memory are linear in the input's size.
class BinaryPropertyList {
public:
    BinaryPropertyList() = delete;

    // The strings of a root array of strings, in order (empty strings kept);
    // nothing when the bytes are not such a property list.
    static std::optional<QStringList> stringArray(QByteArrayView data);

    // The binary property list of an array of strings (ASCII where a string
    // is plain ASCII, UTF-16 otherwise): what `stringArray` reads back.
    static QByteArray encodeStringArray(const QStringList& strings);
};
