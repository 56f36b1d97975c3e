/*
 * Exercises the feature object directly, without a bus, from a phrase coming in to files, a
 * sentence or a search in the window. Most tests turn on registration: until register_() hands
 * over a search controller, a search waits in the feature, and from then on it goes straight to
 * the window's search. Requests for files are coroutines that the tests finish with
 * QCoro::waitFor(), and they must leave the window's own session alone. init() builds a new window
 * fixture and feature for each function; tests that search real files add a fixture with its own
 * home and load it. The two warm-up tests depend on or change state of the whole process, so they
 * run in a process of their own.
 */
#include "features/intents/IntentsFeature.h"

#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/search/NaturalQueryParser.h"
#include "core/search/SearchController.h"
#include "core/search/SearchSession.h"
#include "core/services/SelfCheck.h"
#include "features/intents/AppShortcuts.h"
#include "features/intents/FindFilesIntent.h"
#include "features/intents/LatestDownloadIntent.h"
#include "support/Deadline.h"
#include "support/StoreTestSupport.h"
#include "support/TestSupport.h"
#include "support/WindowFixture.h"

#include <QtTest>

#include <memory>

// Requests from outside reach the library through the search controller, with
// no window at all; the feature object holds everything the bridge keeps.
class tst_IntentsFeature : public QObject, TestSupport::WindowFixture {
    Q_OBJECT

    std::unique_ptr<IntentsFeature> m_intents;

    // The window's search session ran nothing (or only the empty filter).
    bool windowSearchUntouched() const
    {
        // All three are needed: a search still running may have no results yet, and results could
        // remain although the filter is empty again.
        const SearchSession& session = m_search->session();
        return session.filter().isEmpty() && !session.isSearching() && session.results().isEmpty();
    }

private slots:
    // The store is not loaded here. A test that needs files to be found makes a second fixture
    // with a home and loads that one.
    void init()
    {
        makeWindow({.search = true});
        m_intents = std::make_unique<IntentsFeature>();
    }

    // The feature goes before the window parts it was registered with.
    void cleanup()
    {
        m_intents.reset();
        dropWindow();
    }

    // The warm-up after the first load searches on its own: the requests'
    // answers and the window's search stay as they were.
    void theWarmUpAfterTheLoadLeavesTheAnswersAlone()
    {
        // A thread that has not parsed yet: this one, in a process of its own.
        if (!TestSupport::inProcessOfItsOwn())
            return;
        TestSupport::WindowFixture window;
        QVERIFY(window.makeHome());
        const TestSupport::PrivateHome& home = window.home();
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QString previous;
        for (int i = 0; i < 3; ++i) {
            const QString path = TestSupport::writeFileAfter(
                previous, home.filePath(QStringLiteral("Documents/selvane-%1.txt").arg(i)), "text");
            // The files are three, two and one day old for i = 0, 1 and 2, so selvane-2.txt is the
            // newest.
            QVERIFY(TestSupport::setTimes(path, now - (3 - i) * 86400));
            previous = path;
        }
        window.makeWindow({.search = true});
        m_intents->register_(&window.search());
        // This thread has not parsed yet (the first test here to parse): the
        // warm-up makes a set of patterns ahead of time, and its own first
        // parse is to take it.
        QVERIFY2(!NaturalQueryParser::isPrepared(), "runs before the tests that parse on this thread");
        m_intents->warmUpAfterLoad(window.store());
        // Asking for the warm-up only arranges it. Nothing has run yet, and the load on the next
        // line sets it off.
        QVERIFY(!m_intents->isWarm());
        QVERIFY(StoreTestSupport::load(window.store()));
        // A generous deadline: it only catches a warm-up that never ends.
        QTRY_VERIFY_WITH_TIMEOUT(m_intents->isWarm(), TestSupport::kDeadlineMs);
        QVERIFY(NaturalQueryParser::isPrepared());
        // The set made ahead was taken: none waits, another may be made.
        QVERIFY(NaturalQueryParser::prepare());

        // A limit of 2 leaves out the oldest of the three files, and the order is newest first.
        const IntentsFeature::Found found = QCoro::waitFor(m_intents->findFiles(QStringLiteral("find selvane"), 2));
        QCOMPARE(StoreTestSupport::names(found.items), (QStringList{"selvane-2.txt", "selvane-1.txt"}));
        QVERIFY(window.search().session().filter().isEmpty());
        QVERIFY(window.search().session().results().isEmpty());
        QVERIFY(window.state().searchFilter().isEmpty());
        // The feature is a member and outlives the local window, so it lets go of the controller
        // before the window is destroyed.
        m_intents->register_(nullptr);
    }

