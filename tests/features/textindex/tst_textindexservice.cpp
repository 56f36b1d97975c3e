/*
 * Drives OCRTextIndex through single passes, searches, deletion and library changes, and judges it
 * by counts, stored records and the paths that reached recognition. The direct tests write small
 * files, turn them into candidates and wait for the number that process() gives back. The library
 * tests instead call start() on a loaded LibraryStore and watch passFinished, so there the event
 * loop has to run for anything to happen. The folder, the settings and the list of read paths are
 * shared by the helpers and renewed before each test function.
 */
#include "core/library/LibraryStore.h"
#include "features/textindex/OCRTextIndex.h"
#include "features/textindex/TextIndexStore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/quicklook/BoundedProcess.h"
#include "support/Await.h"
#include "support/Deadline.h"
#include "support/StoreTestSupport.h"
#include "support/TestSupport.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

using TestSupport::await;

// The text index service over a database of its own, with a recognizer the
// test controls.
class tst_TextIndexService : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Indexes and stores made in a test work on these settings, so they have to be gone before
    // init() replaces them; as locals of the test functions they are. Two indexes made in one test
    // see each other's saved switch.
    std::unique_ptr<TestSupport::PrivateDefaults> m_defaults;
    // Paths in the order in which fake() was asked for them. An empty list after a pass shows that
    // its files were skipped without recognition, which the returned count alone would not tell.
    // Tests that pass their own recogniser leave it empty.
    QStringList m_read;

    // Recognises "<name>" as "words of <name>"; names with "crash" fail and
    // with "empty" give nothing.
    OCRTextIndex::Recognize fake()
    {
        // Nothing in the body suspends, so the result is ready as soon as the call returns. The
        // text comes from the file name alone and the file is not opened: "text.png" gives "words
        // of text.png" even if no such file exists, which switchingAndDeleting() relies on.
        return
            [this](QString path, bool, std::shared_ptr<ProcessCancellation>) -> QCoro::Task<OCRTextIndex::Recognition> {
                m_read.append(path);
                OCRTextIndex::Recognition r;
                const QString name = QFileInfo(path).fileName();
                r.status = name.contains(QStringLiteral("crash")) ? OCRTextIndex::Recognition::Status::failed
                                                                  : OCRTextIndex::Recognition::Status::ok;
                if (r.status == OCRTextIndex::Recognition::Status::ok && !name.contains(QStringLiteral("empty")))
                    r.text = QStringLiteral("words of ") + name;
                co_return r;
            };
    }

    // Without an argument the index gets fake(). The folder and the settings are the same on each
    // call, so a second index in one test starts from what the first one left behind.
    std::unique_ptr<OCRTextIndex> makeIndex(OCRTextIndex::Recognize recognize = {})
    {
        auto index = std::make_unique<OCRTextIndex>(*m_defaults, m_dir->filePath(QStringLiteral("TextIndex")),
                                                    recognize ? recognize : fake());
        OCRTextIndex::Timing t;
        // Short delays keep the tests quick but still leave room for several signals to fall into
        // one wait. The 200 ms waits in changesAreGathered() are chosen against this value: they
        // are more than six such delays long.
        t.afterStart = t.afterChange = t.afterPass = t.whileLoading = std::chrono::milliseconds(30);
        // With no pause between files a pass of twenty ends quickly. It also hides the built-in
        // pauses, which is why pauses() makes its index without this helper.
        t.pauseNominal = t.pauseLowPower = t.pauseFair = t.pauseSerious = std::chrono::milliseconds(0);
        index->setTiming(t);
        return index;
    }

    // The files lie in a subfolder beside the database's folder, so neither gets in the way of the
    // other. The default content is one byte, which lets a two-byte rewrite count as a change of
    // size.
    QString file(const QString& name, const QByteArray& contents = "x")
    {
        return TestSupport::writeFile(m_dir->filePath(QStringLiteral("files/") + name), contents);
    }

    // Keeps the order of the paths; tests that compare m_read with a list of paths depend on it.
    static QList<OCRTextIndex::Candidate> candidatesFor(const QStringList& paths)
    {
        QList<OCRTextIndex::Candidate> out;
        for (const QString& p : paths)
            out.append({QUrl::fromLocalFile(p), p});
        return out;
    }

    // Dates count back from one instant, so that files of the same age are
    // equally old however long the test takes between them.
    static inline const QDateTime s_now = QDateTime::currentDateTime();

    // Describes a file without making one. A negative age leaves dateAdded unset, as for
    // "/p/nodate.png".
    static FileItem item(const QString& path, qint64 daysAgo, qint64 size = 10)
    {
        FileItem i;
        i.path = path;
        i.name = QFileInfo(path).fileName();
        i.size = size;
        if (daysAgo >= 0)
            i.dateAdded = s_now.addDays(-daysAgo);
        return i;
    }

    // Moves the modification time by a fraction of a second, forwards or backwards, and writes the
    // access time back as it was. False means that the file could not be examined or changed, so
    // callers have to verify the result.
    static bool shiftTime(const QString& path, double seconds)
    {
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return false;
        timespec times[2];
        times[0] = st.st_atim;
        // The time is summed as one number and split again, so that the nanoseconds carry over:
        // 100.7 s moved by 0.5 gives 101.2, stored as 101 s and about 200,000,000 ns. At
        // present-day dates a double is exact to less than a microsecond, far finer than the
        // shifts used here.
        const double now = double(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9 + seconds;
        times[1].tv_sec = time_t(now);
        times[1].tv_nsec = long((now - double(times[1].tv_sec)) * 1e9);
        return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
    }

private slots:
    // Qt Test calls this before each test function, and before each row of pauses(). Replacing the
    // folder object deletes the old folder with its database.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_defaults = std::make_unique<TestSupport::PrivateDefaults>();
        m_read.clear();
    }

    void candidatesOrderAndRules()
    {
        const QDateTime now = s_now;
        QHash<FileCategory, QList<FileItem>> collections;
        collections[FileCategory::screenshots] = {item("/s/shot-b.png", 3), item("/s/shot-a.png", 3)};
        // Covers the image rules together: shot-a is already listed as a screenshot and must not
        // come twice, the SVG is left out, and a picture without a date goes with the older ones.
        // The size limit is inclusive: 150,000,000 bytes is kept, one byte more is not.
        collections[FileCategory::images] = {item("/s/shot-a.png", 3),
                                             item("/p/old.jpg", 200),
                                             item("/p/new.jpg", 1),
                                             item("/p/nodate.png", -1),
                                             item("/p/vector.svg", 1),
                                             item("/p/huge.png", 1, 150'000'001),
                                             item("/p/limit.png", 1, 150'000'000)};
        collections[FileCategory::documents] = {item("/d/report.pdf", 5), item("/d/notes.txt", 1),
                                                item("/d/archive.pdf", 400)};
        // Downloads add just recent.pdf: the one from 100 days ago and the archive are dropped,
        // and new.jpg keeps its earlier place among the images.
        const QList<FileItem> downloads{item("/dl/recent.pdf", 10), item("/dl/ancient.pdf", 100),
                                        item("/dl/setup.zip", 1), item("/p/new.jpg", 1)};
        QStringList paths;
        for (const OCRTextIndex::Candidate& c : OCRTextIndex::candidates(collections, downloads, now))
            paths.append(c.path);
        QCOMPARE(paths,
                 (QStringList{"/s/shot-b.png", "/s/shot-a.png", // screenshots, library order kept
                              "/p/new.jpg", "/p/limit.png",     // recent images
                              "/dl/recent.pdf",                 // recent downloads
                              "/d/report.pdf",                  // recent PDFs
                              "/p/old.jpg", "/p/nodate.png",    // older images
                              "/d/archive.pdf"}));              // older PDFs
        QVERIFY(OCRTextIndex::candidates({}, {}, now).isEmpty());
    }

    void fingerprintOfFiles()
    {
        const QString f = file(QStringLiteral("a.png"), "12345");
        const auto fp = OCRTextIndex::fingerprint(f);
        QVERIFY(fp);
        QCOMPARE(fp->size, 5);
        // The fingerprint holds seconds with a fraction while Qt gives milliseconds, hence the
        // division. The margin of one second allows for differing precision.
        QVERIFY(std::abs(fp->mtime - QFileInfo(f).lastModified().toMSecsSinceEpoch() / 1000.0) < 1.0);
        // A folder has a size and a time too, yet gives no fingerprint, just like a missing path.
        QVERIFY(!OCRTextIndex::fingerprint(m_dir->path()));
        QVERIFY(!OCRTextIndex::fingerprint(m_dir->filePath(QStringLiteral("missing"))));
    }

    void processStoresAtMostMaxNew()
    {
        auto index = makeIndex();
        QStringList paths;
        for (int i = 0; i < 20; ++i)
            paths.append(file(QStringLiteral("f%1.png").arg(i)));
        QList<int> pending;
        // Collects the count at every signal, so that both the start and the end of the countdown
        // can be checked after the pass.
        connect(index.get(), &OCRTextIndex::pendingCountChanged, this, [&] { pending.append(index->pendingCount()); });
        QCOMPARE(await(index->process(candidatesFor(paths), 8)), 8);
        QCOMPARE(m_read, paths.mid(0, 8));
        // The pending count starts at the limit of 8, not at the 20 candidates offered.
        QCOMPARE(pending.first(), 8);
        QCOMPARE(pending.last(), 0);
        QCOMPARE(index->indexedCount(), 8);

        // Runs while indexing is off too; 0 stores nothing.
        index->setEnabled(false);
        QCOMPARE(await(index->process(candidatesFor(paths), 0)), 0);
        // The first eight are skipped as already stored, so this takes the next two. Ten files are
        // still unread when the full pass below returns 0, so that result comes from the switch
        // and not from a lack of work.
        QCOMPARE(await(index->process(candidatesFor(paths), 2)), 2);
        // A full pass stops at once when indexing is off.
        QCOMPARE(await(index->process(candidatesFor(paths), INT_MAX)), 0);
    }

    void unchangedFilesAreNotReadAgain()
    {
        auto index = makeIndex();
        const QString same = file(QStringLiteral("same.png"));
        const QString touched = file(QStringLiteral("touched.png"));
        const QString moved = file(QStringLiteral("moved.png"));
        const QString grown = file(QStringLiteral("grown.png"));
        const QStringList all{same, touched, moved, grown};
        QCOMPARE(await(index->process(candidatesFor(all), INT_MAX)), 4);
        // Forgets the first pass, so that the list below holds just what the second one read.
        m_read.clear();
        // Half a second with an unchanged size lies within the tolerance, so this file is not read
        // again.
        QVERIFY(shiftTime(touched, 0.5));
        QVERIFY(shiftTime(moved, 1.5)); // clearly past the one-second tolerance, whatever the rounding
        TestSupport::writeFile(grown, "xx");
        // The rewrite has already changed the time slightly; moving it back a little keeps it near
        // the stored one, so that the growth from one byte to two is what causes the new reading.
        QVERIFY(shiftTime(grown, -0.2));
        QCOMPARE(await(index->process(candidatesFor(all), INT_MAX)), 2);
        QCOMPARE(m_read, (QStringList{moved, grown}));
    }

    void failuresAndEmptyTexts()
    {
        auto index = makeIndex();
        const QStringList paths{file(QStringLiteral("crash.png")), file(QStringLiteral("empty.png")),
                                file(QStringLiteral("text.png"))};
        // All three count as newly indexed, the failed one included. Just text.png has text, hence
        // 3 indexed and 1 with text.
        QCOMPARE(await(index->process(candidatesFor(paths), INT_MAX)), 3);
        QCOMPARE(index->indexedCount(), 3);
        QCOMPARE(index->withTextCount(), 1);
        // The crashing file counts as read: not tried again.
        m_read.clear();
        QCOMPARE(await(index->process(candidatesFor(paths), INT_MAX)), 0);
        QVERIFY(m_read.isEmpty());
        // A record that is indexed but has no text is how a failed reading is told from a file
        // that was never read.
        const OCRTextIndex::Record r = await(index->record(paths[0]));
        QVERIFY(r.indexed);
        QCOMPARE(r.text, std::nullopt);
    }

    void unavailableRecognitionStoresNothing()
    {
        int calls = 0;
        auto index = makeIndex(
            [&calls](QString, bool, std::shared_ptr<ProcessCancellation>) -> QCoro::Task<OCRTextIndex::Recognition> {
                ++calls;
                co_return OCRTextIndex::Recognition{};
            });
        const QStringList paths{file(QStringLiteral("a.png")), file(QStringLiteral("b.png"))};
        QCOMPARE(await(index->process(candidatesFor(paths), INT_MAX)), 0);
        // The first such answer ends the pass: the second file is not tried. Since nothing is
        // stored, neither file is marked as read, unlike after a failure.
        QCOMPARE(calls, 1);
        QCOMPARE(index->indexedCount(), 0);
    }

    void unopenableDatabaseStopsThePass()
    {
        // A file where the database's folder goes: no database can be made.
        TestSupport::writeFile(m_dir->filePath(QStringLiteral("TextIndex")), "z");
        auto index = makeIndex();
        QCOMPARE(await(index->process(candidatesFor({file(QStringLiteral("a.png"))}), INT_MAX)), 0);
        // The database is tried before any file is recognised, so no recognition is wasted when
        // its result could not be kept.
        QVERIFY(m_read.isEmpty());
        QVERIFY(index->writeFault() == TextIndexDatabase::Fault::unavailable);
    }

    void vanishedFilesLeave()
    {
        auto index = makeIndex();
        const QString gone = file(QStringLiteral("gone.png"));
        const QString kept = file(QStringLiteral("kept.png"));
        const QString other = file(QStringLiteral("other.png"));
        QCOMPARE(await(index->process(candidatesFor({gone, kept, other}), INT_MAX)), 3);
        QVERIFY(QFile::remove(gone));
        // `kept` is no candidate any more but still on disk: it stays.
        QCOMPARE(await(index->process(candidatesFor({other}), INT_MAX)), 0);
        QCOMPARE(index->indexedCount(), 2);
        QVERIFY(!await(index->record(gone)).indexed);
        QVERIFY(await(index->record(kept)).indexed);
    }

    void searchHitsAndUrls()
    {
        auto index = makeIndex();
        const QString a = file(QStringLiteral("alpha.png"));
        QCOMPARE(await(index->process(candidatesFor({a}), INT_MAX)), 1);
        const QList<TextHit> hits = await(index->hits(QStringLiteral("alpha"), 10));
        QCOMPARE(hits.size(), 1);
        QCOMPARE(hits.first().path, a);
        // Matches are marked inside the snippet. Just the opening mark and the word are checked;
        // where the closing mark falls is left open.
        QVERIFY(hits.first().snippet.contains(QStringLiteral("«alpha")));
        QFile::remove(a);
        // No test whether the file is still there.
        QCOMPARE(await(index->search(QStringLiteral("alpha"), 10)), QList<QUrl>{QUrl::fromLocalFile(a)});
        // The file is already deleted here, so the text can come from the database alone. A path
        // that was never indexed gives no value rather than an empty text.
        QCOMPARE(await(index->indexedText(QUrl::fromLocalFile(a))),
                 std::optional<QString>(QStringLiteral("words of alpha.png")));
        QCOMPARE(await(index->indexedText(QUrl::fromLocalFile(QStringLiteral("/never")))), std::nullopt);
    }

    void switchingAndDeleting()
    {
        auto index = makeIndex();
        QVERIFY(index->isEnabled());
        index->setEnabled(false);
        QCOMPARE(m_defaults->boolValue(OCRTextIndex::enabledKey), std::optional<bool>(false));

        // Recognise now works while indexing is off and shows at once.
        const QString a = file(QStringLiteral("now.png"));
        // No pass is needed: once the call has been awaited, the counts include the file.
        QCOMPARE(await(index->indexNow(QUrl::fromLocalFile(a))), QStringLiteral("words of now.png"));
        QCOMPARE(index->indexedCount(), 1);
        QCOMPARE(index->withTextCount(), 1);
        // A vanished file: the text comes back, nothing is stored.
        QCOMPARE(await(index->indexNow(QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("none.png"))))),
                 QStringLiteral("words of none.png"));
        QCOMPARE(index->indexedCount(), 1);

        index->setEnabled(true);
        // Indexing is switched on just before, so that the checks below show deletion turning it
        // off and saving that too.
        await(index->deleteIndex());
        QVERIFY(!index->isEnabled());
        QCOMPARE(m_defaults->boolValue(OCRTextIndex::enabledKey), std::optional<bool>(false));
        QCOMPARE(index->indexedCount(), 0);
        QCOMPARE(index->withTextCount(), 0);
        // Deleting takes away the records, but the emptied index still occupies some space.
        QVERIFY(index->indexBytes() > 0);
        // Off stays off for a new service over the same settings.
        auto again = makeIndex();
        QVERIFY(!again->isEnabled());
    }

    void deleteDuringARecognitionStoresNothing()
    {
        // A recognition that ends only when the test says so.
        auto gate = std::make_shared<bool>(false);
        auto index = makeIndex(
            [gate](QString path, bool, std::shared_ptr<ProcessCancellation>) -> QCoro::Task<OCRTextIndex::Recognition> {
                // Guarantees that the recognition suspends at least once, so process() is still
                // under way when the deletion is asked for.
                co_await QCoro::sleepFor(std::chrono::milliseconds(1));
                while (!*gate)
                    co_await QCoro::sleepFor(std::chrono::milliseconds(10));
                co_return OCRTextIndex::Recognition{OCRTextIndex::Recognition::Status::ok, path};
            });
        const QStringList paths{file(QStringLiteral("long.png"))};
        std::optional<int> stored;
        // Starts the task without waiting for it, since waiting here would keep the deletion from
        // being requested. The lambda captures nothing on purpose: its temporary object is gone
        // after this statement, while the parameters live on in the coroutine's frame. The
        // referenced result has to outlive the task.
        [](QCoro::Task<int> t, std::optional<int>& out) -> QCoro::Task<> {
            out = co_await std::move(t);
        }(index->process(candidatesFor(paths), INT_MAX), stored);
        bool deleted = false;
        [](QCoro::Task<> t, bool& d) -> QCoro::Task<> {
            co_await std::move(t);
            d = true;
        }(index->deleteIndex(), deleted);
        // Runs the event loop with the gate closed, so that recognition and deletion overlap
        // before the text arrives.
        QTest::qWait(50);
        *gate = true;
        QVERIFY(QTest::qWaitFor([&] { return stored.has_value() && deleted; }, TestSupport::kDeadlineMs));
        // The recognition did succeed, but its text belongs to the index as it was before the
        // deletion, so it is dropped and not counted.
        QCOMPARE(*stored, 0);
        QCOMPARE(index->indexedCount(), 0);
    }

    // The whole road: a library loads, a pass indexes it, a removal leaves.
    void followsTheLibrary()
    {
        TestSupport::PrivateHome home;
        QVERIFY(home.isValid());
        for (const char* dir : {"Desktop", "Documents", "Downloads", "Pictures", "Videos", "Music"})
            QVERIFY(QDir().mkpath(home.filePath(QLatin1String(dir))));
        const QString shot = TestSupport::writeFile(home.filePath(QStringLiteral("Pictures/receipt.png")), "png");
        const QString pdf = TestSupport::writeFile(home.filePath(QStringLiteral("Documents/letter.pdf")), "pdf");
        TestSupport::writeFile(home.filePath(QStringLiteral("Documents/notes.txt")), "txt");
        const std::unique_ptr<LibraryStore> library = StoreTestSupport::makeStore(*m_defaults);
        LibraryStore& store = *library;
        QVERIFY(StoreTestSupport::load(store));

        auto index = makeIndex();
        QSignalSpy passes(index.get(), &OCRTextIndex::passFinished);
        index->start(&store);
        index->start(&store);
        QVERIFY(QTest::qWaitFor([&] { return index->indexedCount() == 2; }, TestSupport::kDeadlineMs));
        // The second record can be stored before the pass announces its end, so the signal may
        // have come already or may still be due. Checking isIndexing() before that would be a
        // race.
        QVERIFY(passes.count() >= 1 || passes.wait(TestSupport::kDeadlineMs));
        QVERIFY(!index->isIndexing());
        // Compared as sets because the order is not the point here, and with standardised paths,
        // the form in which they reach the recogniser. The text file must not be among them.
        QCOMPARE(QSet<QString>(m_read.begin(), m_read.end()),
                 (QSet<QString>{FileItem::standardizedPath(shot), FileItem::standardizedPath(pdf)}));

        // The test leaves the PDF on disk, so its record goes because the library reports the
        // removal, not because a pass finds the file missing.
        store.didRemove({QUrl::fromLocalFile(pdf)});
        QVERIFY(QTest::qWaitFor([&] { return index->indexedCount() == 1; }, TestSupport::kDeadlineMs));
    }

    // Library changes during a pass give one more pass after it, however many
    // there were; a burst of changes while idle gives one pass.
    void changesAreGathered()
    {
        TestSupport::PrivateHome home;
        QVERIFY(home.isValid());
        for (const char* dir : {"Desktop", "Documents", "Downloads", "Pictures", "Videos", "Music"})
            QVERIFY(QDir().mkpath(home.filePath(QLatin1String(dir))));
        const QString shot = TestSupport::writeFile(home.filePath(QStringLiteral("Pictures/receipt.png")), "png");
        const std::unique_ptr<LibraryStore> library = StoreTestSupport::makeStore(*m_defaults);
        LibraryStore& store = *library;
        QVERIFY(StoreTestSupport::load(store));

        // Both variables are captured by reference and declared before the index, so they outlive
        // it and any recognition it still runs.
        bool hold = false;
        int reads = 0;
        auto index = makeIndex(
            [&](QString path, bool, std::shared_ptr<ProcessCancellation>) -> QCoro::Task<OCRTextIndex::Recognition> {
                ++reads;
                while (hold)
                    co_await QCoro::sleepFor(std::chrono::milliseconds(5));
                co_return OCRTextIndex::Recognition{OCRTextIndex::Recognition::Status::ok, path};
            });
        QSignalSpy passes(index.get(), &OCRTextIndex::passFinished);
        index->start(&store);
        QVERIFY(QTest::qWaitFor([&] { return passes.count() >= 1 && !index->isIndexing(); }, TestSupport::kDeadlineMs));
        // Lets a late pass caused by loading finish, so that the count taken next is a steady base
        // for the sums below.
        QTest::qWait(200);
        const int settled = int(passes.count());

        // A burst while idle: one pass.
        for (int i = 0; i < 3; ++i)
            emit store.events().filesChanged({});
        QVERIFY(QTest::qWaitFor([&] { return passes.count() == settled + 1; }, TestSupport::kDeadlineMs));
        // Reaching the expected count is not enough: a second pass would come a moment later, and
        // this wait gives it time to show.
        QTest::qWait(200);
        QCOMPARE(int(passes.count()), settled + 1);

        // A pass held in the middle of a file (one the index forgot, so that
        // it is read again); changes meanwhile.
        hold = true;
        reads = 0;
        // Makes the index forget the picture while the library and the disk still have it. Without
        // this the next pass would find it unchanged, skip it and never stop at the held
        // recognition. The hold has to be set first for the same reason.
        emit store.events().filesRemoved({QUrl::fromLocalFile(shot)});
        QVERIFY(QTest::qWaitFor([&] { return index->indexedCount() == 0; }, TestSupport::kDeadlineMs));
        emit store.events().filesChanged({});
        QVERIFY(QTest::qWaitFor([&] { return reads == 1; }, TestSupport::kDeadlineMs));
        QVERIFY(index->isIndexing());
        for (int i = 0; i < 3; ++i) {
            emit store.events().filesChanged({});
            // Longer than the 30 ms delay, so the changes do not merge merely by falling close
            // together; they are gathered because a pass is running.
            QTest::qWait(40);
        }
        hold = false;
        // One pass for the idle burst, one that was held and one for the three changes made
        // meanwhile: settled + 3. A pass for each change would give settled + 5.
        QVERIFY(QTest::qWaitFor([&] { return passes.count() == settled + 3; }, TestSupport::kDeadlineMs));
        QTest::qWait(200);
        QCOMPARE(int(passes.count()), settled + 3);
        QVERIFY(!index->isIndexing());
    }

    void pauses_data()
    {
        QTest::addColumn<int>("thermal");
        QTest::addColumn<bool>("lowPower");
        QTest::addColumn<int>("ms");
        using T = SystemPressure::Thermal;
        // Low power matters in the nominal state, where it raises the pause from 120 to 1000 ms;
        // in the fair state it stays at 600 ms either way. The two hottest states share 5000 ms.
        QTest::newRow("nominal") << int(T::nominal) << false << 120;
        QTest::newRow("nominal, low power") << int(T::nominal) << true << 1000;
        QTest::newRow("fair") << int(T::fair) << false << 600;
        QTest::newRow("fair, low power") << int(T::fair) << true << 600;
        QTest::newRow("serious") << int(T::serious) << true << 5000;
        QTest::newRow("critical") << int(T::critical) << false << 5000;
    }
    void pauses()
    {
        QFETCH(int, thermal);
        QFETCH(bool, lowPower);
        QFETCH(int, ms);
        // Made directly because makeIndex() sets the pauses to zero, which would leave nothing to
        // compare with the table.
        OCRTextIndex index(*m_defaults, m_dir->filePath(QStringLiteral("TextIndex")), fake());
        QCOMPARE(index.pauseFor(SystemPressure::Thermal(thermal), lowPower), std::chrono::milliseconds(ms));
    }
};

QTEST_MAIN(tst_TextIndexService)
#include "tst_textindexservice.moc"
