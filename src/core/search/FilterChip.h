#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// One visible facet of a search filter.
struct FilterChip {
    enum class Kind { text, kind, date, size, source, folder };

    Kind kind = Kind::text;
    QString label;

    // The raw value of the kind.
    QString id() const { return rawValue(kind); }
    static QString rawValue(Kind k);
    static std::optional<Kind> kindFromRawValue(QStringView raw);

    bool operator==(const FilterChip& o) const { return kind == o.kind && label == o.label; }
};

size_t qHash(const FilterChip& c, size_t seed = 0);
