/*
 * Drives a real search page over a three-file library and compares what the page shows with the
 * state behind it. A search enters as typed text, a ready filter, a click on the page or a saved
 * search. It ends up as the filter in the app state and in the window's search session, whose
 * results and progress the page then displays. Each test gets a fresh window and saved-search
 * store, and makes the page itself, after setting up whatever the page should find on opening.
 * Checks straight after an action look at its immediate effect; those after a wait for settled()
 * look at the finished search.
 */
#include "features/search/SearchView.h"

#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/model/Fmt.h"
#include "core/search/NaturalQueryParser.h"
#include "core/search/SearchController.h"
#include "core/search/SearchSession.h"
#include "features/savedsearches/SaveSearchButton.h"
#include "features/savedsearches/SavedSearchStore.h"
#include "features/search/SuggestionRow.h"
#include "support/Deadline.h"
#include "support/TestFeature.h"
#include "support/TestSupport.h"
#include "support/WindowFixture.h"
#include "ui/browser/FileBrowserView.h"
#include "ui/feature/FeatureRegistry.h"
#include "ui/theme/DesignTokensRoot.h"
#include "ui/theme/VisualStyle.h"
#include "ui/widgets/ElidingLabel.h"
#include "ui/widgets/EmptyStateView.h"
#include "ui/widgets/FilterChipsBar.h"
#include "ui/widgets/StyledIcon.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Puts text in the curly quotes that the page's title uses for a typed search: budget becomes
// “budget”. A saved search's name appears without them.
QString q(const QString& text) { return QStringLiteral("\u201C") + text + QStringLiteral("\u201D"); }

// Keeps the order of the relaxations, so a comparison with a row's labels also checks the order
// and number of its buttons.
QStringList labelsOf(const QList<SearchFilter::Relaxation>& wider)
{
    QStringList out;
    for (const auto& r : wider)
        out << r.label;
    return out;
}

// The filter of "pdfs in downloads from last week" with the words "invoice".
SearchFilter invoiceFilter()
{
    // The fields are set by hand, so the tests that use this filter do not depend on how the
    // parser reads the sentence.
    SearchFilter f;
    f.category = FileCategory::documents;
    f.extensions = {QStringLiteral("pdf")};
    f.kindLabel = QStringLiteral("PDFs");
    f.text = QStringLiteral("invoice");
    f.date = DateFilter::lastWeek();
    f.folder = FolderScope::downloads;
    return f;
}

} // namespace

// Lets a test's data table hold an Area as a column. It has to stand outside any namespace and
// before the first addColumn or QFETCH of that type.
Q_DECLARE_METATYPE(SearchView::Area)

// The search page over a small library walked from a home of its own.
class tst_SearchView : public QObject, TestSupport::WindowFixture {
    Q_OBJECT

    static constexpr std::chrono::milliseconds kPause{15};

    // Declared before the page, which refers to it: members are destroyed in reverse order, so the
    // page goes first here too.
    std::unique_ptr<SavedSearchStore> m_saved;
    // Empty until a test calls makeView, so that the test can prepare the state, the session or
    // the saved searches beforehand.
    std::unique_ptr<SearchView> m_view;

    // Without an id this is the plain search page; with one, the page opens on that saved search
    // and applies it while being built.
    void makeView(std::optional<QUuid> id = std::nullopt)
    {
        m_view = std::make_unique<SearchView>(*m_store, *m_state, *m_search, *m_saved, id);
        m_view->resize(900, 600);
        m_view->show();
        // A widget counts as visible only when its window is shown too, so the isVisible checks in
        // the tests need this step.
        QVERIFY(TestSupport::windowExposed(m_view.get()));
    }

    // The window's search session, which the page reads.
    SearchSession& session() const { return m_search->session(); }
    // Both halves are needed. A session that is idle but still holds an older filter is not
    // searching either, and would otherwise pass for finished before the new search had begun.
    bool settled() const { return !session().isSearching() && session().filter() == m_state->searchFilter(); }

