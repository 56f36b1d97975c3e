#pragma once

#include "MetadataAttribute.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <utility>

class IndexAttributes;
struct MetadataRecordSnapshot;

// One result of a MetadataQuery: the file's attributes as the index held them
// when the result was read. Attribute values, by metadata name:
//   "kMDItemPath", "kMDItemFSName", "kMDItemContentType", "kMDItemTextContent": QString
//   "kMDItemFSSize": qint64 (absent for folders)
//   "kMDItemFSContentChangeDate", "kMDItemFSCreationDate", "kMDItemDateAdded",
//   "kMDItemLastUsedDate": QDateTime in UTC
//   "kMDItemContentTypeTree", "kMDItemWhereFroms": QStringList
//   "kMDItemIsScreenCapture": true (absent when the file is no capture)
//   "kMDItemPixelWidth", "kMDItemPixelHeight": int
//   "kMDItemDurationSeconds": always absent
// An attribute the file does not have, or a name the index does not know, gives
// an invalid QVariant. Where-froms and pixel sizes are what the index had
// learnt when the result was read (its background reader fills them in soon
// after a file appears; a query whose predicate tests where-froms reads them
// at once). Text content is read from the file on first use, then cached, so
// reading it may block briefly.
//
// An item must not outlive its index (the process-wide one lives for good).
class MetadataItem {
public:
    QVariant value(MetadataAttribute attribute) const;
    QVariant value(const QString& attributeName) const;
    QString path() const;

    // The same attributes, typed, for readers that take many items at once;
    // each is what `value()` holds, or nothing where it is absent.
    QString name() const;
    std::optional<qint64> size() const;
    std::optional<QString> contentType() const;
    // One of the four date attributes.
    std::optional<QDateTime> date(MetadataAttribute attribute) const;
    bool isScreenCapture() const;
    QStringList whereFroms() const;
    std::optional<std::pair<int, int>> pixelSize() const;

private:
    friend class MetadataQuery;
    friend class IndexNameSearch;
    MetadataItem(IndexAttributes* attributes, std::shared_ptr<const MetadataRecordSnapshot> record);

    IndexAttributes* m_attributes; // reads the text on demand
    std::shared_ptr<const MetadataRecordSnapshot> m_record;
};
