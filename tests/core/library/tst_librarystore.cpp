#include "core/library/LibraryStore.h"

#include "core/model/AppState.h"
#include "core/search/SearchController.h"
#include "core/search/SearchSession.h"
#include "platform/defaults/UserDefaults.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"
#include "ui/feature/FeatureList.h"
#include "ui/feature/FeatureRegistry.h"

#include "support/StoreTestSupport.h"
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>

#include <QThread>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

using namespace StoreTestSupport;

namespace {

QStringList paths(const QList<FileItem>& items)
{
    QStringList out;
    for (const FileItem& i : items)
        out << i.path;
    return out;
}

const FileItem* find(const QList<FileItem>& items, const QString& name)
{
    for (const FileItem& i : items)
        if (i.name == name)
            return &i;
    return nullptr;
}

qint64 bytesOf(const QList<FileItem>& items)
{
    qint64 sum = 0;
    for (const FileItem& i : items)
        sum += i.size;
    return sum;
}

// The store's own bookkeeping (its path index) agrees with its lists.
#define CONSISTENT(store)                                                                                              \
    do {                                                                                                               \
        const QStringList problems = (store).checkConsistency();                                                       \
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));                                 \
    } while (false)

SearchFilter categoryFilter(FileCategory c)
{
    SearchFilter f;
    f.category = c;
    return f;
}

} // namespace

// The store over its folder-walk source: the health probe answers "disabled",
// and the library folders are those of a private home made here.
//
// Fixture (sizes in bytes):
//   Pictures/photo-00.png … photo-69.png   i+1 bytes, modified in the future, photo-69 latest
//   Desktop/Screenshot from 2023-05-01.png  500, an image and a screenshot, modified in 2023
//   Music/song.mp3 300, Videos/clip.mp4 400, Documents/report.pdf 250
//   Documents/bulk/note-0000.txt … note-3009.txt   (i % 7) + 1 bytes
//   Downloads/setup.deb 80 (modified in 2020, and the first to arrive),
//   Downloads/archive.zip 120, Downloads/readme.bin 3 (in no category)
class tst_LibraryStore : public QObject {
    Q_OBJECT
    // The application's features with their services; ends last.
    std::unique_ptr<FeatureSet> m_features;

    static constexpr int kPhotos = 70;
    static constexpr int kNotes = 3010;

    std::unique_ptr<TestSupport::PrivateHome> m_home;
    std::unique_ptr<TestSupport::PrivateDefaults> m_defaults;
    int m_probes = 0;

    QString home(const QString& rel) const { return m_home->filePath(rel); }

    // A new store over the private settings whose probe answers `health`.
    std::unique_ptr<LibraryStore> makeStore(SpotlightHealth health = SpotlightHealth::disabled)
    {
        return StoreTestSupport::makeStore(*m_defaults, [this, health] {
            ++m_probes;
            return answer(health);
        });
    }

    // Starts the store and waits until its walk has been applied.
    static bool load(LibraryStore& store)
    {
        store.start();
        return QTest::qWaitFor([&] { return store.revision() >= 1 && !store.isLoading(); }, TestSupport::kDeadlineMs);
    }

