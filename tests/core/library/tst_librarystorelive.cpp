#include "core/library/LibraryStore.h"

#include "core/search/SearchSession.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/metadata/RecentlyUsedList.h"
#include "support/TestSupport.h"

#include "support/StoreTestSupport.h"
#include <QCoro/QCoroSignal>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>

#include <QtTest>

#include <memory>

// The store over its live source: the health probe answers `unknown` or
// `healthy`, and the collections come from the process-wide metadata index.
//
// The index crawls each folder once per process and then follows it, so every
// test (and every data row) gets a home of its own: $HOME points at a fresh
// folder with the standard user folders and an Applications folder, and the
// library's scopes are that home's folders.

using namespace StoreTestSupport;

namespace {

QStringList sortedNames(const QList<FileItem>& items)
{
    QStringList out = names(items);
    out.sort();
    return out;
}

QStringList paths(const QList<FileItem>& items)
{
    QStringList out;
    for (const FileItem& i : items)
        out << i.path;
    return out;
}

constexpr int kWait = 60000;

// The store's own bookkeeping (its path index) agrees with its lists.
#define CONSISTENT(store)                                                                                              \
    do {                                                                                                               \
        const QStringList problems = (store).checkConsistency();                                                       \
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));                                 \
    } while (false)

} // namespace

class tst_LibraryStoreLive : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::PrivateHome> m_root;
    std::unique_ptr<TestSupport::PrivateHome> m_privateHome;
    std::unique_ptr<TestSupport::PrivateDefaults> m_defaults;
    QString m_home;

    QString home(const QString& rel) const { return m_home + QLatin1Char('/') + rel; }

    std::unique_ptr<LibraryStore> makeStore(SpotlightHealth health = SpotlightHealth::unknown)
    {
        auto store = StoreTestSupport::makeStore(*m_defaults, answering(health));
        // Changes reach the collections sooner than the default half second.
        store->intervals.liveUpdates = std::chrono::milliseconds(100);
        return store;
    }

    // Starts the store and waits for the end of its first gather.
    static bool load(LibraryStore& store)
    {
        store.start();
        return QTest::qWaitFor([&] { return !store.isLoading() && store.collections().size() == 8; }, kWait);
    }

    static void write(const QString& path, qsizetype bytes, std::optional<qint64> secs = std::nullopt)
    {
        TestSupport::writeFile(path, QByteArray(bytes, 'x'));
        if (secs)
            QVERIFY(TestSupport::setTimes(path, *secs));
    }

    // The folders the store covers, from the moment the scopes are read: a
    // home of each test's own under the private XDG folders.
    void makeHome()
    {
        m_privateHome = std::make_unique<TestSupport::PrivateHome>(TestSupport::PrivateHome::Variables::homeOnly);
        QVERIFY(m_privateHome->isValid());
        m_home = m_privateHome->path();
        for (const char* dir : {"Desktop", "Documents", "Downloads", "Pictures", "Videos", "Music", "Applications"})
            QVERIFY(QDir().mkpath(home(dir)));
    }

