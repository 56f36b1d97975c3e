#pragma once

#include "core/model/FileItem.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

// Finds files by walking folders, without the metadata index.
//
// `scan()` walks `roots` in order, each depth-first in the order the file
// system lists each folder, skipping hidden entries and the insides of
// packages and never following symbolic links; it returns the regular files
// and packages that are not noise and belong to a category, each path once,
// at most `limit` of them. `listFolder()` lists one folder's own entries,
// newest first. Neither fails: what cannot be read gives fewer records.
// Entries whose names are not valid UTF-8 cannot be named by a path text and
// are passed over (with everything below them).
class DirectoryScanner {
public:
    // The folders `scan()` walks, in this order.
    QList<QUrl> roots;
    // The most files `scan()` returns.
    int limit = 60000;
    // The deepest level looked at; an entry directly inside a root is at level 1.
    int maxDepth = 8;

    // Walks the roots on the thread pool (lower priority) and gives the
    // records in walk order. The scanner's fields are read when it is called.
    QCoro::Task<QList<FileItem>> scan() const;
    // Lists one folder, without recursion, on the thread pool (higher
    // priority); records newest first by effective date, ties in listing order.
    static QCoro::Task<QList<FileItem>> listFolder(QUrl folder);

    // The blocking walk that `scan()` runs off the calling thread.
    QList<FileItem> walk() const;
    // The blocking listing that `listFolder()` runs off the calling thread.
    static QList<FileItem> listFolderNow(const QString& folderPath);
};