    static void write(const QString& path, qsizetype bytes, std::optional<qint64> secs = std::nullopt)
    {
        TestSupport::writeFile(path, QByteArray(bytes, 'x'));
        if (secs)
            QVERIFY(TestSupport::setTimes(path, *secs));
    }

private slots:
    void initTestCase()
    {
        // A home of our own: the XDG user folders default to $HOME/Desktop,
        // $HOME/Downloads, …; no system application folder joins the walk.
        m_home = std::make_unique<TestSupport::PrivateHome>();
        QVERIFY(m_home->isValid());
        for (const char* dir : {"Desktop", "Documents", "Downloads", "Pictures", "Videos", "Music"})
            QVERIFY(QDir().mkpath(home(dir)));
        m_defaults = std::make_unique<TestSupport::PrivateDefaults>();
        QCOMPARE(LibraryScopes::applicationFolders(), QList<QUrl>());

        const qint64 now = QDateTime::currentSecsSinceEpoch();
        for (int i = 0; i < kPhotos; ++i)
            write(home(QStringLiteral("Pictures/photo-%1.png").arg(i, 2, 10, QLatin1Char('0'))), i + 1,
                  now + 86400 + i * 60);
        write(home("Desktop/Screenshot from 2023-05-01.png"), 500, 1682899200);
        write(home("Music/song.mp3"), 300);
        write(home("Videos/clip.mp4"), 400);
        write(home("Documents/report.pdf"), 250);
        for (int i = 0; i < kNotes; ++i)
            write(home(QStringLiteral("Documents/bulk/note-%1.txt").arg(i, 4, 10, QLatin1Char('0'))), (i % 7) + 1);
        // Downloads are listed by arrival (date added, the birth time), not by
        // modification: the installer arrives first, and the other two only
        // once the file system's clock has moved past it. Written in the same
        // instant, all three would tie and keep the folder's listing order.
        write(home("Downloads/setup.deb"), 80, 1577836800);
        const QDateTime setupAdded = *FileItem::fromDisk(home("Downloads/setup.deb"))->dateAdded;
        do {
            QThread::msleep(2);
            write(home("Downloads/archive.zip"), 120);
        } while (*FileItem::fromDisk(home("Downloads/archive.zip"))->dateAdded <= setupAdded
                 && QFile::remove(home("Downloads/archive.zip")));
        TestSupport::writeFile(home("Downloads/readme.bin"), QByteArray("\x00\x01\x02", 3));

        const auto shot = FileItem::fromDisk(home("Desktop/Screenshot from 2023-05-01.png"));
        QVERIFY(shot);
        QCOMPARE(shot->categories, (FileCategorySet{FileCategory::images, FileCategory::screenshots}));
        QVERIFY(FileItem::fromDisk(home("Downloads/readme.bin"))->categories.isEmpty());

        // Text searches reach the real text index through the features.
        m_features = FeatureList::install();
        m_features->makeServices();
    }

    void init() { m_probes = 0; }

    void aNewStoreHoldsNothing()
    {
        auto store = makeStore();
        QVERIFY(store->collections().isEmpty());
        QVERIFY(store->recents().isEmpty());
        QVERIFY(store->downloads().isEmpty());
        QVERIFY(store->fallbackItems().isEmpty());
        QCOMPARE(store->isLoading(), false);
        QCOMPARE(store->health(), SpotlightHealth::unknown);
        QCOMPARE(store->dataSource(), LibraryStore::DataSource::spotlight);
        QCOMPARE(store->revision(), 0);
        QCOMPARE(store->perCategoryLimit(), 3000);
        QCOMPARE(store->recentsLimit(), 60);
        QCOMPARE(store->searchLimit(), 1000);
        QVERIFY(store->scopes().urls.contains(QUrl::fromLocalFile(home("Downloads"))));
        QVERIFY(store->scopes().urls.contains(QUrl::fromLocalFile(home("Videos"))));
        // Creating it starts nothing.
        QTest::qWait(50);
        QCOMPARE(m_probes, 0);
        QCOMPARE(store->revision(), 0);
    }

    void startRunsOnce()
    {
        auto store = makeStore();
        QSignalSpy walks(store.get(), &LibraryStore::revisionChanged);
        store->start();
        store->start();
        QCOMPARE(m_probes, 1);
        QVERIFY(load(*store));
        store->start();
        QCOMPARE(m_probes, 1);
        QCOMPARE(walks.count(), 1);
        QCOMPARE(store->revision(), 1);
    }

