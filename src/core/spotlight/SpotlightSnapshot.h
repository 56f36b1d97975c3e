#pragma once

#include "core/model/FileItem.h"

#include <QList>

// One result of a SpotlightQuery: the listed files, newest content change
// first, and the count and byte total of the results counted (all matches for
// a query that counts all, otherwise the listed ones).
struct SpotlightSnapshot {
    QList<FileItem> items;
    qint64 totalCount = 0;
    qint64 totalBytes = 0;
    // False only in the empty result of a one-shot query that timed out.
    bool isComplete = true;
};
