#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>
#include <QtGlobal>

// What one review moved to the Trash: the files moved, where each landed
// there (for "Show in Trash"), their bytes, and how many chosen files were
// not moved.
struct CleanupTrashResult {
    QList<QUrl> urls;
    QStringList landed;
    qint64 bytes = 0;
    int failed = 0;
    bool operator==(const CleanupTrashResult&) const = default;
};