    // Finds a button by its label and not by its own text, because the text has its ampersands
    // doubled. Returns null for an unknown label.
    QPushButton* button(SuggestionRow* row, const QString& label) const
    {
        // Relies on the row giving its labels and its buttons in the same order.
        const qsizetype i = row->labels().indexOf(label);
        return i < 0 ? nullptr : row->buttons().at(i);
    }

    // The tests expect neither progress nor count beside the examples, progress without a count
    // during a first search, and the count once results are in, even when it is zero.
    bool headerShowsProgress() const { return m_view->headerProgress()->isVisible(); }
    bool headerShowsCount() const { return m_view->countLabel()->isVisible(); }

private slots:
    // Runs once, so the tests share these files and must leave them as they are.
    void initTestCase()
    {
        QVERIFY(makeHome());
        for (const char* dir : {"Desktop", "Documents", "Downloads", "Pictures", "Videos", "Music"})
            QVERIFY(QDir().mkpath(m_home->filePath(QString::fromLatin1(dir))));
        // The expected counts rest on these three names: "budget" finds one file and "holiday"
        // two. Another file with either word in its name would change them.
        TestSupport::writeFile(m_home->filePath(QStringLiteral("Documents/budget-2024.txt")), "numbers");
        TestSupport::writeFile(m_home->filePath(QStringLiteral("Documents/holiday.txt")), "sun");
        TestSupport::writeFile(m_home->filePath(QStringLiteral("Documents/holiday-plan.txt")), "sea");
    }

    // Runs before each test and before each row of a data table, so no filter, selection or saved
    // search carries over.
    void init()
    {
        makeWindow({.search = true, .searchPause = kPause});
        // The library has to be loaded before a page searches it, or the searches would have no
        // files to find.
        QVERIFY(StoreTestSupport::load(*m_store));
        m_saved = std::make_unique<SavedSearchStore>(*m_defaults);
    }

    // Takes things down in the reverse order of their making: the page uses the saved searches and
    // the window's objects, so it has to go before them.
    void cleanup()
    {
        m_view.reset();
        m_saved.reset();
        dropWindow();
    }

    void emptyFilterShowsTheExamples()
    {
        makeView();
        QCOMPARE(m_view->title(), QStringLiteral("Search"));
        QCOMPARE(m_view->area(), SearchView::Area::examples);
        QVERIFY(!headerShowsCount());
        QVERIFY(!headerShowsProgress());
        QVERIFY(m_view->hintLabel()->isVisible());
        QVERIFY(!m_view->chipsBar()->isVisible());
        QVERIFY(m_view->saveButton()->isVisible());
        // With an empty filter there is nothing to save: the button keeps its place in the header
        // but is disabled.
        QVERIFY(!m_view->saveButton()->isEnabled());
        QCOMPARE(m_view->exampleRow()->labels(),
                 (QStringList{"screenshots today", "pdfs from last week", "videos over 1 gb", "zips in downloads"}));

        // An example runs exactly as if typed.
        button(m_view->exampleRow(), QStringLiteral("videos over 1 gb"))->click();
        // One click has to change the search text, the state's filter and the sidebar's selection
        // together.
        QCOMPARE(m_search->searchText(), QStringLiteral("videos over 1 gb"));
        QCOMPARE(m_state->searchFilter(), NaturalQueryParser::parse(QStringLiteral("videos over 1 gb")));
        QCOMPARE(m_state->selection(), std::optional(SidebarItem::search()));
        // Compared without a wait: the session must have the filter by the time the click returns.
        QCOMPARE(session().filter(), m_state->searchFilter());
        QCOMPARE(m_view->title(), q(QStringLiteral("videos over 1 gb")));
        QVERIFY(!m_view->hintLabel()->isVisible());
        QVERIFY(m_view->chipsBar()->isVisible());
        QCOMPARE(m_view->chipsBar()->filter(), m_state->searchFilter());

        // The save button keeps the search as it stands now.
        QVERIFY(m_view->saveButton()->isEnabled());
        m_view->saveButton()->click();
        // A saved search keeps both the typed words and the filter, since the filter may hold more
        // than the words say.
        QCOMPARE(m_saved->items().size(), 1);
        QCOMPARE(m_saved->items().constFirst().query, QStringLiteral("videos over 1 gb"));
        QCOMPARE(m_saved->items().constFirst().filter, m_state->searchFilter());
    }

