#pragma once

#include "core/model/FileItem.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

// The browser's sort keys, with the ordering of a list of files by a key.
class SortKey {
public:
    // `date` is the date added (FileItem::effectiveDate); `modified` the
    // date of the last change to the contents.
    enum Value : std::uint8_t { date, name, size, kind, modified };

    constexpr SortKey(Value v = date) : m_value(v) {}
    constexpr operator Value() const { return m_value; }

    static const QList<SortKey>& allCases();
    // Exactly one of "date", "name", "size", "kind", "modified" (case-sensitive); nothing otherwise.
    static std::optional<SortKey> fromRawValue(QStringView raw);
    QString rawValue() const;
    QString id() const { return rawValue(); }

    // The items in the order of this key and direction.
    //  - date: newest effective date first; modified: newest modification first
    //    (files without one last), each to the minute (as shown); size: largest
    //    first. Flipped when ascending.
    //  - name: the locale's collation, case-insensitive, digit runs by value (A to Z);
    //    kind: lower-cased extension, then name, by Unicode scalar values of the
    //    composed texts (A to Z). Flipped when not ascending.
    // Items the key holds equal follow their names (A to Z, either way), then
    // their paths: the order never depends on the order the items came in.
    QList<FileItem> sorted(const QList<FileItem>& items, bool ascending) const;
    // The same order as positions in `items`, without copying the records.
    std::vector<qsizetype> sortedIndices(const QList<FileItem>& items, bool ascending) const;

private:
    Value m_value;
};

// A sort key with its direction (`ascending` as SortKey::sorted takes it).
struct SortOrder {
    SortKey key = SortKey::date;
    bool ascending = false;
};

inline size_t qHash(SortKey k, size_t seed = 0) { return qHash(k.rawValue(), seed); }

Q_DECLARE_METATYPE(SortKey)
