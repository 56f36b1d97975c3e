#pragma once

#include "core/model/FileItem.h"

#include <QList>

// One category's slice of the library.
struct LibraryCollection {
    // Newest first, at most the per-category limit.
    QList<FileItem> items;
    // Every match, including those beyond the limit.
    int totalCount = 0;
    qint64 totalBytes = 0;
    bool isLoaded = false;

    bool operator==(const LibraryCollection& o) const
    {
        return totalCount == o.totalCount && totalBytes == o.totalBytes && isLoaded == o.isLoaded && items == o.items;
    }
};