    void theWalkFillsEveryCollection()
    {
        auto store = makeStore();
        QVERIFY(load(*store));
        QCOMPARE(store->health(), SpotlightHealth::disabled);
        QCOMPARE(store->dataSource(), LibraryStore::DataSource::directoryScan);
        QCOMPARE(store->revision(), 1);
        CONSISTENT(*store);

        const QHash<FileCategory, LibraryCollection>& c = store->collections();
        QCOMPARE(c.size(), 8);
        for (FileCategory cat : FileCategory::allCases())
            QVERIFY2(c.contains(cat) && c[cat].isLoaded, qPrintable(cat.rawValue()));

        struct Expect {
            FileCategory category;
            int count;
            qint64 bytes;
        };
        qint64 photoBytes = 0;
        for (int i = 0; i < kPhotos; ++i)
            photoBytes += i + 1;
        qint64 noteBytes = 0;
        for (int i = 0; i < kNotes; ++i)
            noteBytes += (i % 7) + 1;
        const Expect expected[] = {
            {FileCategory::images, kPhotos + 1, photoBytes + 500},
            {FileCategory::videos, 1, 400},
            {FileCategory::music, 1, 300},
            {FileCategory::documents, kNotes + 1, noteBytes + 250},
            {FileCategory::archives, 1, 120},
            {FileCategory::apps, 0, 0},
            {FileCategory::screenshots, 1, 500},
            {FileCategory::installers, 1, 80},
        };
        for (const Expect& e : expected) {
            const LibraryCollection& col = c[e.category];
            QCOMPARE(col.totalCount, e.count);
            QCOMPARE(col.totalBytes, e.bytes);
            QCOMPARE(col.items.size(), std::min(e.count, 3000));
            for (qsizetype i = 1; i < col.items.size(); ++i)
                QVERIFY(col.items[i - 1].effectiveDate() >= col.items[i].effectiveDate());
        }

        // The screenshot is in both of its collections.
        const QString shot = home("Desktop/Screenshot from 2023-05-01.png");
        QVERIFY(paths(c[FileCategory::images].items).contains(shot));
        QCOMPARE(paths(c[FileCategory::screenshots].items), QStringList{shot});

        // Every categorised file once, the uncategorised one left out.
        QCOMPARE(store->fallbackItems().size(), kPhotos + kNotes + 6);
        QVERIFY(!names(store->fallbackItems()).contains(QStringLiteral("readme.bin")));
    }

    void recentsAreTheSixtyMostRecent()
    {
        auto store = makeStore();
        QVERIFY(load(*store));
        QStringList expected;
        for (int i = kPhotos - 1; expected.size() < 60; --i)
            expected << QStringLiteral("photo-%1.png").arg(i, 2, 10, QLatin1Char('0'));
        QCOMPARE(names(store->recents()), expected);
    }

    void loadingGoesThroughProbingAndWalking()
    {
        Gate gate;
        auto store = StoreTestSupport::makeStore(
            *m_defaults, [&gate] { return answerWhenOpened(&gate, SpotlightHealth::disabled); });
        QList<bool> loading;
        connect(store.get(), &LibraryStore::isLoadingChanged, this, [&] { loading << store->isLoading(); });
        // The walk is chosen while loading goes on.
        QList<bool> loadingWhenWalkChosen;
        connect(store.get(), &LibraryStore::dataSourceChanged, this,
                [&] { loadingWhenWalkChosen << store->isLoading(); });

        store->start();
        // Probing: loading, nothing else decided yet.
        QCOMPARE(store->isLoading(), true);
        QCOMPARE(store->dataSource(), LibraryStore::DataSource::spotlight);
        QCOMPARE(store->health(), SpotlightHealth::unknown);
        QTest::qWait(20);
        QCOMPARE(store->isLoading(), true);
        QCOMPARE(store->dataSource(), LibraryStore::DataSource::spotlight);

        emit gate.opened();
        QTRY_VERIFY_WITH_TIMEOUT(!store->isLoading(), TestSupport::kDeadlineMs);
        QCOMPARE(store->dataSource(), LibraryStore::DataSource::directoryScan);
        QCOMPARE(store->health(), SpotlightHealth::disabled);
        QCOMPARE(loadingWhenWalkChosen, QList<bool>{true});
        QCOMPARE(loading, (QList<bool>{true, false}));
        QCOMPARE(store->revision(), 1);

        // A reload probes again; the old collections stay until the walk replaces them.
        const auto before = store->collections();
        store->reload();
        QCOMPARE(store->isLoading(), true);
        QCOMPARE(store->collections(), before);
        QCOMPARE(store->revision(), 1);
        emit gate.opened();
        QTRY_VERIFY_WITH_TIMEOUT(!store->isLoading(), TestSupport::kDeadlineMs);
        QCOMPARE(store->revision(), 2);
        QCOMPARE(loading, (QList<bool>{true, false, true, false}));
        CONSISTENT(*store);
    }

