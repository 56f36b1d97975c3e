/*
 * Drives the search through typed text, submitted text, phrases run directly and ready-made
 * filters, then checks the field's text, the filter and page in AppState, and what the session
 * ran. A search sets the filter in AppState, and a changed filter there is run by the session,
 * which finds its results in the library store. init builds new window parts for a test and
 * cleanup drops them, while the home folder and its two files are made once and shared. The pause
 * needs the event loop, so a pending search cannot start until a test waits.
 */
#include "core/search/SearchController.h"

#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/search/NaturalQueryParser.h"
#include "core/search/SearchSession.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"
#include "support/WindowFixture.h"

#include <QDir>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

// The search without a window: typed text after a short pause, and every new
// filter run in the window's session. The pause is a few milliseconds here.
class tst_SearchController : public QObject, TestSupport::WindowFixture {
    Q_OBJECT

    static constexpr std::chrono::milliseconds kPause{15};

    QString home(const QString& rel) const { return m_home->path() + QLatin1Char('/') + rel; }

    // Long enough for any pause of kPause to have ended.
    static void waitPastThePause() { QTest::qWait(int(kPause.count()) * 4); }

    std::optional<SidebarItem> selection() const { return m_state->selection(); }
    // The filter the window's session ran last.
    const SearchFilter& searched() const { return m_search->session().filter(); }

private slots:
    void initTestCase()
    {
        // A home of our own, so that the library walk sees only the files made here.
        QVERIFY(makeHome());
        for (const char* dir : {"Desktop", "Documents", "Downloads", "Pictures", "Videos", "Music"})
            QVERIFY(QDir().mkpath(home(dir)));
        // The two names share no word, so a search for "budget" or "holiday" can match just one of
        // them.
        TestSupport::writeFile(home("Documents/budget-2024.txt"), "numbers");
        TestSupport::writeFile(home("Documents/holiday.txt"), "sun");
    }

    // Runs before each test function and data row, so tests can count on starting at the home page
    // with an empty filter.
    void init() { makeWindow({.search = true, .searchPause = kPause}); }

    void cleanup() { dropWindow(); }

    void pauseIsAThirdOfASecondUnlessGiven()
    {
        // Built directly on the fixture's store and state, with no interval given, to show the
        // default of 350 ms next to the fixture's shorter pause.
        SearchController plain(*m_store, *m_state);
        QCOMPARE(plain.debounceInterval(), 350ms);
        QCOMPARE(SearchController::defaultDebounceInterval, 350ms);
        QCOMPARE(m_search->debounceInterval(), kPause);
        plain.setDebounceInterval(5ms);
        QCOMPARE(plain.debounceInterval(), 5ms);
        QCOMPARE(&plain.store(), m_store.get());
        QCOMPARE(&plain.appState(), m_state.get());
    }

    void typedTextSearchesOnceAfterThePause()
    {
        QSignalSpy filters(m_state.get(), &AppState::searchFilterChanged);
        m_search->setSearchText(QStringLiteral("  budget\t"));
        // Nothing yet: the search waits for the pause.
        QVERIFY(m_search->isPending());
        QCOMPARE(m_search->pendingText(), QStringLiteral("budget"));
        QCOMPARE(filters.count(), 0);
        QCOMPARE(selection(), std::optional(SidebarItem::home()));

        // The count was still 0 above, as no events had been processed. This wait lets the timer
        // run and fails if no filter arrives in time.
        QVERIFY(filters.wait(TestSupport::kDeadlineMs));
        QCOMPARE(filters.count(), 1);
        QVERIFY(!m_search->isPending());
        QCOMPARE(m_search->pendingText(), QString());
        QCOMPARE(selection(), std::optional(SidebarItem::search()));
        QCOMPARE(m_state->searchFilter(), NaturalQueryParser::parse(QStringLiteral("budget")));
        // The field's text stays as typed.
        QCOMPARE(m_search->searchText(), QStringLiteral("  budget\t"));
        // The session runs it.
        QCOMPARE(searched(), m_state->searchFilter());

        // No second search follows.
        m_state->setSelection(SidebarItem::home());
        waitPastThePause();
        QCOMPARE(filters.count(), 1);
        QCOMPARE(selection(), std::optional(SidebarItem::home()));
    }