    // A chip removed in the bar is the state's filter, and it runs.
    void chipsEditTheFilter()
    {
        makeView();
        m_search->runSearch(QStringLiteral("budget in documents"));
        QTRY_VERIFY(settled());
        // One chip is the folder and comes first, which is why removing the first chip below
        // clears the folder and leaves the word "budget".
        QCOMPARE(m_view->chipsBar()->chipViews().size(), 2);
        QToolButton* remove = FilterChipsBar::chipRemoveButton(m_view->chipsBar()->chipViews().constFirst());
        QVERIFY(remove);
        remove->click();
        QCOMPARE(m_state->searchFilter().folder, std::nullopt);
        QCOMPARE(m_state->searchFilter().text, QStringLiteral("budget"));
        QCOMPARE(session().filter(), m_state->searchFilter());
        // Editing a chip does not rewrite the typed text, which still says "in documents" although
        // the filter no longer does.
        QCOMPARE(m_search->searchText(), QStringLiteral("budget in documents"));
    }

    void showingThePageSearchesTheCurrentFilter()
    {
        // The filter was set before the page existed; the session forgot it.
        m_state->setSearchFilter(NaturalQueryParser::parse(QStringLiteral("budget")));
        // An empty search makes the session differ from the state, so the match after makeView can
        // only come from the page starting the search itself.
        session().run(SearchFilter());
        makeView();
        QCOMPARE(session().filter(), m_state->searchFilter());
        QTRY_VERIFY(settled());
        QCOMPARE(m_view->area(), SearchView::Area::results);
    }

    // Nothing yet: "Searching…"; then the count; a newer search dims the old
    // results under a small progress indicator until its own arrive.
    void progressWhileSearching()
    {
        makeView();
        m_search->runSearch(QStringLiteral("budget"));
        // From here to the wait the event loop does not run, so these checks see exactly what
        // runSearch leaves behind, before any result can be delivered.
        QVERIFY(m_view->isPending());
        QCOMPARE(m_view->area(), SearchView::Area::searching);
        QVERIFY(headerShowsProgress());
        QVERIFY(!headerShowsCount());

        QTRY_VERIFY(settled());
        // Checks the session before the browser, which tells a wrong search from a page that shows
        // a right one wrongly.
        QCOMPARE(StoreTestSupport::names(session().results()), QStringList{"budget-2024.txt"});
        QCOMPARE(m_view->area(), SearchView::Area::results);
        QCOMPARE(StoreTestSupport::names(m_view->browser()->displayedItems()), QStringList{"budget-2024.txt"});
        QVERIFY(m_view->browser()->prefersLargeThumbnails());
        QVERIFY(!headerShowsProgress());
        QCOMPARE(m_view->countLabel()->text(), QStringLiteral("1 result"));
        QCOMPARE(m_view->resultsOpacity(), 1.0);
        QVERIFY(!m_view->resultsProgress()->isVisible());

        m_search->runSearch(QStringLiteral("holiday"));
        QVERIFY(m_view->isPending());
        // Unlike the first search, this one has older results to show, so the area stays on the
        // results instead of switching to the searching message.
        QCOMPARE(m_view->area(), SearchView::Area::results);
        QCOMPARE(m_view->resultsOpacity(), 0.5);
        QVERIFY(m_view->resultsProgress()->isVisible());
        QVERIFY(headerShowsProgress());
        // Over the top centre of the results.
        const QRect spinner = m_view->resultsProgress()->geometry();
        QCOMPARE(spinner.top(), 8);
        // The one pixel allows for whole-number rounding. In a parent 900 wide, a spinner 16 wide
        // placed at 442 spans 442 to 457; QRect gives its centre as 449, while half the parent is
        // 450.
        QVERIFY(qAbs(spinner.center().x() - m_view->resultsProgress()->parentWidget()->width() / 2) <= 1);

        // Until then the browser still shows the older results.
        QCOMPARE(StoreTestSupport::names(m_view->browser()->displayedItems()), QStringList{"budget-2024.txt"});
        QTRY_VERIFY(settled());
        QCOMPARE(m_view->countLabel()->text(), QStringLiteral("2 results"));
        QCOMPARE(m_view->browser()->displayedItems().size(), 2);
        QCOMPARE(m_view->resultsOpacity(), 1.0);
        QVERIFY(!m_view->resultsProgress()->isVisible());

        // Clearing shows the examples at once, with no progress anywhere.
        m_state->setSearchFilter(SearchFilter());
        // No wait here: an empty filter has no results to wait for, so the page has to change
        // within the call.
        QCOMPARE(m_view->area(), SearchView::Area::examples);
        QVERIFY(!headerShowsProgress());
        QVERIFY(!headerShowsCount());
        QVERIFY(!m_view->resultsProgress()->isVisible());
    }