    void downloadsFollowTheFolder()
    {
        auto store = makeStore();
        QVERIFY(load(*store));
        QTRY_COMPARE(store->downloads().size(), 3);
        QStringList listed = names(store->downloads());
        listed.sort();
        QCOMPARE(listed, (QStringList{"archive.zip", "readme.bin", "setup.deb"}));
        // Newest arrival first: the installer, which arrived first, comes last.
        QCOMPARE(store->downloads().last().name, QStringLiteral("setup.deb"));
        CONSISTENT(*store);

        // A file arriving in Downloads shows up after the watcher's pause.
        const QString arrived = home("Downloads/arrived.pdf");
        write(arrived, 10);
        QTRY_VERIFY_WITH_TIMEOUT(names(store->downloads()).contains(QStringLiteral("arrived.pdf")),
                                 TestSupport::kDeadlineMs);
        QCOMPARE(store->downloads().first().name, QStringLiteral("arrived.pdf"));
        QCOMPARE(store->item(arrived)->name, QStringLiteral("arrived.pdf"));
        CONSISTENT(*store);
        QVERIFY(QFile::remove(arrived));
        QTRY_VERIFY_WITH_TIMEOUT(!names(store->downloads()).contains(QStringLiteral("arrived.pdf")),
                                 TestSupport::kDeadlineMs);
        QCOMPARE(store->item(arrived), std::nullopt);
        CONSISTENT(*store);
        // The listing does not count as a library change.
        QCOMPARE(store->revision(), 1);
    }

    // The library's files are told to those who follow its events once a
    // load has ended, all at once (not after each answer while it gathers),
    // and a change after that as it comes.
    void theFilesAreToldWhenTheLoadEnds()
    {
        Gate gate;
        auto store = StoreTestSupport::makeStore(
            *m_defaults, [&gate] { return answerWhenOpened(&gate, SpotlightHealth::disabled); });
        QSignalSpy added(&store->events(), &LibraryEvents::filesAdded);
        store->start();
        // The Downloads listing comes while the probe holds the load.
        QTRY_COMPARE(store->downloads().size(), 3);
        QTest::qWait(50);
        QVERIFY(store->isLoading());
        QCOMPARE(added.count(), 0);

        emit gate.opened();
        QTRY_VERIFY_WITH_TIMEOUT(!store->isLoading(), TestSupport::kDeadlineMs);
        QTRY_COMPARE(added.count(), 1);
        // Every file of the lists once: the collections, the downloads (one
        // of which no category takes) and the recents.
        QStringList told = paths(added.first().first().value<QList<FileItem>>());
        QStringList listed = paths(store->allItems() + store->downloads() + store->recents());
        listed.removeDuplicates();
        told.sort();
        listed.sort();
        QCOMPARE(told, listed);
        QVERIFY(listed.contains(home("Downloads/readme.bin")));
        QVERIFY(listed.contains(home("Music/song.mp3")));

        const QString arrived = home("Downloads/arrived-later.pdf");
        write(arrived, 10);
        const auto removeArrived = qScopeGuard([&arrived] { QFile::remove(arrived); });
        QTRY_COMPARE_WITH_TIMEOUT(added.count(), 2, TestSupport::kDeadlineMs);
        QCOMPARE(paths(added.last().first().value<QList<FileItem>>()), QStringList{arrived});
    }

    void anOlderSlowerListingDoesNotOverwriteANewerOne()
    {
        // Two listings asked for one after the other; the older one ends
        // last. The newer one's result stays, and the older one's is dropped.
        auto store = makeStore();
        const auto record = [this](const char* name) {
            return *FileItem::fromDisk(home(QStringLiteral("Downloads/") + name));
        };
        const QList<FileItem> older{record("setup.deb")};
        const QList<FileItem> newer{record("archive.zip"), record("setup.deb")};
        Gate slow;
        QList<std::pair<QPointer<Gate>, QList<FileItem>>> listings{{&slow, older}, {nullptr, newer}};
        store->downloadsListing = [&listings] {
            const auto [gate, items] = listings.takeFirst();
            return listWhenOpened(gate, items);
        };
        QSignalSpy changed(store.get(), &LibraryStore::downloadsChanged);
        store->refreshDownloads();
        store->refreshDownloads();
        QTRY_COMPARE(names(store->downloads()), names(newer));
        emit slow.opened();
        QTest::qWait(20);
        QCOMPARE(names(store->downloads()), names(newer));
        QCOMPARE(changed.count(), 1);
        CONSISTENT(*store);
    }