    void aNewChangeCancelsThePendingOne()
    {
        QSignalSpy filters(m_state.get(), &AppState::searchFilterChanged);
        m_search->setSearchText(QStringLiteral("bud"));
        m_search->setSearchText(QStringLiteral("budg"));
        m_search->setSearchText(QStringLiteral("budget"));
        QCOMPARE(m_search->pendingText(), QStringLiteral("budget"));
        QVERIFY(filters.wait(TestSupport::kDeadlineMs));
        // If the pauses for "bud" or "budg" were still running, they would have ended by now and
        // raised the count above 1.
        waitPastThePause();
        QCOMPARE(filters.count(), 1);
        QCOMPARE(m_state->searchFilter().text, QStringLiteral("budget"));
    }

    void theIntervalCanChangeBetweenPauses()
    {
        // An hour cannot run out during the test, so a search that starts anyway has ignored the
        // interval.
        m_search->setDebounceInterval(1h);
        m_search->setSearchText(QStringLiteral("budget"));
        waitPastThePause();
        QVERIFY(m_search->isPending());
        QVERIFY(m_state->searchFilter().isEmpty());

        m_search->setDebounceInterval(kPause);
        // The text must differ from the last one to count as a change, which is what starts a
        // pause with the new interval.
        m_search->setSearchText(QStringLiteral("budgets"));
        QTRY_COMPARE(m_state->searchFilter().text, QStringLiteral("budgets"));
    }

    void blankTextOnTheSearchPageResetsTheFilterAtOnce_data()
    {
        QTest::addColumn<QString>("blank");
        QTest::newRow("empty") << QString();
        QTest::newRow("spaces") << QStringLiteral("   ");
        QTest::newRow("tab and space") << QStringLiteral("\t ");
    }

    void blankTextOnTheSearchPageResetsTheFilterAtOnce()
    {
        QFETCH(QString, blank);
        // Puts the window on the search page with a filter set. Both are needed, as blank text
        // resets the filter only there.
        m_search->runSearch(QStringLiteral("budget"));
        QCOMPARE(selection(), std::optional(SidebarItem::search()));
        QVERIFY(!m_state->searchFilter().isEmpty());

        // More typing, then cleared before the pause ends.
        m_search->setSearchText(QStringLiteral("budget report"));
        QVERIFY(m_search->isPending());
        m_search->setSearchText(blank);
        // Checked with no wait in between: blank text drops the pending search and resets the
        // filter within the call, not after another pause.
        QVERIFY(!m_search->isPending());
        QCOMPARE(m_state->searchFilter(), SearchFilter());
        QCOMPARE(searched(), SearchFilter());
        QCOMPARE(selection(), std::optional(SidebarItem::search()));
        // And the typed text is never searched.
        waitPastThePause();
        QCOMPARE(m_state->searchFilter(), SearchFilter());
    }

    void blankTextElsewhereKeepsTheFilter()
    {
        m_search->runSearch(QStringLiteral("budget"));
        const SearchFilter last = m_state->searchFilter();
        // Away from the search page, blank text only cancels the pending search. The last filter
        // stays in the state and in the session.
        m_state->setSelection(SidebarItem::downloads());

        m_search->setSearchText(QStringLiteral("budget report"));
        QVERIFY(m_search->isPending());
        m_search->setSearchText(QStringLiteral(" "));
        QVERIFY(!m_search->isPending());
        waitPastThePause();
        QCOMPARE(selection(), std::optional(SidebarItem::downloads()));
        QCOMPARE(m_state->searchFilter(), last);
        QCOMPARE(searched(), last);
    }

    void lineBreaksAreNotTrimmed()
    {
        m_search->setSearchText(QStringLiteral(" \n "));
        QVERIFY(m_search->isPending());
        // Trimming removes the outer spaces but stops at the line break. What remains is not
        // blank, so a pause starts instead of a reset.
        QCOMPARE(m_search->pendingText(), QStringLiteral("\n"));
    }

    void submitRunsTheTextAtOnce()
    {
        m_search->setSearchText(QStringLiteral(" invoice "));
        // Parses the trimmed field text straight away, without waiting for the timer that
        // setSearchText started.
        m_search->submit();
        QCOMPARE(selection(), std::optional(SidebarItem::search()));
        QCOMPARE(m_state->searchFilter(), NaturalQueryParser::parse(QStringLiteral("invoice")));
        QCOMPARE(searched(), m_state->searchFilter());
        // As in the window, the pause already running is left to end.
        QVERIFY(m_search->isPending());
    }