private slots:
    void initTestCase()
    {
        // The system's application folders stay out of the library, but the
        // shared MIME database stays reachable: some types (desktop entries)
        // are recognised through it.
        const QString mime = QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("mime"),
                                                    QStandardPaths::LocateDirectory);
        // Private XDG folders, made before the first store creates the index
        // (which watches the recently-used list's folder from then on).
        m_root = std::make_unique<TestSupport::PrivateHome>();
        QVERIFY(m_root->isValid());
        if (!mime.isEmpty())
            QVERIFY(QFile::link(mime, m_root->filePath(QStringLiteral("share/mime"))));
    }

    void init()
    {
        makeHome();
        m_defaults = std::make_unique<TestSupport::PrivateDefaults>();
        // No system application folder joins the library here.
        QCOMPARE(LibraryScopes::applicationFolders(), QList<QUrl>{QUrl::fromLocalFile(home("Applications"))});
    }

    void cleanup()
    {
        m_defaults.reset();
        m_privateHome.reset();
    }

    void theFirstGatherFillsEveryCollection_data()
    {
        QTest::addColumn<SpotlightHealth>("probed");
        QTest::newRow("unknown") << SpotlightHealth(SpotlightHealth::unknown);
        QTest::newRow("healthy") << SpotlightHealth(SpotlightHealth::healthy);
    }

    void theFirstGatherFillsEveryCollection()
    {
        QFETCH(SpotlightHealth, probed);
        const QString shot = home("Desktop/Screenshot from 2024-03-02 10-00-00.png");
        write(shot, 500);
        write(home("Pictures/photo.png"), 70);
        write(home("Videos/clip.mp4"), 400);
        write(home("Music/song.mp3"), 300);
        write(home("Documents/report.pdf"), 250);
        write(home("Documents/notes.txt"), 5);
        write(home("Downloads/archive.zip"), 120);
        write(home("Downloads/setup.deb"), 80);
        write(home("Applications/tool.desktop"), 60);
        TestSupport::writeFile(home("Downloads/data.bin"), QByteArray("\x00\x01\x02", 3));
        // A file outside every scope.
        write(home("Elsewhere/other.png"), 9);

        auto store = makeStore(probed);
        // Every snapshot raises the revision by one, and nothing else does.
        QSignalSpy snapshots(store.get(), &LibraryStore::collectionsChanged);
        QList<qint64> revisions;
        connect(store.get(), &LibraryStore::revisionChanged, this, [&] {
            revisions << store->revision();
            QCOMPARE(store->revision(), snapshots.count());
            CONSISTENT(*store);
        });
        QList<SpotlightHealth> healths;
        connect(store.get(), &LibraryStore::healthChanged, this, [&] { healths << store->health(); });
        // When loading ends, every category has had its first snapshot.
        int collectionsWhenLoaded = -1;
        connect(store.get(), &LibraryStore::isLoadingChanged, this, [&] {
            if (!store->isLoading())
                collectionsWhenLoaded = int(store->collections().size());
        });

        QVERIFY(load(*store));
        QCOMPARE(collectionsWhenLoaded, 8);
        QCOMPARE(store->dataSource(), LibraryStore::DataSource::spotlight);
        QCOMPARE(store->health(), SpotlightHealth::healthy);
        QCOMPARE(healths, QList<SpotlightHealth>{SpotlightHealth::healthy});
        QVERIFY(store->fallbackItems().isEmpty());
        QVERIFY(store->revision() >= 8);
        QCOMPARE(store->revision(), snapshots.count());
        QCOMPARE(revisions.first(), 1);
        QCOMPARE(revisions.last(), store->revision());

        struct Expect {
            FileCategory category;
            QStringList names;
            qint64 bytes;
        };
        const Expect expected[] = {
            {FileCategory::images, {"Screenshot from 2024-03-02 10-00-00.png", "photo.png"}, 570},
            {FileCategory::videos, {"clip.mp4"}, 400},
            {FileCategory::music, {"song.mp3"}, 300},
            {FileCategory::documents, {"notes.txt", "report.pdf"}, 255},
            {FileCategory::archives, {"archive.zip"}, 120},
            {FileCategory::apps, {"tool"}, 60}, // an entry without a Name goes by its file name
            {FileCategory::screenshots, {"Screenshot from 2024-03-02 10-00-00.png"}, 500},
            {FileCategory::installers, {"setup.deb"}, 80},
        };
        const QHash<FileCategory, LibraryCollection>& c = store->collections();
        for (const Expect& e : expected) {
            const QString what = e.category.rawValue();
            QVERIFY2(c.contains(e.category), qPrintable(what));
            const LibraryCollection& col = c[e.category];
            QVERIFY2(col.isLoaded, qPrintable(what));
            QCOMPARE(sortedNames(col.items), e.names);
            QCOMPARE(col.totalCount, e.names.size());
            QCOMPARE(col.totalBytes, e.bytes);
        }
        // The screenshot is one record in both of its collections.
        std::optional<FileItem> inImages;
        for (const FileItem& i : c[FileCategory::images].items)
            if (i.path == shot)
                inImages = i;
        QVERIFY(inImages);
        QCOMPARE(c[FileCategory::screenshots].items.first().path, shot);
        QCOMPARE(*inImages, c[FileCategory::screenshots].items.first());
        QCOMPARE(inImages->categories, (FileCategorySet{FileCategory::images, FileCategory::screenshots}));
    }

    void aLargeCategoryKeepsTheNewestWithExactTotals()
    {
        constexpr int kNotes = 3010;
        const qint64 base = QDateTime::currentSecsSinceEpoch() - 3600;
        qint64 bytes = 0;
        for (int i = 0; i < kNotes; ++i) {
            // note-0000 is the newest.
            write(home(QStringLiteral("Documents/bulk/note-%1.txt").arg(i, 4, 10, QLatin1Char('0'))), (i % 7) + 1,
                  base - i * 60);
            bytes += (i % 7) + 1;
        }
        auto store = makeStore();
        QVERIFY(load(*store));

        const LibraryCollection& docs = store->collections()[FileCategory::documents];
        QCOMPARE(docs.totalCount, kNotes);
        QCOMPARE(docs.totalBytes, bytes);
        QCOMPARE(docs.items.size(), store->perCategoryLimit());
        for (int i = 0; i < docs.items.size(); ++i)
            QCOMPARE(docs.items[i].name, QStringLiteral("note-%1.txt").arg(i, 4, 10, QLatin1Char('0')));
        QVERIFY(docs.isLoaded);
    }

    void liveUpdatesReplaceTheCollection()
    {
        write(home("Pictures/first.png"), 10);
        write(home("Documents/keep.pdf"), 20);
        auto store = makeStore();
        QVERIFY(load(*store));
        QCOMPARE(names(store->collections()[FileCategory::images].items), QStringList{"first.png"});

        QSignalSpy collections(store.get(), &LibraryStore::collectionsChanged);
        QStringList problems;
        connect(store.get(), &LibraryStore::collectionsChanged, this, [&] { problems += store->checkConsistency(); });
        const qint64 before = store->revision();
        const QString added = home("Pictures/Holiday/second.png");
        write(added, 15);
        QTRY_VERIFY_WITH_TIMEOUT(paths(store->collections()[FileCategory::images].items).contains(added), kWait);
        const LibraryCollection& images = store->collections()[FileCategory::images];
        QCOMPARE(sortedNames(images.items), (QStringList{"first.png", "second.png"}));
        QCOMPARE(images.totalCount, 2);
        QCOMPARE(images.totalBytes, 25);
        QVERIFY(images.isLoaded);
        QCOMPARE(store->revision() - before, collections.count());
        QVERIFY(store->revision() > before);
        QCOMPARE(store->isLoading(), false);
        QCOMPARE(store->dataSource(), LibraryStore::DataSource::spotlight);

        // A file leaving the folder leaves the collection with the next update.
        QVERIFY(QFile::remove(home("Pictures/first.png")));
        QTRY_COMPARE_WITH_TIMEOUT(names(store->collections()[FileCategory::images].items), QStringList{"second.png"},
                                  kWait);
        QCOMPARE(store->collections()[FileCategory::images].totalCount, 1);
        QCOMPARE(store->collections()[FileCategory::images].totalBytes, 15);
        QCOMPARE(store->revision() - before, collections.count());
        QCOMPARE(names(store->collections()[FileCategory::documents].items), QStringList{"keep.pdf"});

        // An update that leaves the files as they were (new permissions) still
        // replaces the collection and counts.
        const LibraryCollection documents = store->collections()[FileCategory::documents];
        const int seen = int(collections.count());
        QVERIFY(QFile::setPermissions(home("Documents/keep.pdf"), QFile::ReadOwner));
        QTRY_VERIFY_WITH_TIMEOUT(collections.count() > seen, kWait);
        QCOMPARE(store->collections()[FileCategory::documents], documents);
        QCOMPARE(store->revision() - before, collections.count());
        QCOMPARE(problems, QStringList());
        QCOMPARE(store->item(added)->name, QStringLiteral("second.png"));
        QCOMPARE(store->item(home("Pictures/first.png")), std::nullopt);
    }

    void recentsAreRankedByRecency()
    {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const qint64 day = 86400;
        write(home("Documents/r0.pdf"), 1, now + 1 * day);
        write(home("Documents/r1.pdf"), 1, now + 2 * day);
        write(home("Desktop/r2.pdf"), 1, now + 3 * day);
        // Changed a year ago: in the window by the day it was added, ranked by that.
        write(home("Documents/old.pdf"), 1, now - 365 * day);
        // Changed a year ago but opened "later" than everything else: ranked by the opening.
        const QString opened = home("Documents/opened.pdf");
        write(opened, 1, now - 365 * day);
        // Binary data in no category: never a recent file.
        TestSupport::writeFile(home("Desktop/blob.bin"), QByteArray("\x00\x01\x02", 3));
        QVERIFY(TestSupport::setTimes(home("Desktop/blob.bin"), now + 5 * day));

        const QString stamp = QDateTime::fromSecsSinceEpoch(now + 10 * day, Qt::UTC).toString(Qt::ISODateWithMs);
        const QString xbel =
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\">\n"
                           "  <bookmark href=\"%1\" added=\"%2\" modified=\"%2\" visited=\"%2\"/>\n</xbel>\n")
                .arg(QString::fromUtf8(QUrl::fromLocalFile(opened).toEncoded()), stamp);
        TestSupport::writeFile(RecentlyUsedList::defaultPath(), xbel.toUtf8());

        auto store = makeStore();
        QVERIFY(load(*store));
        // The opening date reaches the index from the list, possibly after the
        // first snapshot.
        QTRY_COMPARE_WITH_TIMEOUT(names(store->recents()),
                                  (QStringList{"opened.pdf", "r2.pdf", "r1.pdf", "r0.pdf", "old.pdf"}), kWait);
        QCOMPARE(store->recents().first().lastOpened,
                 std::optional<QDateTime>(QDateTime::fromSecsSinceEpoch(now + 10 * day)));
        QVERIFY(QFile::remove(RecentlyUsedList::defaultPath()));
    }

    void nothingFoundFallsBackToTheWalk()
    {
        // Empty folders: every first snapshot counts 0 files.
        auto store = makeStore(SpotlightHealth::unknown);
        QList<bool> loading;
        connect(store.get(), &LibraryStore::isLoadingChanged, this, [&] { loading << store->isLoading(); });
        QList<SpotlightHealth> healths;
        connect(store.get(), &LibraryStore::healthChanged, this, [&] { healths << store->health(); });
        QSignalSpy snapshots(store.get(), &LibraryStore::collectionsChanged);

        store->start();
        QTRY_VERIFY_WITH_TIMEOUT(loading.size() == 4 && !store->isLoading(), kWait);
        QCOMPARE(loading, (QList<bool>{true, false, true, false}));
        QCOMPARE(healths, QList<SpotlightHealth>{SpotlightHealth::empty});
        QCOMPARE(store->dataSource(), LibraryStore::DataSource::directoryScan);
        // Eight first snapshots and one walk.
        QCOMPARE(store->revision(), 9);
        QCOMPARE(store->collections().size(), 8);
        for (const LibraryCollection& c : store->collections()) {
            QVERIFY(c.isLoaded);
            QCOMPARE(c.totalCount, 0);
        }
        QVERIFY(store->recents().isEmpty());
        QVERIFY(store->fallbackItems().isEmpty());
        const int applied = int(snapshots.count());

        // The live queries are stopped: a file that a live store sees leaves
        // the walked store alone.
        write(home("Pictures/late.png"), 10);
        auto control = makeStore(SpotlightHealth::healthy);
        QVERIFY(load(*control));
        QCOMPARE(names(control->collections()[FileCategory::images].items), QStringList{"late.png"});
        QTest::qWait(1500);
        QCOMPARE(store->revision(), 9);
        QCOMPARE(snapshots.count(), applied);
        QCOMPARE(store->collections()[FileCategory::images].totalCount, 0);
        QCOMPARE(store->health(), SpotlightHealth::empty);
    }

    void aReloadKeepsTheOldCollectionsUntilNewSnapshots()
    {
        write(home("Pictures/one.png"), 10);
        write(home("Music/tune.mp3"), 30);
        Gate gate;
        int probes = 0;
        auto store = StoreTestSupport::makeStore(*m_defaults, [&] {
            ++probes;
            return probes == 1 ? answer(SpotlightHealth::unknown) : answerWhenOpened(&gate, SpotlightHealth::healthy);
        });
        QVERIFY(load(*store));
        const auto before = store->collections();
        const qint64 revision = store->revision();
        QSignalSpy snapshots(store.get(), &LibraryStore::collectionsChanged);

        store->reload();
        QCOMPARE(store->isLoading(), true);
        QCOMPARE(store->health(), SpotlightHealth::healthy);
        // The old queries are stopped: a new file waits for the new ones.
        const QString added = home("Pictures/two.png");
        write(added, 20);
        QTest::qWait(1500);
        QCOMPARE(store->collections(), before);
        QCOMPARE(store->revision(), revision);
        QCOMPARE(snapshots.count(), 0);
        QCOMPARE(store->isLoading(), true);

        // Each new first snapshot replaces its own collection only.
        QList<int> keptOld;
        connect(store.get(), &LibraryStore::collectionsChanged, this, [&] {
            int same = 0;
            for (auto it = before.cbegin(); it != before.cend(); ++it)
                same += store->collections().value(it.key()) == it.value();
            keptOld << same;
        });
        emit gate.opened();
        QTRY_VERIFY_WITH_TIMEOUT(!store->isLoading(), kWait);
        QVERIFY(keptOld.size() >= 8);
        // The first new snapshot found the old entries in place (the one it
        // replaced is the same again unless it is the images collection).
        QVERIFY(keptOld.first() >= 7);
        QCOMPARE(store->revision() - revision, snapshots.count());
        QCOMPARE(sortedNames(store->collections()[FileCategory::images].items), (QStringList{"one.png", "two.png"}));
        QCOMPARE(store->collections()[FileCategory::music], before[FileCategory::music]);
        QCOMPARE(store->health(), SpotlightHealth::healthy);
    }

    void aStoreReleasedWhileQueriesRunIsQuiet()
    {
        write(home("Pictures/a.png"), 10);
        write(home("Documents/b.pdf"), 10);
        // Released while gathering: a folder the index has not taken in yet,
        // large enough that the gather cannot be over before `start()`
        // returns, however the machine's threads take turns.
        for (int i = 0; i < 2000; ++i)
            write(home(QStringLiteral("Big0/%1/a-%2.txt").arg(i % 40).arg(i)), 1);
        m_defaults->setStringArray(QStringLiteral("library.extraFolders"), {home("Big0")});
        auto gathering = makeStore();
        gathering->start();
        QVERIFY(gathering->isLoading());
        gathering.reset();
        m_defaults->setStringArray(QStringLiteral("library.extraFolders"), {});

        // Released while live, with a search under way.
        auto live = makeStore();
        QVERIFY(load(*live));
        SearchFilter f;
        f.text = QStringLiteral("a");
        SearchSession liveSearch(*live);
        liveSearch.run(f);
        QVERIFY(liveSearch.isSearching());
        live.reset();

        // Released while its search waits for the index to take in a folder
        // it has not seen yet, and while a caller awaits its performSearch.
        for (int i = 0; i < 2000; ++i)
            write(home(QStringLiteral("Big/%1/a-%2.txt").arg(i % 40).arg(i)), 1);
        for (int i = 0; i < 2000; ++i)
            write(home(QStringLiteral("Big2/%1/a-%2.txt").arg(i % 40).arg(i)), 1);
        m_defaults->setStringArray(QStringLiteral("library.extraFolders"), {home("Big")});
        auto searching = makeStore();
        SearchSession waiting(*searching);
        waiting.run(f);
        QVERIFY(waiting.isSearching());
        searching.reset();
        m_defaults->setStringArray(QStringLiteral("library.extraFolders"), {home("Big2")});
        auto asked = makeStore();
        auto pending = asked->performSearch(f, 10);
        asked.reset();
        QVERIFY(QCoro::waitFor(std::move(pending)).size() <= 10);

        // Released while falling back to the walk (nothing in its folders).
        QVERIFY(QDir().mkpath(home("Empty")));
        m_defaults->setStringArray(QStringLiteral("library.extraFolders"), {home("Empty")});
        QStringList defaults;
        for (const QUrl& u : LibraryScopes::defaultFolders())
            defaults << u.toLocalFile();
        m_defaults->setStringArray(QStringLiteral("library.disabledDefaultFolders"), defaults);
        auto walking = makeStore();
        QSignalSpy walkingLoad(walking.get(), &LibraryStore::dataSourceChanged);
        walking->start();
        // Released as soon as the walk begins (on a busy machine the gather
        // that leads to it may be over before `start()` returns).
        QTRY_VERIFY_WITH_TIMEOUT(!walkingLoad.isEmpty(), kWait);
        QCOMPARE(walking->dataSource(), LibraryStore::DataSource::directoryScan);
        walking.reset();

        // Changes arrive for the stopped queries; a store made afterwards sees them.
        m_defaults->setStringArray(QStringLiteral("library.extraFolders"), {});
        m_defaults->setStringArray(QStringLiteral("library.disabledDefaultFolders"), {});
        write(home("Pictures/c.png"), 10);
        write(home("Empty/d.pdf"), 10);
        auto control = makeStore();
        QVERIFY(load(*control));
        QTRY_COMPARE_WITH_TIMEOUT(sortedNames(control->collections()[FileCategory::images].items),
                                  (QStringList{"a.png", "c.png"}), kWait);
        QTest::qWait(1000);
    }

    void searchScopesFollowTheFilter_data()
    {
        QTest::addColumn<SearchFilter>("filter");
        QTest::addColumn<QStringList>("expected");

        SearchFilter text;
        text.text = QStringLiteral("quokka");
        QTest::newRow("text: library and application folders")
            << text << QStringList{"quokka-app", "quokka-doc", "quokka-doc.txt", "quokka-manual.txt"};

        SearchFilter docs = text;
        docs.category = FileCategory::documents;
        QTest::newRow("documents: library folders only") << docs << QStringList{"quokka-doc.txt"};

        SearchFilter apps;
        apps.category = FileCategory::apps;
        apps.folder = FolderScope::desktop;
        QTest::newRow("apps in a folder: the folder and application folders")
            << apps << QStringList{"quokka-app", "quokka-desk"};

        SearchFilter folder = text;
        folder.folder = FolderScope::desktop;
        QTest::newRow("folder: that folder only") << folder << QStringList{"quokka-desk", "quokka-desk.txt"};
    }

    void searchScopesFollowTheFilter()
    {
        QFETCH(SearchFilter, filter);
        QFETCH(QStringList, expected);
        // The Desktop is not a library folder here, so a file there is found
        // only when the filter names that folder.
        m_defaults->setStringArray(QStringLiteral("library.disabledDefaultFolders"), {home("Desktop")});
        write(home("Desktop/quokka-desk.txt"), 1);
        write(home("Desktop/quokka-desk.desktop"), 1);
        write(home("Documents/quokka-doc.txt"), 1);
        write(home("Documents/quokka-doc.desktop"), 1);
        write(home("Applications/quokka-app.desktop"), 1);
        write(home("Applications/quokka-manual.txt"), 1);
        write(home("Elsewhere/quokka-out.txt"), 1);
        write(home("Elsewhere/quokka-out.desktop"), 1);

        auto store = makeStore();
        QVERIFY(!store->scopes().urls.contains(QUrl::fromLocalFile(home("Desktop"))));
        QCOMPARE(store->dataSource(), LibraryStore::DataSource::spotlight);
        auto search = store->performSearch(filter);
        const QList<FileItem> found = QCoro::waitFor(std::move(search));
        QCOMPARE(sortedNames(found), expected);
    }

    void theCapBoundsTheResults()
    {
        const qint64 base = QDateTime::currentSecsSinceEpoch() - 3600;
        for (int i = 0; i < 12; ++i)
            write(home(QStringLiteral("Documents/wombat-%1.txt").arg(i, 2, 10, QLatin1Char('0'))), 1, base - i * 60);
        auto store = makeStore();
        SearchFilter f;
        f.text = QStringLiteral("wombat");
        auto capped = store->performSearch(f, 5);
        // The newest five, newest first.
        QCOMPARE(names(QCoro::waitFor(std::move(capped))),
                 (QStringList{"wombat-00.txt", "wombat-01.txt", "wombat-02.txt", "wombat-03.txt", "wombat-04.txt"}));
        auto one = store->performSearch(f, 1);
        QCOMPARE(names(QCoro::waitFor(std::move(one))), QStringList{"wombat-00.txt"});
        auto all = store->performSearch(f);
        QCOMPARE(QCoro::waitFor(std::move(all)).size(), 12);
    }

    void onlyTheLatestSearchIsPublished()
    {
        write(home("Music/numbat.mp3"), 1);
        write(home("Videos/dingo.mp4"), 1);
        // Enough files that the first search is still waiting for the index
        // to take in the folders when the second one comes.
        for (int i = 0; i < 2000; ++i)
            write(home(QStringLiteral("Documents/bulk/%1/n-%2.txt").arg(i % 40).arg(i)), 1);
        auto store = makeStore();
        SearchSession session(*store);
        // What each publication showed: the newest search's answers only (a
        // first one and, when it was incomplete, the complete one).
        QList<QStringList> published;
        connect(&session, &SearchSession::resultsChanged, this, [&] { published << names(session.results()); });
        QList<bool> searching;
        connect(&session, &SearchSession::isSearchingChanged, this, [&] { searching << session.isSearching(); });

        SearchFilter first;
        first.category = FileCategory::videos;
        SearchFilter second;
        second.text = QStringLiteral("numbat");
        session.run(first);
        QCOMPARE(session.isSearching(), true);
        session.run(second);
        QCOMPARE(session.filter(), second);
        QTRY_VERIFY_WITH_TIMEOUT(!session.isSearching(), kWait);
        QCOMPARE(names(session.results()), QStringList{"numbat.mp3"});
        QCOMPARE(searching, (QList<bool>{true, false}));
        // The first search's query does not publish later either.
        QTest::qWait(500);
        QVERIFY(!published.isEmpty() && published.size() <= 2);
        for (const QStringList& shown : std::as_const(published))
            QCOMPARE(shown, QStringList{"numbat.mp3"});
    }

    void aSearchPublishesWhatIsKnownThenTheRest()
    {
        // Three hundred notes whose text holds the word, none read yet: the
        // first answer does not wait for reading them all, the complete one
        // follows.
        write(home("Music/quokka.mp3"), 1);
        for (int i = 0; i < 300; ++i)
            TestSupport::writeFile(home(QStringLiteral("Documents/notes/n-%1.txt").arg(i)), "a quokka smiles");
        auto store = makeStore();
        SearchSession session(*store);
        QList<qsizetype> published;
        QList<bool> complete;
        connect(&session, &SearchSession::resultsChanged, this, [&] {
            published << session.results().size();
            complete << session.isComplete();
        });
        SearchFilter f;
        f.text = QStringLiteral("quokka");
        session.run(f);
        QTRY_VERIFY_WITH_TIMEOUT(!session.isSearching(), kWait);
        QVERIFY(names(session.results()).contains("quokka.mp3"));
        QTRY_COMPARE_WITH_TIMEOUT(session.results().size(), 301, kWait);
        QCOMPARE(published.size(), 2);
        QVERIFY(published.first() < 301);
        QCOMPARE(complete, (QList<bool>{false, true}));
    }

    void removalFromLiveCollections()
    {
        const QString shot = home("Desktop/Screenshot from 2024-03-02 10-00-00.png");
        write(shot, 500);
        write(home("Pictures/photo.png"), 70);
        auto store = makeStore();
        QVERIFY(load(*store));
        const qint64 revision = store->revision();
        QCOMPARE(store->collections()[FileCategory::images].totalBytes, 570);

        store->didRemove({QUrl::fromLocalFile(shot)});
        QCOMPARE(store->revision(), revision + 1);
        const auto& c = store->collections();
        QCOMPARE(names(c[FileCategory::images].items), QStringList{"photo.png"});
        QCOMPARE(c[FileCategory::images].totalCount, 1);
        QCOMPARE(c[FileCategory::images].totalBytes, 70);
        QVERIFY(c[FileCategory::screenshots].items.isEmpty());
        QCOMPARE(c[FileCategory::screenshots].totalCount, 0);
        QCOMPARE(c[FileCategory::screenshots].totalBytes, 0);
        QVERIFY(c[FileCategory::screenshots].isLoaded);

        // The file really goes; the queries' own update agrees with the removal.
        QVERIFY(QFile::remove(shot));
        QSignalSpy snapshots(store.get(), &LibraryStore::collectionsChanged);
        QTRY_VERIFY_WITH_TIMEOUT(snapshots.count() >= 2, kWait);
        CONSISTENT(*store);
        QCOMPARE(names(store->collections()[FileCategory::images].items), QStringList{"photo.png"});
        QCOMPARE(store->collections()[FileCategory::screenshots].totalCount, 0);
        QCOMPARE(store->revision(), revision + 1 + snapshots.count());
    }
};

QTEST_GUILESS_MAIN(tst_LibraryStoreLive)
#include "tst_librarystorelive.moc"
