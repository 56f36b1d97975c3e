#pragma once

#include <QHash>
#include <QString>

// A download source as the service hands it out: id, display name and icon
// symbol of a catalogue row, or of a site outside the catalogue.
struct SourceCatalogEntry {
    QString id;
    QString displayName;
    QString symbol;

    bool operator==(const SourceCatalogEntry& o) const = default;
};

inline size_t qHash(const SourceCatalogEntry& s, size_t seed = 0) { return qHashMulti(seed, s.id, s.displayName, s.symbol); }