    void aSearchBeforeRegistrationWaitsForIt()
    {
        QVERIFY(!m_intents->search());
        QVERIFY(!m_intents->library());
        QVERIFY(!m_intents->appState());
        // runSearch() keeps the phrase exactly as given, spaces included. openSearch(), tested
        // further down, tidies it before keeping it.
        m_intents->runSearch(QStringLiteral("  pdfs  "));
        QCOMPARE(m_intents->pendingSearch(), std::optional<QString>(QStringLiteral("  pdfs  ")));
        QVERIFY(m_state->searchFilter().isEmpty());

        // Registering does three things at once: it makes the controller, store and state
        // available, runs the phrase that waited, and clears it.
        m_intents->register_(m_search.get());
        QCOMPARE(m_intents->search(), m_search.get());
        QCOMPARE(m_intents->library(), m_store.get());
        QCOMPARE(m_intents->appState(), m_state.get());
        QVERIFY(!m_intents->pendingSearch());
        QCOMPARE(m_state->selection(), std::optional(SidebarItem::search()));
        QCOMPARE(m_state->searchFilter().extensions, QStringList{"pdf"});
        // The window's search ran it, with no window.
        QCOMPARE(m_search->session().filter(), m_state->searchFilter());

        // It ran once: registering again runs nothing.
        m_state->setSelection(SidebarItem::home());
        m_intents->register_(m_search.get());
        QCOMPARE(m_state->selection(), std::optional(SidebarItem::home()));
    }

    void aSearchAfterRegistrationRunsAtOnce()
    {
        m_intents->register_(m_search.get());
        m_intents->runSearch(QStringLiteral("videos"));
        QVERIFY(!m_intents->pendingSearch());
        QCOMPARE(m_state->selection(), std::optional(SidebarItem::search()));
        QCOMPARE(m_search->session().filter(), m_state->searchFilter());
        // The comparison above would also hold if both filters were empty, so this shows that
        // "videos" was really turned into a filter.
        QVERIFY(!m_state->searchFilter().isEmpty());
    }