    // Another consumer's search of the same library (quick search, an intent)
    // neither replaces nor dims what the page shows.
    void otherSessionsLeaveThePageAlone()
    {
        makeView();
        m_search->runSearch(QStringLiteral("budget"));
        QTRY_VERIFY(settled());

        // A second session on the same store. The page listens to the window's session, so the
        // shared library is all that the two have in common.
        SearchSession other(*m_store);
        // Created before the search starts, so that the finished signal cannot be missed.
        QSignalSpy otherDone(&other, &SearchSession::finished);
        other.run(NaturalQueryParser::parse(QStringLiteral("holiday")));
        QVERIFY(!m_view->isPending());
        QVERIFY(otherDone.wait(TestSupport::kDeadlineMs));
        // Shows that the other search really ran and found different files; otherwise an unchanged
        // page would prove nothing.
        QCOMPARE(other.results().size(), 2);

        QVERIFY(settled());
        QCOMPARE(StoreTestSupport::names(m_view->browser()->displayedItems()), QStringList{"budget-2024.txt"});
        QCOMPARE(m_view->countLabel()->text(), QStringLiteral("1 result"));
        QCOMPARE(m_view->resultsOpacity(), 1.0);
    }

    // The title takes one line: whole where there is room, cut short with an
    // ellipsis where there is not.
    void titleIsOneLine_data()
    {
        QTest::addColumn<QString>("text");
        // Each text is also its row's name. The last two have letters that many fonts kern or
        // join, so their drawn width can differ from the sum of the single letters.
        for (const char* text :
             {"budget", "holiday", "pdfs", "invoice pdfs in downloads from last week", "Wij", "ffi fl"})
            QTest::newRow(text) << QString::fromUtf8(text);
    }

    void titleIsOneLine()
    {
        QFETCH(QString, text);
        makeView();
        // Hands over the text and its filter together, as they are, instead of having the
        // controller parse the text.
        m_search->show(text, NaturalQueryParser::parse(text));
        QTRY_VERIFY(settled());
        // text() is what the label draws and fullText() what it was given, so a match here means
        // that nothing was cut at the page's width.
        QTRY_COMPARE(m_view->titleLabel()->text(), q(text));

        // A separate label with the same font, because its width can be set freely without the
        // page's layout changing it back.
        ElidingLabel narrow;
        narrow.setFont(m_view->titleLabel()->font());
        narrow.setFullText(q(text));
        narrow.show();
        // Half the preferred width cannot hold the whole title, so the label must cut it and end
        // with the ellipsis, U+2026.
        narrow.resize(narrow.sizeHint().width() / 2, narrow.sizeHint().height());
        QVERIFY(narrow.text().endsWith(QChar(0x2026)));
        QCOMPARE(narrow.fullText(), q(text));
        // At exactly its preferred size the label must show everything again: a size hint even
        // slightly too small would leave the ellipsis.
        narrow.resize(narrow.sizeHint());
        QCOMPARE(narrow.text(), q(text));
    }

