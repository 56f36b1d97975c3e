#pragma once

#include "core/library/LibraryCollection.h"
#include "core/library/LibraryEvents.h"
#include "core/model/FileCategory.h"
#include "core/model/FileItem.h"
#include "core/search/SearchFilter.h"
#include "core/spotlight/LibraryScopes.h"
#include "core/spotlight/SpotlightHealth.h"
#include "core/spotlight/SpotlightQuery.h"
#include "platform/concurrency/BackgroundWork.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class FolderWatcher;
class SpotlightQuery;
class UserDefaults;

// The one observable model of the user's file library, on the GUI thread.
//
// It fills itself from live metadata queries, one per category plus one for
// the recent files, or, when indexing is off or finds nothing, from one walk of
// the library folders. It keeps the Downloads listing current, runs searches
// for the search sessions of its consumers, and forgets files that were moved
// to the Trash. Only the store writes its fields; every change is announced
// by the field's signal.
//
// Work off the GUI thread (the health probe, the walk and its grouping, the
// Downloads listing and watch, reading text hits) runs on the disk pool, and
// a search's look-up in the index's names on the compute pool, through the
// store's work group: when the store goes, that work is stopped
// and waited for, and its results are dropped. Of loads and listings asked
// for one after another, the newest wins: an older one's result is dropped.
//
// The store keeps an index from each path to its record in every list that
// `item()` looks in; every change of those lists keeps it true, and
// `checkConsistency()` says where it is not.
//
// Its sources, by responsibility: LibraryStore.cpp (fields and loading),
// LibrarySearch.cpp (the search), LibraryLookups.cpp (lookups, the path index
// and removal).
class LibraryStore : public QObject {
    Q_OBJECT
public:
    enum class DataSource { spotlight, directoryScan };
    Q_ENUM(DataSource)

    // A store over the standard settings.
    explicit LibraryStore(QObject* parent = nullptr);
    // A store over the given settings (tests, private stores).
    explicit LibraryStore(UserDefaults& defaults, QObject* parent = nullptr);
    ~LibraryStore() override;

    // Tracked fields.
    const QHash<FileCategory, LibraryCollection>& collections() const { return m_collections; }
    const QList<FileItem>& recents() const { return m_recents; }
    // Whether the current load has answered the recents, empty or not (a
    // library of files no category takes has none, and never will).
    bool recentsLoaded() const { return m_recentsLoaded; }
    const QList<FileItem>& downloads() const { return m_downloads; }
    // Whether the Downloads folder has been listed since the store last
    // (re)loaded: the newest listing asked for has answered, empty or not.
    // `downloadsChanged` tells when it turns true.
    bool downloadsListed() const { return m_downloadsListed; }
    bool isLoading() const { return m_isLoading; }
    // Whether a load has ended: every category loaded, the recents answered
    // (empty or not), the Downloads listed and no load under way. Read it on a later turn of the
    // event loop than a change: a load that ends empty hands over to the
    // folder walk in the same turn.
    bool hasLoaded() const;
    SpotlightHealth health() const { return m_health; }
    DataSource dataSource() const { return m_dataSource; }
    const LibraryScopes& scopes() const { return m_scopes; }
    qint64 revision() const { return m_revision; }

    // Fixed at creation.
    int perCategoryLimit() const { return m_perCategoryLimit; }
    int recentsLimit() const { return m_recentsLimit; }
    int searchLimit() const { return m_searchLimit; }
    // Every file of the last folder walk (the search pool in walk mode).
    const QList<FileItem>& fallbackItems() const { return m_fallbackItems; }

    // Starts the store once; later calls do nothing.
    void start();
    // Re-reads the scopes and loads the library again.
    void reload();
    // Lists the Downloads folder again and replaces `downloads`.
    void refreshDownloads();
    // The same, done when the new list is in place (unless a later listing
    // replaced it first).
    QCoro::Task<> listDownloads();
    // The latest of dateAdded, modified and lastOpened, or the distant past.
    static QDateTime recency(const FileItem& item);

    // Lookups and removal. `item` looks in the collections first, then the
    // recents and the downloads (through the index).
    std::optional<FileItem> item(const QString& id) const;
    QList<FileItem> allItems() const;
    qint64 totalBytes() const;
    void didRemove(const QList<QUrl>& urls);
    // Files this program moved to the Trash, with where each landed: removed
    // as by `didRemove`, and told to the library's events.
    void didTrash(const QList<LibraryEvents::Trashed>& files);

    // What happens to the library's files (additions, changes, removals, the Trash), for features that
    // keep data per file. Additions and changes are looked for once a load has ended (not while it gathers).
    LibraryEvents& events() const { return *m_events; }

    // Search. The store keeps no results of its own: each consumer owns a
    // SearchSession, which runs its searches through `searchInto`.
    //
    // `performSearch` gives the matches (the cap bounds the metadata or walk
    // part; up to 200 text-index hits come on top). A metadata search answers
    // from what the index knows without waiting for many file reads (file
    // contents not yet read in the background): `performSearch` gives that
    // first answer only.
    QCoro::Task<QList<FileItem>> performSearch(SearchFilter filter, std::optional<int> limit = std::nullopt,
                                               std::stop_token stop = {});
    // The same search for a consumer that shows its results: gives its answer
    // to `publish` once, or twice when the first answer was incomplete (the
    // second is then the complete one). Nothing is published once `stop` is
    // requested or the store is gone. Starts on the next turn of the event
    // loop, so a newer request made right after can still stop it.
    using SearchPublisher = std::function<void(const QList<FileItem>& results)>;
    QCoro::Task<> searchInto(SearchFilter filter, std::optional<int> limit, std::stop_token stop,
                             SearchPublisher publish);
    // Whether a metadata search of `filter` is answered from the index's
    // names (IndexNameSearch) once the index has listed the library's
    // folders: a search of words alone. Any other search, and one the names
    // cannot answer by themselves, runs the metadata query.
    static bool searchesByName(const SearchFilter& filter);