    void theControllerIsHeldWeakly()
    {
        m_intents->register_(m_search.get());
        // Destroys the controller without telling the feature. The store and the state still
        // exist, but the feature reaches them through the controller, so all three come back null.
        m_search.reset();
        QVERIFY(!m_intents->search());
        QVERIFY(!m_intents->library());
        QVERIFY(!m_intents->appState());
        // With the controller gone, the feature behaves as before any registration and keeps the
        // phrase for the next one.
        m_intents->runSearch(QStringLiteral("music"));
        QCOMPARE(m_intents->pendingSearch(), std::optional<QString>(QStringLiteral("music")));
    }
    void normalizePhraseDropsVerbsAndPossessives_data()
    {
        QTest::addColumn<QString>("phrase");
        QTest::addColumn<QString>("normalized");
        // Both the verb phrase and the "all" after it go, whatever their case; the words that
        // describe the files keep their order.
        QTest::newRow("show me all") << "Show me all screenshots from today"
                                     << "screenshots from today";
        // The longer opening has to be tried before the shorter one. Dropping just "search" would
        // leave "for report".
        QTest::newRow("search for wins over search") << "search for report"
                                                     << "report";
        QTest::newRow("search") << "search report"
                                << "report";
        QTest::newRow("upper case") << "LOOK FOR THE receipts"
                                    << "receipts";
        // The typographic apostrophe U+2019 is handled like the plain one in the next row.
        QTest::newRow("curly possessive") << QString::fromUtf8("project\u2019s notes") << "project notes";
        QTest::newRow("possessive") << "last week's PDFs"
                                    << "last week PDFs";
        // A phrase that is nothing but a verb is not emptied. It can still find nothing, as the
        // test with the empty filter shows.
        QTest::newRow("verb alone stays") << "find"
                                          << "find";
        // Only an opening verb is dropped; the same word later in the phrase belongs to the query.
        QTest::newRow("verb inside stays") << "pdfs I find"
                                           << "pdfs I find";
        // White space goes at both ends and also where the dropped words stood, so the double
        // space after "my" leaves no trace.
        QTest::newRow("line breaks trimmed") << "\n get my  invoices \n"
                                             << "invoices";
    }
    void normalizePhraseDropsVerbsAndPossessives()
    {
        QFETCH(QString, phrase);
        QFETCH(QString, normalized);
        QCOMPARE(IntentsFeature::normalizePhrase(phrase), normalized);
    }

    void openSearchBeforeRegistrationKeepsTheLastPhrase()
    {
        int shown = 0;
        m_intents->setShowMainWindow([&shown] { ++shown; });
        m_intents->openSearch(QStringLiteral("find my pdfs"));
        m_intents->openSearch(QStringLiteral("  show me videos "));
        // The window is asked for at each request, even while no controller is there to search.
        QCOMPARE(shown, 2);
        // One phrase waits at a time: the second request replaced "pdfs", and its verb and spaces
        // were dropped before it was kept.
        QCOMPARE(m_intents->pendingSearch(), std::optional<QString>(QStringLiteral("videos")));
        m_intents->register_(m_search.get());
        QVERIFY(!m_intents->pendingSearch());
        QCOMPARE(m_search->searchText(), QStringLiteral("videos"));
        QCOMPARE(m_state->selection(), std::optional(SidebarItem::search()));

        // An empty request clears what waits; registration then runs nothing.
        m_intents->register_(nullptr);
        // Again a page other than search, so that an unwanted run at the registration below would
        // show.
        m_state->setSelection(SidebarItem::home());
        m_intents->openSearch(QStringLiteral("pdfs"));
        m_intents->openSearch(std::nullopt);
        QVERIFY(!m_intents->pendingSearch());
        m_intents->register_(m_search.get());
        QCOMPARE(m_state->selection(), std::optional(SidebarItem::home()));
    }

    void openSearchWithABlankQueryShowsTheSearchPageOnly()
    {
        m_intents->register_(m_search.get());
        // The filter is kept for comparison because a blank query must neither change nor clear
        // what the page already had.
        const SearchFilter before = m_state->searchFilter();
        // A query of spaces and a line feed counts as none: the page changes, but no search is
        // started.
        m_intents->openSearch(QStringLiteral("  \n"));
        QCOMPARE(m_state->selection(), std::optional(SidebarItem::search()));
        QCOMPARE(m_state->searchFilter(), before);
        QVERIFY(windowSearchUntouched());
    }

    void anEmptyFilterFindsNothingWithoutSearching()
    {
        m_intents->register_(m_search.get());
        // "find" alone gives a filter without conditions. Run as a search it could match the whole
        // library, so the request is answered with an empty list straight away.
        const IntentsFeature::Found found = QCoro::waitFor(m_intents->findFiles(QStringLiteral("find"), 5));
        QVERIFY(found.items.isEmpty());
        QVERIFY(windowSearchUntouched());
    }

