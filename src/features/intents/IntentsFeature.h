#pragma once

#include "core/model/FileItem.h"
#include "core/search/SearchFilter.h"
#include "platform/concurrency/BackgroundWork.h"
#include "ui/feature/Feature.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class AppState;
class IntentsService;
class KRunnerProvider;
class LibraryStore;
class SearchController;
class SearchSession;
class ShellSearchProvider;

// The bridge between requests from outside the application (find files, get
// the latest download, open the search) and the running library. It works
// through the main window's search controller, so it needs no window; each
// of its requests searches in a search session of its own, so requests never
// cancel one another or the window's search. A request to search in the
// application goes through the window's search controller.
//
// Before the main window starts, searches run on a private store of the
// bridge, and a request to search in the application waits as one pending
// phrase. The bridge's exported services and command line reach it through
// the feature object; it keeps no state outside it.
class IntentsFeature : public Feature {
public:
    IntentsFeature();
    ~IntentsFeature() override;

    QString id() const override { return QStringLiteral("intents"); }
    // Registers the main window's search controller and offers the intents
    // and the launchers' search interfaces on the application's bus.
    void start(const FeatureContext& context) override;
    // Drops the pending search phrase and stops the requests under way (their
    // searches and listings; these answer with nothing); later requests
    // answer with nothing at once.
    void stop() override;
    QList<SelfCheck::FeatureCheck> selfChecks() const override;
    // find, latest-download, search and --list-shortcuts (IntentsCommandLine).
    QList<CommandLineVerb> commandLineVerbs() const override;

    // The largest number of files one request may ask for; requests from
    // outside are clamped to 1…kMaxLimit.
    static constexpr int kMaxLimit = 200;
    static int clampedLimit(qint64 limit);

    // Holds the search controller (and through it the library and application
    // state) weakly, replacing an earlier one; then runs a search phrase that
    // arrived before any registration, once.
    void register_(SearchController* search);

    // A search phrase asked for before the main window started; it runs at the
    // next registration.
    void setPendingSearch(const std::optional<QString>& phrase);
    std::optional<QString> pendingSearch() const { return m_pendingSearch; }

    // Runs a search phrase from outside: at once through the registered
    // controller (the library searches even with no window), or as the pending
    // search when none is registered.
    void runSearch(const QString& phrase);

    SearchController* search() const;
    // The registered library (or the one the self-check put in its place).
    LibraryStore* library() const;
    AppState* appState() const;

    // Brings the main window forward; set from the feature context (tests
    // replace it).
    void setShowMainWindow(std::function<void()> show);

    // Drops a leading request verb ("show me all", "search for", ...), the
    // possessive "'s" and surrounding white space.
    static QString normalizePhrase(const QString& phrase);

    // Brings the main window forward with a search: an empty query shows the
    // search page, another runs it (or keeps it pending until registration).
    void openSearch(const std::optional<QString>& query);

    // The phrase as parsed and at most `limit` (1 or more) files, newest first.
    // Each request runs in a search session of its own, on the registered
    // library or else on the bridge's private one.
    struct Found {
        SearchFilter filter;
        QList<FileItem> items;
    };
    QCoro::Task<Found> findFiles(QString query, int limit) const;

    // The newest finished download of the Downloads folder, if any.
    static QCoro::Task<std::optional<FileItem>> latestDownload();
    // The first finished download of a listing (newest first): in-progress
    // downloads and the empty placeholders beside them are skipped.
    static std::optional<FileItem> latestFinished(const QList<FileItem>& listing);
    // The extensions of downloads still in progress.
    static const QStringList& inProgressExtensions();

    // Once `store` ends a load (its first gather), readies what the first
    // request would otherwise set up itself: the phrase parser's patterns,
    // compiled on a pool thread, then one search of the library by name on
    // the calling (GUI) thread, its answer dropped. Once per feature; stopped
    // with the feature. `start` asks for it on the registered library.
    void warmUpAfterLoad(LibraryStore& store);
    // Whether that warm-up has run to its end (tests).
    bool isWarm() const { return m_requests->warm; }

    // The intents' probe in the self-check, on `store`.
    QCoro::Task<bool> selfCheck(LibraryStore& store) const;
    static inline const char* const selfCheckName =
        "intents (runtime; Shortcuts discovery needs the installed launcher files)";

private:
    // What the requests under way share with the feature: it outlives the
    // feature when a request ends after it.
    struct Requests {
        bool stopped = false;
        QSet<SearchSession*> sessions;
        // The warm-up: asked for, ended, its parser work and its search's stop.
        bool warming = false;
        bool warm = false;
        Background::WorkGroup work;
        std::stop_source warmStop;
    };
    static QCoro::Task<> warmUp(std::weak_ptr<Requests> requests, QPointer<LibraryStore> store);

    // The bridge's own store for searches before registration: made on first
    // use, never started (its searches only), a child of the application.
    LibraryStore& fallbackStore() const;

    QPointer<SearchController> m_search;
    std::optional<QString> m_pendingSearch;
    std::function<void()> m_showMainWindow;
    // The self-check's store while its probe runs.
    mutable QPointer<LibraryStore> m_checkStore;
    mutable QPointer<LibraryStore> m_fallbackStore;
    std::shared_ptr<Requests> m_requests;
    // On the application's bus: the intents, and the launchers' interfaces.
    // (children of the application, so they go before the bus does)
    QPointer<IntentsService> m_service;
    QPointer<ShellSearchProvider> m_shellSearch;
    QPointer<KRunnerProvider> m_krunner;
};
