#pragma once

#include "core/model/FileItem.h"
#include "core/search/SearchFilter.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>
#include <stop_token>

class LibraryStore;

// One consumer's search of a library: the panel, an intent, the command line
// and the main window each own one, so their searches never cancel or
// overwrite one another. A session keeps its own filter, results and
// progress; a newer request stops the one still running, and a stopped
// search never publishes. Text runs through the one parser
// (`NaturalQueryParser`), a filter through the library's one search
// (`LibraryStore::searchInto`).
class SearchSession : public QObject {
    Q_OBJECT
public:
    // `store` must outlive the session or be a QObject the session can watch
    // (it is held weakly: a session whose store is gone publishes nothing).
    explicit SearchSession(LibraryStore& store, QObject* parent = nullptr);
    ~SearchSession() override;

    // Parses `text` and runs it (blank text clears the results).
    void runText(const QString& text, std::optional<int> limit = std::nullopt);
    // Runs `filter`; an empty filter clears the results at once.
    void run(const SearchFilter& filter, std::optional<int> limit = std::nullopt);
    // Stops the running search (its results never arrive); the last results stay.
    void cancel();

    const SearchFilter& filter() const { return m_filter; }
    const QList<FileItem>& results() const { return m_results; }
    bool isSearching() const { return m_isSearching; }
    // Whether the results are the complete answer (not a first, quicker one).
    bool isComplete() const { return m_complete; }

signals:
    void resultsChanged();
    void isSearchingChanged();
    // The running search ended with its complete answer (also when stopped: never).
    void finished();

private:
    void setSearching(bool on);

    QPointer<LibraryStore> m_store;
    SearchFilter m_filter;
    QList<FileItem> m_results;
    bool m_isSearching = false;
    bool m_complete = true;
    std::optional<std::stop_source> m_running;
    quint64 m_generation = 0;
};
