#pragma once

#include "core/model/FileItem.h"

#include <QList>
#include <QMetaType>
#include <QString>

// One clean-up card: a group of files proposed for the Trash.
struct CleanupSuggestion {
    QString id;
    QString title;
    QString detail;
    QString symbol; // name of the symbol shown with it
    QList<FileItem> items;

    // All fields; the items element by element with the file record's equality.
    bool operator==(const CleanupSuggestion& o) const
    {
        return id == o.id && title == o.title && detail == o.detail && symbol == o.symbol && items == o.items;
    }
    bool operator!=(const CleanupSuggestion& o) const { return !(*this == o); }
};

size_t qHash(const CleanupSuggestion& s, size_t seed = 0);

Q_DECLARE_METATYPE(CleanupSuggestion)