    void findFilesGivesTheNewestWithinTheLimit()
    {
        // A walk-mode library over a home of our own.
        TestSupport::WindowFixture window;
        QVERIFY(window.makeHome());
        const TestSupport::PrivateHome& home = window.home();
        const qint64 day = 86400;
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QString previous;
        for (int i = 0; i < 5; ++i) {
            // Arrival (birth time) orders them too: one after the other.
            const QString path = TestSupport::writeFileAfter(
                previous, home.filePath(QStringLiteral("Documents/report-%1.pdf").arg(i)), "pdf");
            // Ages run from five days for report-0.pdf down to one day for report-4.pdf, so a
            // higher number means a newer file.
            QVERIFY(TestSupport::setTimes(path, now - (5 - i) * day));
            previous = path;
        }
        // Written last and given no older time, so it is newer than the reports. It would come
        // first if the filter did not keep it out.
        TestSupport::writeFile(home.filePath(QStringLiteral("Documents/notes.txt")), "text");
        window.makeWindow({.search = true});
        AppState& state = window.state();
        SearchController& search = window.search();
        QVERIFY(StoreTestSupport::load(window.store()));
        m_intents->register_(&search);

        // Of five matching reports the two newest remain, which shows that the files are ordered
        // before the limit cuts the list.
        const IntentsFeature::Found found = QCoro::waitFor(m_intents->findFiles(QStringLiteral("find my pdfs"), 2));
        QCOMPARE(found.filter.extensions, QStringList{QStringLiteral("pdf")});
        QCOMPARE(StoreTestSupport::names(found.items), (QStringList{"report-4.pdf", "report-3.pdf"}));
        // The window's search was not touched.
        QVERIFY(search.session().filter().isEmpty());
        QVERIFY(search.session().results().isEmpty());
        QVERIFY(state.searchFilter().isEmpty());

        // Requests that overlap each run in a session of their own: neither
        // stops the other, each gets its own answer.
        auto pdfs = m_intents->findFiles(QStringLiteral("pdfs"), 3);
        auto notes = m_intents->findFiles(QStringLiteral("notes"), 3);
        // The later request is awaited first, while the earlier one may still be running. If the
        // two shared a session, the second would have replaced the first.
        QCOMPARE(StoreTestSupport::names(QCoro::waitFor(std::move(notes)).items), QStringList{"notes.txt"});
        QCOMPARE(StoreTestSupport::names(QCoro::waitFor(std::move(pdfs)).items),
                 (QStringList{"report-4.pdf", "report-3.pdf", "report-2.pdf"}));

        // The intent returns the same files as intent files, with their type.
        const FindFilesIntent::Result result =
            QCoro::waitFor(FindFilesIntent{QStringLiteral("find my PDFs"), 20}.perform(*m_intents));
        // The limit of 20 is above the number of reports, so all five come back and the sentence
        // counts five.
        QCOMPARE(result.files.size(), 5);
        QCOMPARE(result.files.first().fileName, QStringLiteral("report-4.pdf"));
        QCOMPARE(result.files.first().type, std::optional<QString>(QStringLiteral("com.adobe.pdf")));
        QCOMPARE(result.dialog, QString::fromUtf8("Found 5 files for \u201Cfind my PDFs\u201D."));
        m_intents->register_(nullptr);
    }