    void runSearchRunsAPhraseAtOnce()
    {
        m_search->runSearch(QStringLiteral("  pdfs  "));
        QCOMPARE(selection(), std::optional(SidebarItem::search()));
        QCOMPARE(m_state->searchFilter().extensions, QStringList{"pdf"});
        QCOMPARE(m_search->searchText(), QStringLiteral("  pdfs  "));
        QCOMPARE(searched(), m_state->searchFilter());
    }

    // A phrase run at once: the field keeps its text unless the trimmed forms
    // differ, and the parser gets the trimmed text.
    void runSearch_data()
    {
        QTest::addColumn<QString>("currentText");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("expectedText");
        QTest::addColumn<QString>("parsed"); // what the parser receives

        // Both trim to "pdfs", so the field is left alone and does not pick up the extra spaces.
        QTest::newRow("same words, spaces around") << "pdfs"
                                                   << " pdfs "
                                                   << "pdfs"
                                                   << "pdfs";
        // The words differ, so the field takes the argument with its spaces, while the parser
        // still gets the trimmed form.
        QTest::newRow("other words") << "docs"
                                     << " pdfs "
                                     << " pdfs "
                                     << "pdfs";
        // A no-break space is trimmed like a tab. Both sides come to "pdfs", and the field keeps
        // its own trailing space.
        QTest::newRow("tab and no-break space trimmed") << "pdfs "
                                                        << "\t\u00a0pdfs"
                                                        << "pdfs "
                                                        << "pdfs";
        QTest::newRow("line break kept") << ""
                                         << "pdfs\n"
                                         << "pdfs\n"
                                         << "pdfs\n";
        QTest::newRow("empty") << "docs"
                               << ""
                               << ""
                               << "";
        QTest::newRow("all spaces over empty") << ""
                                               << "   "
                                               << ""
                                               << "";
        // Blank and "docs" differ once trimmed, so the field takes the three spaces, and the
        // parser gets an empty phrase.
        QTest::newRow("all spaces over words") << "docs"
                                               << "   "
                                               << "   "
                                               << "";
    }
    void runSearch()
    {
        QFETCH(QString, currentText);
        QFETCH(QString, argument);
        QFETCH(QString, expectedText);
        QFETCH(QString, parsed);

        // Set before the spy exists, so that only a change made by runSearch is counted.
        m_search->setSearchText(currentText);
        QSignalSpy textSpy(m_search.get(), &SearchController::searchTextChanged);
        m_search->runSearch(argument);
        QCOMPARE(m_search->searchText(), expectedText);
        // The signal is tied to the field really changing: no signal when the old text is kept,
        // one when it is replaced.
        QCOMPARE(textSpy.count(), currentText == expectedText ? 0 : 1);
        QCOMPARE(m_state->searchFilter(), NaturalQueryParser::parse(parsed));
        QCOMPARE(searched(), m_state->searchFilter());
        QCOMPARE(selection(), std::optional(SidebarItem::search()));
    }

    void canonicallyEquivalentTextIsNoChange()
    {
        // Composed and decomposed é.
        m_search->setSearchText(QStringLiteral("caf\u00e9"));
        QSignalSpy textSpy(m_search.get(), &SearchController::searchTextChanged);
        // The two spellings have different code units, so a plain QString comparison would call
        // this a change. They have to be compared as equivalent Unicode text.
        m_search->setSearchText(QStringLiteral("cafe\u0301"));
        QCOMPARE(textSpy.count(), 0);
    }

    // A search parsed already (quick search's, a chip removed there) runs
    // as given: no pause follows to parse its text over the filter.
    void aParsedSearchKeepsItsFilter_data()
    {
        QTest::addColumn<QString>("typed"); // in the field before
        QTest::newRow("field empty") << QString();
        QTest::newRow("typing pending") << QStringLiteral("holiday");
    }

