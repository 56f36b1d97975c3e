#pragma once

#include "core/model/FileItem.h"
#include "platform/concurrency/BackgroundWork.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <stop_token>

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

    // Walks the roots on the disk pool (lower priority), as work of `owner`,
    // and gives the records in walk order. The walk ends early once `stop` is
    // requested or the owner's group stops, and gives what it found so far
    // (for the caller to drop). The scanner's fields are read when it is
    // called; `owner` only then.
    QCoro::Task<QList<FileItem>> scan(Background::WorkGroup& owner, std::stop_token stop = {}) const;
    // Lists one folder, without recursion, on the disk pool (higher
    // priority), as work of `owner`; records newest first by effective date,
    // ties in listing order. Nothing when the owner's group stopped first.
    static QCoro::Task<QList<FileItem>> listFolder(QUrl folder, Background::WorkGroup& owner);

    // The blocking walk that `scan()` runs off the calling thread; it ends
    // early once `stop` is requested.
    QList<FileItem> walk(std::stop_token stop = {}) const;
    // The blocking listing that `listFolder()` runs off the calling thread.
    static QList<FileItem> listFolderNow(const QString& folderPath);
};
