/*
 * Presents one index record as metadata values. An item holds a shared read-only snapshot, so its
 * values stay as they were when that was taken. The typed accessors and value() read the same
 * fields but mark absence differently: an empty optional, an empty list or false on one side, an
 * invalid QVariant on the other. A lookup by name resolves the name first and then takes the same
 * path as the enum. Only text content goes beyond the snapshot, to the attribute reader.
 */
#include "MetadataItem.h"

#include "IndexAttributes.h"
#include "platform/contenttypes/ContentType.h"

#include <QDateTime>

namespace {
QVariant utcDate(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC); }
} // namespace

// The record must not be null: the accessors dereference it without a test.
MetadataItem::MetadataItem(IndexAttributes* attributes, std::shared_ptr<const MetadataRecordSnapshot> record)
    : m_attributes(attributes), m_record(std::move(record))
{}

QString MetadataItem::path() const { return m_record->path; }

QString MetadataItem::name() const { return m_record->name; }

std::optional<qint64> MetadataItem::size() const
{
    // An empty file gives 0 and a folder nothing, so the two stay apart.
    return m_record->isFolder ? std::nullopt : std::optional<qint64>(m_record->size);
}

std::optional<QString> MetadataItem::contentType() const
{
    // A negative type is no index, so it has to be caught before the lookup, whose result is
    // dereferenced at once.
    if (m_record->type < 0)
        return std::nullopt;
    return ContentType::fromIndex(m_record->type)->identifier();
}

std::optional<QDateTime> MetadataItem::date(MetadataAttribute attribute) const
{
    const MetadataRecordSnapshot& r = *m_record;
    // Stays empty both for an attribute that is no date and for a date the record lacks; 0 ms is a
    // real date, the epoch.
    std::optional<qint64> ms;
    switch (attribute) {
    case MetadataAttribute::fsContentChangeDate: ms = r.modified; break;
    case MetadataAttribute::fsCreationDate: ms = r.created; break;
    case MetadataAttribute::dateAdded: ms = r.added; break;
    case MetadataAttribute::lastUsedDate: ms = r.lastUsed; break;
    default: break;
    }
    if (!ms)
        return std::nullopt;
    QDateTime d = QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC);
    return d.isValid() ? std::optional<QDateTime>(d) : std::nullopt;
}

bool MetadataItem::isScreenCapture() const { return m_record->isScreenCapture; }

// A missing list and an empty one look the same to the caller.
QStringList MetadataItem::whereFroms() const { return m_record->whereFroms.value_or(QStringList()); }

std::optional<std::pair<int, int>> MetadataItem::pixelSize() const { return m_record->pixelSize; }

QVariant MetadataItem::value(const QString& attributeName) const
{
    const std::optional<MetadataAttribute> a = MetadataAttributes::fromName(attributeName);
    return a ? value(*a) : QVariant();
}

QVariant MetadataItem::value(MetadataAttribute attribute) const
{
    const MetadataRecordSnapshot& r = *m_record;
    switch (attribute) {
    case MetadataAttribute::path: return path();
    case MetadataAttribute::fsName: return r.name;
    case MetadataAttribute::fsSize: return r.isFolder ? QVariant() : QVariant(r.size);
    case MetadataAttribute::fsContentChangeDate: return utcDate(r.modified);
    case MetadataAttribute::fsCreationDate: return r.created ? utcDate(*r.created) : QVariant();
    case MetadataAttribute::dateAdded: return r.added ? utcDate(*r.added) : QVariant();
    case MetadataAttribute::lastUsedDate: return r.lastUsed ? utcDate(*r.lastUsed) : QVariant();
    case MetadataAttribute::contentType:
        if (r.type < 0)
            return {};
        return ContentType::fromIndex(r.type)->identifier();
    case MetadataAttribute::contentTypeTree:
        if (r.type < 0) // a file of no known type is plain data
            return QStringList{QStringLiteral("public.data"), QStringLiteral("public.item")};
        return ContentType::fromIndex(r.type)->tree();
    case MetadataAttribute::isScreenCapture: return r.isScreenCapture ? QVariant(true) : QVariant();
    case MetadataAttribute::whereFroms:
        if (!r.whereFroms || r.whereFroms->isEmpty())
            return {};
        return *r.whereFroms;
    case MetadataAttribute::pixelWidth:
    case MetadataAttribute::pixelHeight:
        if (!r.pixelSize)
            return {};
        // The pair holds the width first: {1920, 1080} gives 1920 for pixelWidth and 1080 for
        // pixelHeight.
        return attribute == MetadataAttribute::pixelWidth ? r.pixelSize->first : r.pixelSize->second;
    case MetadataAttribute::durationSeconds: return {};
    case MetadataAttribute::textContent: {
        // An empty text still gives a valid QVariant; only the lack of a text gives an invalid
        // one.
        const std::optional<QString> t = m_attributes->textContent(r);
        return t ? QVariant(*t) : QVariant();
    }
    }
    return {};
}
