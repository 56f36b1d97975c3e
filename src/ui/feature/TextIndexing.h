#pragma once

#include <QCoro/QCoroTask>

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

class LibraryStore;

// The text index of the words in images and PDFs.
class TextIndexing {
public:
    virtual ~TextIndexing() = default;

    // Whether text indexing is switched on.
    virtual bool isEnabled() const = 0;
    // Whether a background indexing pass is running.
    virtual bool isIndexing() const = 0;
    // Follows the given library from now on and keeps the index current; a further
    // call while it still follows a library changes nothing.
    virtual void start(LibraryStore* library) = 0;
    // At most `limit` URLs of files whose indexed text holds every word of the
    // query; an empty list when none does. Never fails.
    virtual QCoro::Task<QList<QUrl>> search(QString query, int limit) = 0;
    // Reloads the index statistics.
    virtual QCoro::Task<> refreshStats() = 0;

protected:
    TextIndexing() = default;
    TextIndexing(const TextIndexing&) = delete;
    TextIndexing& operator=(const TextIndexing&) = delete;
};

Q_DECLARE_INTERFACE(TextIndexing, "com.mirovant.selvane.TextIndexing")
