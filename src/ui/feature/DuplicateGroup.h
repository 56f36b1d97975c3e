#pragma once

#include "core/model/FileItem.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringView>

#include <optional>

// A group of duplicate files: byte-identical copies or look-alike photos.
struct DuplicateGroup {
    enum class Kind { exact, similar };

    QString id;
    Kind kind = Kind::exact;
    QList<FileItem> items;

    // "exact" or "similar".
    static QString rawValue(Kind k);
    static std::optional<Kind> kindFromRawValue(QStringView raw);

    // All fields; the items element by element with the file record's equality.
    bool operator==(const DuplicateGroup& o) const { return id == o.id && kind == o.kind && items == o.items; }
    bool operator!=(const DuplicateGroup& o) const { return !(*this == o); }
};

size_t qHash(const DuplicateGroup& g, size_t seed = 0);

Q_DECLARE_METATYPE(DuplicateGroup)