    // The store says when the Downloads folder has been listed (a task of its
    // own, beside the load), an empty folder as well as one with files, and
    // again after each reload: a load has ended only once it has.
    void theStoreSaysWhenTheDownloadsAreListed_data()
    {
        QTest::addColumn<bool>("empty");
        QTest::newRow("an empty folder") << true;
        QTest::newRow("files") << false;
    }
    void theStoreSaysWhenTheDownloadsAreListed()
    {
        QFETCH(bool, empty);
        auto store = makeStore();
        const QList<FileItem> items =
            empty ? QList<FileItem>{} : QList<FileItem>{*FileItem::fromDisk(home("Downloads/setup.deb"))};
        auto gate = std::make_unique<Gate>();
        store->downloadsListing = [&gate, items] { return listWhenOpened(gate.get(), items); };
        QSignalSpy changed(store.get(), &LibraryStore::downloadsChanged);
        for (const bool reload : {false, true}) {
            if (reload)
                store->reload();
            else
                store->start();
            QVERIFY(!store->downloadsListed());
            // The walk ends while the listing is held back.
            QTRY_VERIFY_WITH_TIMEOUT(store->revision() == (reload ? 2 : 1) && !store->isLoading(),
                                     TestSupport::kDeadlineMs);
            QVERIFY(!store->downloadsListed());
            QVERIFY(!store->hasLoaded());
            QCOMPARE(changed.count(), reload ? 1 : 0);

            const std::unique_ptr<Gate> held = std::exchange(gate, std::make_unique<Gate>());
            emit held->opened();
            QTRY_VERIFY(store->downloadsListed());
            QCOMPARE(changed.count(), reload ? 2 : 1);
            QCOMPARE(names(store->downloads()), names(items));
            QVERIFY(store->hasLoaded());
        }
        CONSISTENT(*store);
    }

    void aReloadDuringAWalkDropsTheOlderWalk()
    {
        // The first walk is still running when a reload starts another: only
        // the newer one is applied.
        auto store = makeStore();
        QList<bool> loading;
        connect(store.get(), &LibraryStore::isLoadingChanged, this, [&] { loading << store->isLoading(); });
        store->start();
        QCOMPARE(store->isLoading(), true);
        store->reload();
        QTRY_VERIFY_WITH_TIMEOUT(!store->isLoading(), TestSupport::kDeadlineMs);
        QTest::qWait(100);
        QCOMPARE(store->revision(), 1);
        QCOMPARE(loading, (QList<bool>{true, false}));
        QCOMPARE(store->collections().value(FileCategory::documents).totalCount, kNotes + 1);
        CONSISTENT(*store);
    }