    void aParsedSearchKeepsItsFilter()
    {
        QFETCH(QString, typed);
        // In the second row this starts a pause that the parsed search must cancel. In the first
        // row the field stays empty and nothing is pending.
        m_search->setSearchText(typed);
        SearchFilter edited = NaturalQueryParser::parse(QStringLiteral("budget pdfs"));
        QVERIFY(!edited.extensions.isEmpty());
        // Makes the filter differ from what the phrase parses to. If the text were parsed again,
        // the pdf extension would return and the checks below would fail.
        edited.extensions.clear();
        edited.kindLabel.reset();

        m_search->runSearch(QStringLiteral("budget pdfs"), edited);
        QCOMPARE(m_search->searchText(), QStringLiteral("budget pdfs"));
        QCOMPARE(m_state->searchFilter(), edited);
        QCOMPARE(searched(), edited);
        QCOMPARE(selection(), std::optional(SidebarItem::search()));
        // Unlike submit, running a ready-made filter ends the pause, which would otherwise parse
        // the text over it.
        QVERIFY(!m_search->isPending());
        waitPastThePause();
        QCOMPARE(m_state->searchFilter(), edited);
    }

    void everyNewFilterRunsInTheSession()
    {
        // Wherever the filter comes from, on any page.
        const SearchFilter pdfs = NaturalQueryParser::parse(QStringLiteral("pdfs"));
        m_state->setSearchFilter(pdfs);
        // Setting the filter in the state does not switch pages, yet the session has already run
        // it.
        QCOMPARE(selection(), std::optional(SidebarItem::home()));
        QCOMPARE(searched(), pdfs);

        // An equal filter is no change and runs nothing.
        m_search->session().run(SearchFilter());
        m_state->setSearchFilter(pdfs);
        QCOMPARE(searched(), SearchFilter());

        // Asked for, the current filter runs again.
        m_search->searchCurrentFilter();
        QCOMPARE(searched(), pdfs);
    }

    void resultsComeFromTheSession()
    {
        m_store->start();
        // The search finds files through the store, so the test waits until a first revision is
        // there and no load is running.
        QVERIFY(QTest::qWaitFor([&] { return m_store->revision() >= 1 && !m_store->isLoading(); },
                                TestSupport::kDeadlineMs));

        const SearchSession& session = m_search->session();
        QSignalSpy results(&session, &SearchSession::resultsChanged);
        m_search->setSearchText(QStringLiteral("budget"));
        // Not searching is no proof on its own, as it can also hold during the pause before the
        // search begins. The results must have arrived too.
        QTRY_VERIFY_WITH_TIMEOUT(!session.isSearching() && !session.results().isEmpty(), TestSupport::kDeadlineMs);
        QVERIFY(results.count() >= 1);
        QStringList names;
        for (const FileItem& item : session.results())
            names << item.name;
        QCOMPARE(names, QStringList{"budget-2024.txt"});

        // Blank text on the search page empties the results.
        m_search->setSearchText(QString());
        QTRY_VERIFY(session.results().isEmpty());
    }

    // A typed search is stopped by the next one: only the newest publishes.
    void aNewerFilterStopsTheRunningSearch()
    {
        m_store->start();
        QVERIFY(QTest::qWaitFor([&] { return m_store->revision() >= 1 && !m_store->isLoading(); },
                                TestSupport::kDeadlineMs));

        const SearchSession& session = m_search->session();
        QSignalSpy results(&session, &SearchSession::resultsChanged);
        m_search->runSearch(QStringLiteral("budget"));
        // Follows at once, with no events processed in between, so the first search has had no
        // chance to deliver to this thread.
        m_search->runSearch(QStringLiteral("holiday"));
        QTRY_VERIFY_WITH_TIMEOUT(!session.isSearching(), TestSupport::kDeadlineMs);
        // Gives the stopped search time to publish by mistake, which would raise the count to 2.
        QTest::qWait(50);
        QCOMPARE(results.count(), 1);
        QCOMPARE(session.results().size(), 1);
        QCOMPARE(session.results().constFirst().name, QStringLiteral("holiday.txt"));
    }

    void destroyingTheControllerStopsThePause()
    {
        m_search->setSearchText(QStringLiteral("budget"));
        // Destroys the controller while its pause is running. The state lives on, so a timer that
        // still fired would show up there as a filter or a change of page.
        m_search.reset();
        waitPastThePause();
        QVERIFY(m_state->searchFilter().isEmpty());
        QCOMPARE(selection(), std::optional(SidebarItem::home()));
    }
};

QTEST_GUILESS_MAIN(tst_SearchController)
#include "tst_searchcontroller.moc"