    void countText_data()
    {
        // Qt Test checks that a value has exactly its column's type, so the plain numbers in the
        // rows are converted to qsizetype.
        QTest::addColumn<qsizetype>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << qsizetype(0) << QStringLiteral("0 results");
        QTest::newRow("one") << qsizetype(1) << QStringLiteral("1 result");
        QTest::newRow("two") << qsizetype(2) << QStringLiteral("2 results");
        // Builds the expected number with Fmt, so the row holds whichever digit separator Fmt
        // uses.
        QTest::newRow("grouped") << qsizetype(1234) << Fmt::number(1234) + QStringLiteral(" results");
    }

    void countText()
    {
        QFETCH(qsizetype, count);
        QFETCH(QString, text);
        QCOMPARE(SearchView::countText(count), text);
    }

    // A feature's strip (the text hits) sits between the header and the
    // divider for every search: with results, while searching and when the
    // library has nothing (a text hit is then all there is to see).
    void stripSitsBetweenTheHeaderAndTheDivider_data()
    {
        QTest::addColumn<QString>("text");
        // False means the checks run straight after the search starts, while the page is still
        // waiting for its first results.
        QTest::addColumn<bool>("settle");
        QTest::addColumn<SearchView::Area>("area");
        QTest::newRow("library results") << QStringLiteral("budget") << true << SearchView::Area::results;
        QTest::newRow("nothing in the library")
            << QStringLiteral("videos receipt") << true << SearchView::Area::nothingFound;
        QTest::newRow("still searching") << QStringLiteral("holiday") << false << SearchView::Area::searching;
    }

    void stripSitsBetweenTheHeaderAndTheDivider()
    {
        QFETCH(QString, text);
        QFETCH(bool, settle);
        QFETCH(SearchView::Area, area);
        // Comes before makeView, so that the test's feature is registered by the time the page is
        // built and asks for strips.
        FeatureRegistry::Override features({std::make_shared<TestFeature>()});
        makeView();
        m_search->runSearch(text);
        if (settle)
            QTRY_VERIFY(settled());
        QCOMPARE(m_view->area(), area);
        // Handles the layout requests still queued, so that the positions read below are current.
        QCoreApplication::processEvents();

        auto* strip = m_view->findChild<QLabel*>(QStringLiteral("testStrip"));
        QVERIFY(strip);
        QVERIFY(strip->isVisible());
        QFrame* divider = nullptr;
        // Looks only at the page's direct children, so a line inside some nested widget is not
        // taken for the divider.
        for (QFrame* f : m_view->findChildren<QFrame*>(Qt::FindDirectChildrenOnly))
            if (f->frameShape() == QFrame::HLine)
                divider = f;
        QVERIFY(divider);
        // Measures from the page's top edge, because widgets with different parents have positions
        // that cannot be compared directly.
        const auto top = [this](QWidget* w) { return w->mapTo(m_view.get(), QPoint(0, 0)).y(); };
        auto* chips = m_view->findChild<FilterChipsBar*>();
        QVERIFY(top(strip) >= top(chips) + chips->height());
        // Touching is allowed: a strip that starts at 90 and is 20 high ends at 110, which passes
        // with the divider at 110 and fails with it at 109.
        QVERIFY2(top(strip) + strip->height() <= top(divider),
                 qPrintable(QStringLiteral("the strip ends at %1, the divider is at %2")
                                .arg(top(strip) + strip->height())
                                .arg(top(divider))));
    }

    void nothingFoundExplainsTheSearch_data()
    {
        QTest::addColumn<SearchFilter>("filter");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("message");

        // The only row whose message suggests other words instead of introducing wider searches.
        QTest::newRow("words only") << NaturalQueryParser::parse(QStringLiteral("zqxv"))
                                    << QStringLiteral("magnifyingglass")
                                    << QStringLiteral("Try different words, or check Settings \u25B8 Folders.");
        QTest::newRow("screenshots today")
            << NaturalQueryParser::parse(QStringLiteral("screenshots today")) << QStringLiteral("camera.viewfinder")
            << QStringLiteral("Try a wider search:");
        QTest::newRow("invoice pdfs") << invoiceFilter() << QStringLiteral("doc.richtext")
                                      << QStringLiteral("Try a wider search:");
        // The library holds three text files and no video, so this filter finds nothing whatever
        // the size limit.
        SearchFilter videos;
        videos.category = FileCategory::videos;
        videos.size = SizeFilter::over(1000000000000);
        QTest::newRow("huge videos") << videos << QStringLiteral("film.stack") << QStringLiteral("Try a wider search:");
        // A title wider than the page wraps, and keeps all its lines.
        QTest::newRow("long words") << NaturalQueryParser::parse(QStringLiteral("quarterly report ").repeated(12)
                                                                 + QStringLiteral("pdfs"))
                                    << QStringLiteral("doc.richtext") << QStringLiteral("Try a wider search:");
    }