    void itemLooksInCollectionsThenTheOtherLists()
    {
        auto store = makeStore();
        QVERIFY(load(*store));
        QTRY_COMPARE(store->downloads().size(), 3);

        // In a collection and in downloads: the collection's record wins.
        const QString zip = home("Downloads/archive.zip");
        write(zip, 999);
        store->refreshDownloads();
        QTRY_COMPARE(find(store->downloads(), QStringLiteral("archive.zip"))->size, 999);
        CONSISTENT(*store);
        QCOMPARE(store->item(zip)->size, 120);
        write(zip, 120);

        // Only in downloads.
        QCOMPARE(store->item(home("Downloads/readme.bin"))->name, QStringLiteral("readme.bin"));
        // Nowhere.
        QCOMPARE(store->item(home("Downloads/missing.txt")), std::nullopt);
        // The exact path only.
        QCOMPARE(store->item(home("Downloads/../Downloads/archive.zip")), std::nullopt);

        // A note beyond the per-category cap is only in the walk's pool: not
        // found by the store, even once a search found it (the results are
        // the session's, and found there).
        const QStringList keptPaths = paths(store->collections()[FileCategory::documents].items);
        const QSet<QString> kept(keptPaths.begin(), keptPaths.end());
        QString beyond;
        for (const FileItem& i : store->fallbackItems())
            if (i.categories.contains(FileCategory::documents) && !kept.contains(i.path)) {
                beyond = i.path;
                break;
            }
        QVERIFY(!beyond.isEmpty());
        QCOMPARE(store->item(beyond), std::nullopt);
        // The window's search finds it among the files the window shows.
        AppState state(*m_defaults);
        SearchController window(*store, state);
        const SearchSession& session = window.session();
        SearchFilter f;
        f.text = QFileInfo(beyond).fileName();
        state.setSearchFilter(f);
        QTRY_VERIFY(!session.isSearching());
        QCOMPARE(paths(session.results()), QStringList{beyond});
        QCOMPARE(session.item(beyond)->path, beyond);
        QCOMPARE(window.item(beyond)->path, beyond);
        QCOMPARE(store->item(beyond), std::nullopt);
        CONSISTENT(*store);
        // Every record of every list is found, as the first of its path.
        for (const LibraryCollection& c : store->collections())
            for (const FileItem& i : c.items)
                QCOMPARE(store->item(i.path)->path, i.path);
        for (const QList<FileItem>* list : {&store->recents(), &store->downloads()})
            for (const FileItem& i : *list)
                QCOMPARE(store->item(i.path)->path, i.path);

        // A new search replaces the session's results, and what only they held is gone.
        state.setSearchFilter(categoryFilter(FileCategory::music));
        QTRY_VERIFY(!session.isSearching());
        QCOMPARE(session.item(beyond), std::nullopt);
        QCOMPARE(window.item(beyond), std::nullopt);
        QCOMPARE(session.item(home("Music/song.mp3"))->name, QStringLiteral("song.mp3"));
        CONSISTENT(*store);
    }

    void allItemsListsEachFileOnce()
    {
        auto store = makeStore();
        QVERIFY(load(*store));
        const QList<FileItem> all = store->allItems();
        const QStringList p = paths(all);
        QCOMPARE(QSet<QString>(p.begin(), p.end()).size(), p.size());
        // Capped collections only: 71 images, 3000 documents and one file of
        // each of videos, music, archives, installers; the screenshot once.
        QCOMPARE(all.size(), kPhotos + 1 + 3000 + 4);
        // Category order, each collection in its order.
        QCOMPARE(all.mid(0, kPhotos + 1), store->collections()[FileCategory::images].items);
        QCOMPARE(all.mid(kPhotos + 1, 1), store->collections()[FileCategory::videos].items);
        QCOMPARE(all.last().name, QStringLiteral("setup.deb"));
    }

    void totalBytesLeavesScreenshotsOut()
    {
        auto store = makeStore();
        QVERIFY(load(*store));
        // Every file is in exactly one category besides screenshots, so the
        // total is the size of every file the walk found, the screenshot once.
        QCOMPARE(store->totalBytes(), bytesOf(store->fallbackItems()));

        const QString shot = home("Desktop/Screenshot from 2023-05-01.png");
        store->didRemove({QUrl::fromLocalFile(shot)});
        QCOMPARE(store->totalBytes(), bytesOf(store->fallbackItems()));
        CONSISTENT(*store);
    }

    void removingNothingStillCounts()
    {
        auto store = makeStore();
        QVERIFY(load(*store));
        QTRY_COMPARE(store->downloads().size(), 3);
        const auto collections = store->collections();
        const auto recents = store->recents();
        const auto downloads = store->downloads();
        QSignalSpy c(store.get(), &LibraryStore::collectionsChanged);
        QSignalSpy r(store.get(), &LibraryStore::recentsChanged);
        QSignalSpy d(store.get(), &LibraryStore::downloadsChanged);
        QSignalSpy rev(store.get(), &LibraryStore::revisionChanged);

        store->didRemove({});
        CONSISTENT(*store);
        QCOMPARE(store->revision(), 2);
        QCOMPARE(rev.count(), 1);
        QCOMPARE(r.count(), 1);
        QCOMPARE(d.count(), 1);
        QCOMPARE(c.count(), 0);
        QCOMPARE(store->collections(), collections);
        QCOMPARE(store->recents(), recents);
        QCOMPARE(store->downloads(), downloads);
    }

