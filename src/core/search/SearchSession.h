#pragma once

#include "core/model/FileItem.h"
#include "core/search/SearchFilter.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>
#include <stop_token>

class LibraryStore;

// One consumer's search of a library: the main window (through its
// SearchController), quick search and the intents each own one, so their
// searches never cancel or overwrite one another. A session keeps its own
// filter, results and progress; a newer request stops the one still running,
// and a stopped search never publishes. A filter runs through the library's
// one search (`LibraryStore::searchInto`). Files the library reports removed
// (moved to the Trash, deleted) leave the results at once.
class SearchSession : public QObject {
    Q_OBJECT
public:
    // `store` must outlive the session or be a QObject the session can watch
    // (it is held weakly: a session whose store is gone publishes nothing).
    explicit SearchSession(LibraryStore& store, QObject* parent = nullptr);
    ~SearchSession() override;

    // Runs `filter`; an empty filter clears the results at once.
    void run(const SearchFilter& filter, std::optional<int> limit = std::nullopt);
    // Stops the running search (its results never arrive); the last results stay.
    void cancel();

    // The filter of the running or last search: the one the results belong
    // to once the search ends.
    const SearchFilter& filter() const { return m_filter; }
    const QList<FileItem>& results() const { return m_results; }
    // The result with this path (a file's id), if any.
    std::optional<FileItem> item(const QString& id) const;
    bool isSearching() const { return m_isSearching; }
    // Whether the results are the complete answer (not a first, quicker one).
    bool isComplete() const { return m_complete; }

signals:
    // An answer arrived (also one equal to the last), or results were dropped.
    void resultsChanged();
    void isSearchingChanged();
    // The running search ended with its complete answer (also when stopped: never).
    void finished();

private:
    void setSearching(bool on);
    // Stops the running search, if any, and drops what it would publish.
    void stopRunning();
    void setResults(const QList<FileItem>& results);
    void dropRemoved(const QList<QUrl>& urls);

    QPointer<LibraryStore> m_store;
    SearchFilter m_filter;
    QList<FileItem> m_results;
    // Where each path's first record sits in the results.
    QHash<QString, qsizetype> m_index;
    bool m_isSearching = false;
    bool m_complete = true;
    std::optional<std::stop_source> m_running;
    quint64 m_generation = 0;
};