    void nothingFoundExplainsTheSearch()
    {
        QFETCH(SearchFilter, filter);
        QFETCH(QString, symbol);
        QFETCH(QString, message);
        makeView();
        // Sets the state directly, without the controller, so this also checks that a change of
        // the state's filter is enough to start the search.
        m_state->setSearchFilter(filter);
        QTRY_VERIFY(settled());
        // Guards the table: a row whose filter found a file would not reach the explanation being
        // tested.
        QVERIFY(session().results().isEmpty());

        QCOMPARE(m_view->area(), SearchView::Area::nothingFound);
        QCOMPARE(m_view->countLabel()->text(), QStringLiteral("0 results"));
        QVERIFY(headerShowsCount());
        QCOMPARE(SearchView::nothingFoundSymbol(filter), symbol);
        QCOMPARE(m_view->explanation()->title(), filter.emptyResultsTitle());
        QCOMPARE(m_view->explanation()->message(), message);
        QLabel* title = m_view->explanation()->titleLabel();
        // Waits for the layout, since the height needed at a width of zero would say nothing about
        // the shown title.
        QTRY_VERIFY(title->isVisible() && title->width() > 0);
        // heightForWidth gives the height that the wrapped text needs at its present width. If
        // three lines need 90 pixels, a label 60 high would cut off the last one.
        QVERIFY2(
            title->height() >= title->heightForWidth(title->width()),
            qPrintable(
                QStringLiteral("%1 high, needs %2").arg(title->height()).arg(title->heightForWidth(title->width()))));
        QCOMPARE(m_view->widerSearchRow()->labels(), labelsOf(filter.relaxations()));
        // With no relaxations to offer, the row is hidden instead of standing there empty.
        QCOMPARE(m_view->widerSearchRow()->isVisible(), !filter.relaxations().isEmpty());
    }

    // Compares with fixed words, where the table test above asks the filter for its own title and
    // labels. A change of wording in the filter is noticed here.
    void screenshotsTodayOffersTwoWiderSearches()
    {
        makeView();
        m_search->runSearch(QStringLiteral("screenshots today"));
        QTRY_VERIFY(settled());
        QCOMPARE(m_view->explanation()->title(), QStringLiteral("No screenshots from today"));
        QCOMPARE(m_view->widerSearchRow()->labels(), (QStringList{"Past 7 days", "Any time"}));
    }

    // Each wider search replaces the filter and starts its search; the typed
    // text and the page stay.
    void widerSearchReplacesTheFilter_data()
    {
        QTest::addColumn<QString>("label");
        // The rows come from the filter itself, so a relaxation added to it later is tested too,
        // provided its label is unique.
        for (const auto& r : invoiceFilter().relaxations())
            QTest::newRow(qPrintable(r.label)) << r.label;
    }