    // The problems of the store's own bookkeeping (the path index against the
    // lists, the collections' counts), empty when there are none. A debugging
    // aid that tests call after changes.
    QStringList checkConsistency() const;

    // The health probe the store runs at every reload (replaceable for tests).
    std::function<QCoro::Task<SpotlightHealth>()> healthProbe;
    // The listing of the Downloads folder behind `refreshDownloads`
    // (replaceable for tests).
    std::function<QCoro::Task<QList<FileItem>>()> downloadsListing;

    // The store's intervals (replaceable for tests, before `start()`).
    struct Intervals {
        // How long a one-shot search query may take.
        std::chrono::milliseconds searchTimeout{20000};
        // The batching interval of the live queries' updates.
        std::chrono::milliseconds liveUpdates{500};
        // Files changed, added or used within this many (calendar) days count as recent.
        std::chrono::days recentWindow{30};
    };
    Intervals intervals;

signals:
    void collectionsChanged();
    void recentsChanged();
    void downloadsChanged();
    void isLoadingChanged();
    void healthChanged();
    void dataSourceChanged();
    void scopesChanged();
    void revisionChanged();

private:
    void startSpotlight();
    QCoro::Task<> initialGatherFinished();
    QCoro::Task<> runDirectoryScan();
    QCoro::Task<> probeAndLoad();
    struct LiveTask;
    // Applies each snapshot of a live query until its stream ends or the
    // task is cancelled: to the category's collection, or without one to
    // the recents.
    QCoro::Task<> drainLive(std::shared_ptr<LiveTask> task, std::optional<FileCategory> category);
    // The rest of a search whose first answer was incomplete: the stream that
    // gives the complete metadata answer, and how many of the first answer's
    // results came from the metadata query (the text-index hits follow them).
    struct SearchRest {
        std::shared_ptr<SpotlightQuery::Stream> stream;
        qsizetype metadataResults = 0;
    };
    QCoro::Task<QList<FileItem>> performSearchImpl(SearchFilter filter, std::optional<int> limit, std::stop_token stop,
                                                   SearchRest* rest = nullptr);
    QCoro::Task<QList<FileItem>> spotlightSearch(SearchFilter filter, int cap, std::stop_token stop,
                                                 std::shared_ptr<SpotlightQuery::Stream>* rest);
    QCoro::Task<> makeDownloadsWatcher(QUrl downloads);
    void cancelLiveTasks();
    void removeFromLists(const QList<QUrl>& urls);

    template <typename T>
    void assign(T& field, const T& value, void (LibraryStore::*changed)(), void (LibraryStore::*reindex)() = nullptr);
    void setCollection(FileCategory category, const LibraryCollection& collection);
    void setCollections(const QHash<FileCategory, LibraryCollection>& collections);
    void setRecents(const QList<FileItem>& recents);
    void setDownloads(const QList<FileItem>& downloads);
    void setIsLoading(bool v);
    void setHealth(SpotlightHealth v);
    void setDataSource(DataSource v);
    void setScopes(const LibraryScopes& v);
    void bumpRevision();

    // Where each path's first record sits in one list.
    using PathIndex = QHash<QString, qsizetype>;
    static PathIndex indexOf(const QList<FileItem>& items);
    static void checkIndex(const QString& name, const QList<FileItem>& items, const PathIndex& index,
                           QStringList& problems);
    void reindexCollections();
    void reindexRecents();
    void reindexDownloads();

    UserDefaults& m_defaults;
    LibraryEvents* m_events = nullptr;
    QHash<FileCategory, LibraryCollection> m_collections;
    QList<FileItem> m_recents;
    bool m_recentsLoaded = false;
    QList<FileItem> m_downloads;
    bool m_downloadsListed = false;
    bool m_isLoading = false;
    SpotlightHealth m_health = SpotlightHealth::unknown;
    DataSource m_dataSource = DataSource::spotlight;
    LibraryScopes m_scopes;
    qint64 m_revision = 0;

    const int m_perCategoryLimit = 3000;
    const int m_recentsLimit = 60;
    const int m_searchLimit = 1000;

    QList<std::shared_ptr<LiveTask>> liveTasks;
    std::unique_ptr<FolderWatcher> downloadsWatcher;
    // The latest Downloads listing asked for; an older one is dropped.
    quint64 m_downloadsRequest = 0;
    QList<FileItem> m_fallbackItems;
    bool m_started = false;
    QSet<FileCategory> pendingCategories;

    // The path index of the lists `item()` looks in.
    QHash<FileCategory, PathIndex> m_collectionsIndex;
    PathIndex m_recentsIndex;
    PathIndex m_downloadsIndex;

    // Last: the store's background work stops and is waited for first.
    Background::WorkGroup m_work;
};