    void dialogsCountAndQuote_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("dialog");
        // No match has a sentence of its own instead of "Found 0 files", and one match takes the
        // singular.
        QTest::newRow("none") << 0 << QString::fromUtf8("No files match \u201Cbudget\u201D.");
        QTest::newRow("one") << 1 << QString::fromUtf8("Found 1 file for \u201Cbudget\u201D.");
        QTest::newRow("many") << 12 << QString::fromUtf8("Found 12 files for \u201Cbudget\u201D.");
    }
    void dialogsCountAndQuote()
    {
        QFETCH(int, count);
        QFETCH(QString, dialog);
        QCOMPARE(FindFilesIntent::dialog(QStringLiteral("budget"), count), dialog);
    }

    void latestFinishedSkipsDownloadsInProgress_data()
    {
        // Listing newest first: name and size.
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<qint64>>("sizes");
        QTest::addColumn<QString>("latest");
        // setup.PART shows that the case of the extension does not matter. All five partial names
        // are passed over although they are newer than done.zip.
        QTest::newRow("partial extensions")
            << QStringList{"movie.mp4.crdownload", "setup.PART", "a.opdownload", "b.partial", "c.download", "done.zip"}
            << QList<qint64>{5, 5, 5, 5, 5, 9} << "done.zip";
        // A browser may create the final name as an empty file while the data goes into a .part
        // file beside it. The size of 0 and the neighbour together mark video.mkv as unfinished.
        QTest::newRow("placeholder beside its part")
            << QStringList{"video.mkv", "video.mkv.part", "older.pdf"} << QList<qint64>{0, 500, 7} << "older.pdf";
        QTest::newRow("placeholder beside crdownload")
            << QStringList{"x.iso", "x.iso.crdownload", "y.txt"} << QList<qint64>{0, 10, 1} << "y.txt";
        // Size 0 alone is not enough: with no partial file beside it, an empty file counts as
        // finished.
        QTest::newRow("empty file alone is finished")
            << QStringList{"empty.txt", "older.pdf"} << QList<qint64>{0, 7} << "empty.txt";
        // An empty expected name stands for no result at all, as the comparison at the end of the
        // test turns a missing item into an empty string.
        QTest::newRow("only in progress") << QStringList{"a.part", "b.crdownload"} << QList<qint64>{1, 1} << "";
        QTest::newRow("empty folder") << QStringList{} << QList<qint64>{} << "";
    }
    void latestFinishedSkipsDownloadsInProgress()
    {
        QFETCH(QStringList, names);
        QFETCH(QList<qint64>, sizes);
        QFETCH(QString, latest);
        QList<FileItem> listing;
        // Sizes are taken by the index of the name, so both lists in a row need the same length.
        for (qsizetype i = 0; i < names.size(); ++i) {
            FileItem item = FileItem::fromPath(QStringLiteral("/downloads/") + names[i]);
            // The size comes from the row, because these paths are only names and no file is
            // written for them.
            item.size = sizes[i];
            listing.append(item);
        }
        const std::optional<FileItem> found = IntentsFeature::latestFinished(listing);
        QCOMPARE(found ? found->name : QString(), latest);
    }

    void latestDownloadReadsTheDownloadsFolder()
    {
        TestSupport::PrivateHome home;
        QVERIFY(home.isValid());
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const QString old = TestSupport::writeFile(home.filePath(QStringLiteral("Downloads/old.pdf")), "x");
        // Makes the one finished file an hour older than the other two, so it can only be the
        // answer if both of those are passed over.
        QVERIFY(TestSupport::setTimes(old, now - 3600));
        TestSupport::writeFile(home.filePath(QStringLiteral("Downloads/.hidden.pdf")), "x");
        TestSupport::writeFile(home.filePath(QStringLiteral("Downloads/new.iso.crdownload")), "x");
        const std::optional<FileItem> latest = QCoro::waitFor(IntentsFeature::latestDownload());
        QVERIFY(latest);
        QCOMPARE(latest->name, QStringLiteral("old.pdf"));

        const LatestDownloadIntent::Result result = QCoro::waitFor(LatestDownloadIntent{}.perform());
        QCOMPARE(result.dialog, QString::fromUtf8("Your latest download is \u201Cold.pdf\u201D."));
        // The hidden file and the partial download are still there. The sentence below calls the
        // folder empty all the same, because neither counts as a download.
        QVERIFY(QFile::remove(old));
        const LatestDownloadIntent::Result none = QCoro::waitFor(LatestDownloadIntent{}.perform());
        QVERIFY(!none.file);
        QCOMPARE(none.dialog, QStringLiteral("Your Downloads folder is empty."));
    }

    void theSelfCheckPassesOnAnEmptyLibraryAndRestoresTheRegistration()
    {
        TestSupport::PrivateHome home;
        QVERIFY(home.isValid());
        m_intents->register_(m_search.get());
        TestSupport::PrivateDefaults defaults;
        // A second store, never loaded, stands for the empty library. It differs from m_store, so
        // the last check can tell which one the feature ends up with.
        LibraryStore checkStore(defaults);
        QStringList lines;
        SelfCheck::FeatureCheck check;
        // Keeps the last check of the list; order and name are compared next to make sure that it
        // is the expected one.
        for (const SelfCheck::FeatureCheck& c : m_intents->selfChecks())
            check = c;
        QCOMPARE(check.order, 4);
        QCOMPARE(check.name,
                 QStringLiteral("intents (runtime; Shortcuts discovery needs the installed launcher files)"));
        const SelfCheck::Outcome outcome = QCoro::waitFor(check.run(checkStore));
        QVERIFY(outcome.ok);
        QVERIFY(outcome.skipped.isEmpty());
        // The check was given another store to work on. Afterwards the feature must point to the
        // window's library again, or later requests would search the wrong one.
        QCOMPARE(m_intents->library(), m_store.get());
    }

    void theShortcutsListTheirPhrases()
    {
        const QList<AppShortcuts::Shortcut> shortcuts = AppShortcuts::appShortcuts();
        // The phrases are reached by index below, so the count is checked first.
        QCOMPARE(shortcuts.size(), 3);
        QCOMPARE(AppShortcuts::spoken(shortcuts[0].phrases[0]), QStringLiteral("Find files in Selvane"));
        const QStringList listing = AppShortcuts::listing();
        // In the listing a phrase stands on a line of its own, indented by two spaces and in curly
        // quotation marks.
        QVERIFY(listing.contains(QString::fromUtf8("  \u201CWhat did I just download in Selvane\u201D")));
        QVERIFY(listing.contains(QString::fromUtf8("  \u201COpen search in Selvane\u201D")));
    }

    // Stopping the feature (the application quitting) while the warm-up runs
    // ends it at once, and the feature then goes without waiting for it.
    // Last: a stop ends the process's latest-download listings for good.
    void stoppingDuringTheWarmUpEndsIt()
    {
        // A stop ends the listing of folders for the whole process, as at quit.
        if (!TestSupport::inProcessOfItsOwn())
            return;
        // The first round stops the feature just after the load, when the warm-up may be under
        // way; the second stops it before the load that would set the warm-up off.
        for (const bool beforeTheLoad : {false, true}) {
            TestSupport::WindowFixture window;
            QVERIFY(window.makeHome());
            TestSupport::writeFile(window.home().filePath(QStringLiteral("Documents/selvane.txt")), "text");
            window.makeWindow({.search = true});
            // Each round has a feature of its own, as a stopped one is not used again.
            auto intents = std::make_unique<IntentsFeature>();
            intents->register_(&window.search());
            intents->warmUpAfterLoad(window.store());
            if (beforeTheLoad)
                intents->stop();
            QVERIFY(StoreTestSupport::load(window.store()));
            // In the second round this is the second stop, so stopping twice has to be harmless.
            intents->stop();
            QCoreApplication::processEvents();
            if (beforeTheLoad)
                QVERIFY(!intents->isWarm());
            // Nothing of the warm-up goes on after the stop.
            const bool warm = intents->isWarm();
            QTest::qWait(200);
            // In the first round the warm-up may or may not have finished before the stop, so the
            // test does not ask for either value, only that it no longer changes.
            QCOMPARE(intents->isWarm(), warm);
            // A feature that waited for the warm-up would hang here.
            intents.reset();
            // Gives anything left over from the warm-up time to run after the feature is gone but
            // while the window still exists.
            QTest::qWait(50);
        }
    }
};

// Runs with a QCoreApplication, so the tests need no display; code under test that required a
// window would fail here.
QTEST_GUILESS_MAIN(tst_IntentsFeature)
#include "tst_intentsfeature.moc"