    void widerSearchReplacesTheFilter()
    {
        QFETCH(QString, label);
        makeView();
        m_state->setSelection(SidebarItem::search());
        // The text does not mention everything in the filter's own words, and need not: the two
        // are passed separately, and only the filter is replaced below.
        m_search->show(QStringLiteral("invoice pdfs in downloads last week"), invoiceFilter());
        QTRY_VERIFY(settled());
        QCOMPARE(m_view->area(), SearchView::Area::nothingFound);
        const QString text = m_search->searchText();

        QPushButton* b = button(m_view->widerSearchRow(), label);
        QVERIFY(b);
        b->click();
        // Looks up the filter behind the clicked label, so the click is checked against the
        // relaxation's filter and not against a copy written out here.
        SearchFilter expected;
        for (const auto& r : invoiceFilter().relaxations())
            if (r.label == label)
                expected = r.filter;
        QCOMPARE(m_state->searchFilter(), expected);
        // The click must start the wider search at once; a page that only changed the state would
        // leave the session on the old filter.
        QCOMPARE(session().filter(), expected);
        QVERIFY(m_view->isPending());
        QCOMPARE(m_search->searchText(), text);
        QCOMPARE(m_state->selection(), std::optional(SidebarItem::search()));
        // Its own explanation follows, with the buttons of the wider filter.
        QTRY_VERIFY(settled());
        QCOMPARE(m_view->widerSearchRow()->labels(), labelsOf(expected.relaxations()));
    }