    void removalTakesFilesOutOfEveryList()
    {
        auto store = makeStore();
        QVERIFY(load(*store));
        QTRY_COMPARE(store->downloads().size(), 3);
        const auto before = store->collections();
        QSignalSpy c(store.get(), &LibraryStore::collectionsChanged);

        const QString shot = home("Desktop/Screenshot from 2023-05-01.png");
        const QString photo = home("Pictures/photo-69.png");
        const QString zip = home("Downloads/archive.zip");
        const QString song = home("Music/song.mp3");
        QVERIFY(paths(store->recents()).contains(photo));
        // A search session's results lose the removed files too.
        SearchSession session(*store);
        session.run(categoryFilter(FileCategory::images));
        QTRY_VERIFY(!session.isSearching());
        QVERIFY(paths(session.results()).contains(photo));
        QVERIFY(paths(session.results()).contains(shot));
        const qsizetype found = session.results().size();
        QSignalSpy results(&session, &SearchSession::resultsChanged);
        const int fallback = int(store->fallbackItems().size());

        // The screenshot through a path that steps into a folder and out again.
        store->didRemove({QUrl::fromLocalFile(home("Desktop/elsewhere/../Screenshot from 2023-05-01.png")),
                          QUrl::fromLocalFile(photo), QUrl::fromLocalFile(zip), QUrl::fromLocalFile(song)});
        QCOMPARE(store->revision(), 2);
        QCOMPARE(c.count(), 1);

        const auto& after = store->collections();
        QCOMPARE(after[FileCategory::images].totalCount, before[FileCategory::images].totalCount - 2);
        QCOMPARE(after[FileCategory::images].totalBytes, before[FileCategory::images].totalBytes - 500 - 70);
        QCOMPARE(after[FileCategory::images].items.size(), before[FileCategory::images].items.size() - 2);
        QVERIFY(!paths(after[FileCategory::images].items).contains(shot));
        // The only file of a category: an empty entry that stays loaded.
        for (FileCategory cat : {FileCategory::screenshots, FileCategory::archives, FileCategory::music}) {
            QVERIFY(after[cat].items.isEmpty());
            QCOMPARE(after[cat].totalCount, 0);
            QCOMPARE(after[cat].totalBytes, 0);
            QCOMPARE(after[cat].isLoaded, true);
        }
        // Collections without a removed file are untouched.
        QCOMPARE(after[FileCategory::documents], before[FileCategory::documents]);
        QCOMPARE(after[FileCategory::installers], before[FileCategory::installers]);

        QVERIFY(!paths(store->recents()).contains(photo));
        QCOMPARE(store->recents().size(), 59);
        QVERIFY(!paths(store->downloads()).contains(zip));
        QCOMPARE(store->downloads().size(), 2);
        QCOMPARE(results.count(), 1);
        QCOMPARE(session.results().size(), found - 2);
        QVERIFY(!paths(session.results()).contains(photo));
        QVERIFY(!paths(session.results()).contains(shot));
        QCOMPARE(session.item(photo), std::nullopt);
        QCOMPARE(session.item(home("Pictures/photo-68.png"))->name, QStringLiteral("photo-68.png"));
        QCOMPARE(store->fallbackItems().size(), fallback - 4);
        CONSISTENT(*store);
        for (const QString& gone : {shot, photo, zip, song})
            QCOMPARE(store->item(gone), std::nullopt);
        // Records after a removed one are still found where they moved to.
        QCOMPARE(store->item(home("Pictures/photo-68.png"))->name, QStringLiteral("photo-68.png"));
        QCOMPARE(store->item(home("Downloads/setup.deb"))->name, QStringLiteral("setup.deb"));

        // Removing the same files again changes no collection.
        const auto once = store->collections();
        store->didRemove({QUrl::fromLocalFile(photo), QUrl::fromLocalFile(shot)});
        QCOMPARE(store->collections(), once);
        QCOMPARE(c.count(), 1);
        QCOMPARE(store->revision(), 3);
        QCOMPARE(results.count(), 1);
        CONSISTENT(*store);
    }

