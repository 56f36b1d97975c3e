#pragma once

#include <QHashFunctions>
#include <QMetaType>
#include <QString>

// One text-search hit: the stored path of a file and a one-line excerpt of its
// text in which each matched stretch stands between "«" and "»", with "…"
// where text was cut off.
struct TextHit {
    QString path;
    QString snippet;

    bool operator==(const TextHit&) const = default;
};

inline size_t qHash(const TextHit& hit, size_t seed = 0) { return qHashMulti(seed, hit.path, hit.snippet); }

Q_DECLARE_METATYPE(TextHit)