    // Typed words are shown as they are: never markup, never a shortcut mark,
    // the title on one line.
    void typedTextIsPlainText()
    {
        makeView();
        // Holds one of each special case: tags that rich text would interpret, an ampersand that a
        // button would take for a shortcut, and a line break that would split the title.
        const QString typed = QStringLiteral("<b>R&D</b>\n<img src=x>");
        SearchFilter f;
        f.text = typed;
        // The Desktop folder is empty, so nothing is found. The folder also remains as a condition
        // when the words are dropped below.
        f.folder = FolderScope::desktop;
        m_search->show(typed, f);
        QTRY_VERIFY(settled());
        QCOMPARE(m_view->area(), SearchView::Area::nothingFound);

        QCOMPARE(m_view->title(), q(typed));
        // title() keeps the line break as typed, while the label is given a space in its place.
        QCOMPARE(m_view->titleLabel()->fullText(), q(QStringLiteral("<b>R&D</b> <img src=x>")));
        QCOMPARE(m_view->explanation()->title(), f.emptyResultsTitle());
        // Searches the page at every depth, so labels inside the chips and the explanation are
        // covered as well as the header's.
        for (QLabel* label : m_view->findChildren<QLabel*>())
            QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->text()));

        const QString without = QStringLiteral("Without ") + q(typed);
        QPushButton* b = button(m_view->widerSearchRow(), without);
        QVERIFY(b);
        // In button text a single ampersand marks a shortcut and disappears, while a doubled one
        // shows as one: "R&D" has to be set as "R&&D" to be read as typed.
        QCOMPARE(b->text(), QStringLiteral("Without \u201C<b>R&&D</b> <img src=x>\u201D"));
        b->click();
        // Only the words are dropped; the folder, the filter's other condition, has to survive.
        QCOMPARE(m_state->searchFilter().text, QString());
        QCOMPARE(m_state->searchFilter().folder, std::optional<FolderScope>(FolderScope::desktop));
    }

    void savedSearchIsAppliedAndNamesThePage()
    {
        // A saved filter that its words alone would not give.
        SearchFilter filter = NaturalQueryParser::parse(QStringLiteral("holiday"));
        // Parsing "holiday" gives no folder, so a page that parsed the saved words instead of
        // using the saved filter would fail the comparison below.
        filter.folder = FolderScope::documents;
        m_saved->save(QStringLiteral("Trips"), QStringLiteral("holiday"), filter);
        // The store gives the search its id on saving, so it is read back from there.
        const QUuid id = m_saved->items().constFirst().id;
        m_state->setSelection(SidebarItem::savedSearch(id));

        makeView(id);
        QCOMPARE(m_search->searchText(), QStringLiteral("holiday"));
        QCOMPARE(m_state->searchFilter(), filter);
        QCOMPARE(m_view->title(), QStringLiteral("Trips"));
        // Saved already: nothing more to save.
        QVERIFY(!m_view->saveButton()->isEnabled());
        QTRY_VERIFY(settled());
        QCOMPARE(m_view->countLabel()->text(), QStringLiteral("2 results"));

        // The words are not parsed again over the saved filter, and the page stays.
        QTest::qWait(int(kPause.count()) * 6);
        QCOMPARE(m_state->searchFilter(), filter);
        QCOMPARE(m_state->selection(), std::optional(SidebarItem::savedSearch(id)));

        // Deleted while shown: the page names the search text, and changes nothing.
        m_saved->remove(id);
        // With its name gone, the title falls back to the quoted search text; the filter is still
        // in force and can be saved again.
        QCOMPARE(m_view->title(), q(QStringLiteral("holiday")));
        QCOMPARE(m_state->searchFilter(), filter);
        QVERIFY(m_view->saveButton()->isEnabled());
    }

    void savedSearchThatIsGoneAppliesNothing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        QTest::newRow("with text") << QStringLiteral("budget") << q(QStringLiteral("budget"));
        QTest::newRow("without text") << QString() << QStringLiteral("Search");
    }

    void savedSearchThatIsGoneAppliesNothing()
    {
        QFETCH(QString, text);
        QFETCH(QString, title);
        // Another saved search exists, so a page that fell back to whichever one it found would
        // change the filter and be caught.
        m_saved->save(QStringLiteral("Other"), QStringLiteral("pdfs"),
                      NaturalQueryParser::parse(QStringLiteral("pdfs")));
        m_search->show(text, text.isEmpty() ? SearchFilter() : NaturalQueryParser::parse(text));
        const SearchFilter before = m_state->searchFilter();
        // A newly created id matches no saved search, which is what a page sees when its search
        // has been deleted.
        makeView(QUuid::createUuid());
        QCOMPARE(m_view->title(), title);
        QCOMPARE(m_state->searchFilter(), before);
        QCOMPARE(m_search->searchText(), text);
    }

    void anotherSavedSearchIsAppliedWhileShown()
    {
        m_saved->save(QStringLiteral("Budget"), QStringLiteral("budget"),
                      NaturalQueryParser::parse(QStringLiteral("budget")));
        // Has neither a name nor words, only a filter, so nothing can be worked out from its text.
        m_saved->save(QStringLiteral(""), QString(), NaturalQueryParser::parse(QStringLiteral("holiday")));
        const QUuid first = m_saved->items().at(0).id;
        const QUuid second = m_saved->items().at(1).id;
        makeView(first);
        QCOMPARE(m_search->searchText(), QStringLiteral("budget"));

        // Switching the id of a page already on screen must apply the new search just as opening
        // the page with that id does.
        m_view->setSavedSearchID(second);
        // The search text becomes the saved one even when that is empty; the old "budget" must not
        // linger beside the new filter.
        QCOMPARE(m_search->searchText(), QString());
        QCOMPARE(m_state->searchFilter(), NaturalQueryParser::parse(QStringLiteral("holiday")));
        // An empty saved name is still the saved search's name.
        QCOMPARE(m_view->title(), QString());
    }

    void headerIconOnlyWhenTheStyleUsesColour()
    {
        // The page needs a window with the design tokens applied to it, so this test builds its
        // own instead of calling makeView. The window is the page's parent and deletes it at the
        // end of the test.
        QWidget window;
        DesignTokensRoot::apply(&window, *m_defaults);
        auto* view = new SearchView(*m_store, *m_state, *m_search, *m_saved, std::nullopt, &window);
        window.show();
        QVERIFY(TestSupport::windowExposed(&window));
        QVERIFY(view->headerIcon()->isVisible());
        // Changes the style while the page is open. The icon has to follow without the page being
        // rebuilt, and the waits allow the change to arrive through the event loop.
        m_defaults->setString(VisualStyles::settingsKey, QStringLiteral("minimal"));
        QTRY_VERIFY(!view->headerIcon()->isVisible());
        m_defaults->setString(VisualStyles::settingsKey, QStringLiteral("playful"));
        QTRY_VERIFY(view->headerIcon()->isVisible());
    }
};

// Supplies main() with an application object and runs the private slots. The moc file included
// after it is needed because a class with Q_OBJECT is defined in a source file.
QTEST_MAIN(tst_SearchView)
#include "tst_searchview.moc"