    void anEmptySearchClearsAtOnce()
    {
        auto store = makeStore();
        QVERIFY(load(*store));
        SearchSession session(*store);
        session.run(categoryFilter(FileCategory::music));
        QTRY_VERIFY(!session.isSearching());
        QCOMPARE(names(session.results()), QStringList{"song.mp3"});

        const SearchFilter empty;
        session.run(empty);
        QVERIFY(session.results().isEmpty());
        QCOMPARE(session.isSearching(), false);
        QCOMPARE(session.filter(), empty);

        // Blank text counts as empty too.
        SearchFilter blank;
        blank.text = QStringLiteral("  \t");
        session.run(categoryFilter(FileCategory::music));
        session.run(blank);
        QCOMPARE(session.isSearching(), false);
        QCOMPARE(session.filter(), blank);
        QTest::qWait(50);
        QVERIFY(session.results().isEmpty());
        QCOMPARE(store->revision(), 1);
        CONSISTENT(*store);
    }

    void onlyTheLatestSearchIsPublished()
    {
        auto store = makeStore();
        QVERIFY(load(*store));
        SearchSession session(*store);
        QSignalSpy results(&session, &SearchSession::resultsChanged);
        QList<bool> searching;
        connect(&session, &SearchSession::isSearchingChanged, this, [&] { searching << session.isSearching(); });

        const SearchFilter first = categoryFilter(FileCategory::videos);
        SearchFilter second;
        second.text = QStringLiteral("song");
        session.run(first);
        QCOMPARE(session.filter(), first);
        session.run(second);
        QCOMPARE(session.filter(), second);
        QCOMPARE(session.isSearching(), true);
        QTRY_VERIFY(!session.isSearching());

        QCOMPARE(names(session.results()), QStringList{"song.mp3"});
        QCOMPARE(results.count(), 1);
        QCOMPARE(searching, (QList<bool>{true, false}));
    }

    void searchInWalkModeFiltersThePool()
    {
        auto store = makeStore();
        QVERIFY(load(*store));
        QList<FileItem> documents;
        for (const FileItem& i : store->fallbackItems())
            if (i.categories.contains(FileCategory::documents))
                documents << i;
        QCOMPARE(documents.size(), kNotes + 1);

        // The default cap, in the pool's order.
        auto all = store->performSearch(categoryFilter(FileCategory::documents));
        const QList<FileItem> capped = QCoro::waitFor(std::move(all));
        QCOMPARE(capped, documents.mid(0, 1000));
        auto few = store->performSearch(categoryFilter(FileCategory::documents), 7);
        QCOMPARE(QCoro::waitFor(std::move(few)), documents.mid(0, 7));

        // With text, the walk's matches come back (the text index adds nothing here).
        SearchFilter text;
        text.text = QStringLiteral("photo");
        auto photos = store->performSearch(text);
        const QList<FileItem> found = QCoro::waitFor(std::move(photos));
        QCOMPARE(found.size(), kPhotos);
        for (const FileItem& i : found)
            QVERIFY(i.name.startsWith(QStringLiteral("photo-")));
        SearchFilter mixed = text;
        mixed.category = FileCategory::music;
        auto none = store->performSearch(mixed);
        QVERIFY(QCoro::waitFor(std::move(none)).isEmpty());
    }

    void aReleasedStoreDropsLateResults()
    {
        // Released while probing, while walking, and while its Downloads
        // listing and watcher are being made: nothing arrives afterwards.
        Gate gate;
        auto probing = StoreTestSupport::makeStore(
            *m_defaults, [&gate] { return answerWhenOpened(&gate, SpotlightHealth::disabled); });
        probing->start();
        auto walking = makeStore();
        walking->start();
        QCOMPARE(walking->isLoading(), true);
        probing.reset();
        walking.reset();
        emit gate.opened();
        // Outlive the walk, the listing and the watcher's creation.
        auto control = makeStore();
        QVERIFY(load(*control));
        QTRY_COMPARE(control->downloads().size(), 3);
    }
};

QTEST_GUILESS_MAIN(tst_LibraryStore)
#include "tst_librarystore.moc"
