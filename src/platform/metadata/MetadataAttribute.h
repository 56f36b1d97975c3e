#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// The item attributes the metadata index knows, by their metadata names
// ("kMDItemFSName", ...). Predicates name them as text; readers may use the
// enumeration to skip the name look-up.
enum class MetadataAttribute {
    path,                // "kMDItemPath": the file's absolute path (text)
    fsName,              // "kMDItemFSName": the file-system name (text)
    fsSize,              // "kMDItemFSSize": size in bytes (64-bit integer); absent for folders
    fsContentChangeDate, // "kMDItemFSContentChangeDate": last change of the contents (date)
    fsCreationDate,      // "kMDItemFSCreationDate": birth time (date), absent where the file system keeps none
    dateAdded,           // "kMDItemDateAdded": birth time, else the status-change time (date)
    lastUsedDate,        // "kMDItemLastUsedDate": from the desktop's recently-used list (date)
    contentType,         // "kMDItemContentType": the type identifier (text)
    contentTypeTree,     // "kMDItemContentTypeTree": the type and every type it conforms to (list of text)
    isScreenCapture,     // "kMDItemIsScreenCapture": true for screen captures, absent otherwise
    whereFroms,          // "kMDItemWhereFroms": download origins (list of text)
    pixelWidth,          // "kMDItemPixelWidth" (integer)
    pixelHeight,         // "kMDItemPixelHeight" (integer)
    durationSeconds,     // "kMDItemDurationSeconds" (double); no reader fills it here
    textContent,         // "kMDItemTextContent": the text of plain-text files (text)
};

namespace MetadataAttributes {
// The metadata name of an attribute.
QString name(MetadataAttribute attribute);
// The attribute with this metadata name, when the index knows it.
std::optional<MetadataAttribute> fromName(QStringView name);
} // namespace MetadataAttributes
