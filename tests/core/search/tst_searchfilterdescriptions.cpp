/*
 * Checks the wording a SearchFilter produces: date and size phrases, the title for an empty result
 * list, and the labelled, looser filters offered in its place. Qt Test runs a slot once per row of
 * the table filled by the slot of the same name ending in _data, and the row's columns are fetched
 * by name. Rows are built with a chainable wrapper that converts to SearchFilter. Relaxations are
 * compared in order, labels before filters, so an expected list fixes the sequence as well as the
 * content.
 */
#include "core/search/SearchFilter.h"

#include <QtTest>

namespace {

// Wraps text in the curly quotes U+201C and U+201D that the titles and the "Without" labels use.
// Straight quotes in an expected string would make its row fail.
QString q(const QString& text) { return QStringLiteral("\u201C") + text + QStringLiteral("\u201D"); }

// A small builder so each table row reads as the filter it stands for.
struct F {
    // Reached directly by the relaxation rows, because the setters can fill a facet but not clear
    // it: anyTime.f.date.reset() has no setter form.
    SearchFilter f;
    // Like the other setters, returns a reference to the same object so that calls chain on a
    // temporary F(). The result has to be copied or converted within the same statement, as "const
    // F base = F()..." does; a reference kept to it would dangle.
    F& text(const QString& t)
    {
        f.text = t;
        return *this;
    }
    F& category(FileCategory c)
    {
        f.category = c;
        return *this;
    }
    F& exts(const QStringList& e)
    {
        f.extensions = e;
        return *this;
    }
    F& label(const QString& l)
    {
        f.kindLabel = l;
        return *this;
    }
    F& date(const DateFilter& d)
    {
        f.date = d;
        return *this;
    }
    F& size(const SizeFilter& s)
    {
        f.size = s;
        return *this;
    }
    F& source(const QString& s)
    {
        f.source = s;
        return *this;
    }
    F& folder(FolderScope s)
    {
        f.folder = s;
        return *this;
    }
    // Returns a copy, and lets an F stand where a Relaxation expects a filter. Rows still write
    // SearchFilter(...) around the filter column, because the streaming operator of QTest deduces
    // its type from the argument and would otherwise see an F, which does not match the column.
    operator SearchFilter() const { return f; }
};

} // namespace

using Relaxations = QList<SearchFilter::Relaxation>;
// These types appear as table columns, so the meta-type system has to know them. The macro must
// stand at global scope, which is why it comes after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Relaxations)
Q_DECLARE_METATYPE(DateFilter)
Q_DECLARE_METATYPE(SizeFilter)

class tst_SearchFilterDescriptions : public QObject {
    Q_OBJECT
private slots:

    void datePhrase_data();
    void datePhrase();
    void sizePhrase_data();
    void sizePhrase();
    void title_data();
    void title();
    // Has no _data partner, so it runs once, without a table.
    void titleUsesSourceHook();
    void relaxations_data();
    void relaxations();
    void relaxationsNeverOfferEmptySearch_data();
    void relaxationsNeverOfferEmptySearch();
};

// The phrase brings its own leading word, so a title can append it as it is: "from" for named
// periods, past days and months, but nothing before "older than".
void tst_SearchFilterDescriptions::datePhrase_data()
{
    QTest::addColumn<DateFilter>("date");
    QTest::addColumn<QString>("phrase");
    QTest::newRow("today") << DateFilter::today() << QStringLiteral("from today");
    QTest::newRow("yesterday") << DateFilter::yesterday() << QStringLiteral("from yesterday");
    QTest::newRow("this week") << DateFilter::thisWeek() << QStringLiteral("from this week");
    QTest::newRow("last week") << DateFilter::lastWeek() << QStringLiteral("from last week");
    QTest::newRow("this month") << DateFilter::thisMonth() << QStringLiteral("from this month");
    QTest::newRow("last month") << DateFilter::lastMonth() << QStringLiteral("from last month");
    QTest::newRow("this year") << DateFilter::thisYear() << QStringLiteral("from this year");
    QTest::newRow("last year") << DateFilter::lastYear() << QStringLiteral("from last year");
    QTest::newRow("past 7 days") << DateFilter::lastDays(7) << QStringLiteral("from the past 7 days");
    // The singular count is kept, "the past 1 day" and not "the past day".
    QTest::newRow("past 1 day") << DateFilter::lastDays(1) << QStringLiteral("from the past 1 day");
    // Day counts that divide by 30 are worded as months: 30 gives 1 month, 60 gives 2 and 180
    // gives 6, while 7 and 45 stay in days.
    QTest::newRow("past 1 month") << DateFilter::lastDays(30) << QStringLiteral("from the past 1 month");
    QTest::newRow("past 2 months") << DateFilter::lastDays(60) << QStringLiteral("from the past 2 months");
    QTest::newRow("older than 45 days") << DateFilter::olderThanDays(45) << QStringLiteral("older than 45 days");
    QTest::newRow("older than 6 months") << DateFilter::olderThanDays(180) << QStringLiteral("older than 6 months");
    // Months count from 1, so 3 is March. The capital matters because category names in titles are
    // lower-cased, and month names must not be.
    QTest::newRow("month keeps its capital") << DateFilter::month(3) << QStringLiteral("from March");
}

void tst_SearchFilterDescriptions::datePhrase()
{
    // QFETCH declares a local variable from the column of the same name. Name and type must both
    // agree with the addColumn call, or the test aborts at run time.
    QFETCH(DateFilter, date);
    QFETCH(QString, phrase);
    QCOMPARE(date.phrase(), phrase);
}

void tst_SearchFilterDescriptions::sizePhrase_data()
{
    QTest::addColumn<SizeFilter>("size");
    QTest::addColumn<QString>("phrase");
    // Units are decimal: 500000000 bytes read as 500 MB, so one MB is 1000000 bytes and not
    // 1048576.
    QTest::newRow("over") << SizeFilter::over(500000000) << QStringLiteral("over 500 MB");
    QTest::newRow("under") << SizeFilter::under(1000000) << QStringLiteral("under 1 MB");
    // The bounds are printed as given, without sorting: 5000000 before 1000000 stays "between 5 MB
    // and 1 MB".
    QTest::newRow("between in stored order")
        << SizeFilter::between(5000000, 1000000) << QStringLiteral("between 5 MB and 1 MB");
}

void tst_SearchFilterDescriptions::sizePhrase()
{
    QFETCH(SizeFilter, size);
    QFETCH(QString, phrase);
    QCOMPARE(size.phrase(), phrase);
}

// A title is "No", then the noun for the kind, then the quoted words, then the remaining facets.
// The rows below settle which facet supplies the noun.
void tst_SearchFilterDescriptions::title_data()
{
    QTest::addColumn<SearchFilter>("filter");
    QTest::addColumn<QString>("title");

    // With no kind set, the noun falls back to "files".
    QTest::newRow("empty") << SearchFilter{} << QStringLiteral("No files");
    QTest::newRow("text only") << SearchFilter(F().text(QStringLiteral("budget")))
                               << QStringLiteral("No files matching ") + q(QStringLiteral("budget"));
    // The label outranks both category and extensions, so the noun is "PDFs" and neither
    // "documents" nor "PDF files". It also keeps its capitals.
    QTest::newRow("kind label, text, folder, date")
        << SearchFilter(F().category(FileCategory::documents)
                            .exts({QStringLiteral("pdf")})
                            .label(QStringLiteral("PDFs"))
                            .text(QStringLiteral("invoice"))
                            .folder(FolderScope::downloads)
                            .date(DateFilter::lastWeek()))
        << QStringLiteral("No PDFs matching \u201Cinvoice\u201D in Downloads from last week");
    // A category name serves as the noun by itself, in lower case and without "files" after it.
    QTest::newRow("category lower-cased")
        << SearchFilter(F().category(FileCategory::screenshots)) << QStringLiteral("No screenshots");
    QTest::newRow("music") << SearchFilter(F().category(FileCategory::music)) << QStringLiteral("No music");
    // Without a label, extensions are upper-cased, joined with a slash and followed by "files":
    // pdf and docx become "PDF/DOCX files".
    QTest::newRow("extensions") << SearchFilter(F().exts({QStringLiteral("pdf"), QStringLiteral("docx")}))
                                << QStringLiteral("No PDF/DOCX files");
    // A label is enough to name the kind in a title, even though the relaxations below do not
    // treat it as a kind of its own.
    QTest::newRow("kind label without category")
        << SearchFilter(F().label(QStringLiteral("Spreadsheets"))) << QStringLiteral("No Spreadsheets");
    QTest::newRow("videos over size") << SearchFilter(
        F().category(FileCategory::videos).size(SizeFilter::over(500000000)))
                                      << QStringLiteral("No videos over 500 MB");
    // Size, source, folder, date: whatever order the words were typed in.
    QTest::newRow("fixed facet order")
        << SearchFilter(F().date(DateFilter::month(3))
                            .folder(FolderScope::desktop)
                            .source(QStringLiteral("slack"))
                            .size(SizeFilter::under(1000000))
                            .text(QStringLiteral("q")))
        << QStringLiteral("No files matching \u201Cq\u201D under 1 MB from slack in Desktop from March");
    // The phrase follows the noun directly; 90 days divide by 30 and read as 3 months.
    QTest::newRow("older than, no from") << SearchFilter(F().date(DateFilter::olderThanDays(90)))
                                         << QStringLiteral("No files older than 3 months");
}

void tst_SearchFilterDescriptions::title()
{
    QFETCH(SearchFilter, filter);
    QFETCH(QString, title);
    QCOMPARE(filter.emptyResultsTitle(), title);
}

void tst_SearchFilterDescriptions::titleUsesSourceHook()
{
    // The override has to be a named object: an unnamed temporary would be destroyed at the end of
    // this statement, before the title is built. Upper-casing the key makes the replaced lookup
    // visible, as gmail turns into GMAIL.
    StaticHook<SearchFilter::SourceDisplayName>::Override upper(SearchFilter::sourceDisplayName,
                                                                [](const QString& key) { return key.toUpper(); });
    QCOMPARE(SearchFilter(F().source(QStringLiteral("gmail"))).emptyResultsTitle(),
             QStringLiteral("No files from GMAIL"));
}

// The expected order is the widened date, the dropped date, then other dropped facets, the dropped
// words and finally the kind alone. The last entry keeps category, extensions and label and drops
// the rest at once; the entries before it change one facet.
void tst_SearchFilterDescriptions::relaxations_data()
{
    QTest::addColumn<SearchFilter>("filter");
    QTest::addColumn<Relaxations>("expected");

    QTest::newRow("empty") << SearchFilter{} << Relaxations{};
    // Dropping the words would leave an empty search, and there is no other facet to loosen, so
    // nothing is offered.
    QTest::newRow("text only") << SearchFilter(F().text(QStringLiteral("x"))) << Relaxations{};

    {
        const F base = F().category(FileCategory::documents)
                           .exts({QStringLiteral("pdf")})
                           .label(QStringLiteral("PDFs"))
                           .text(QStringLiteral("invoice"))
                           .date(DateFilter::lastWeek())
                           .folder(FolderScope::downloads);
        // Copies of the base, so that each expected filter below differs from it in exactly one
        // facet.
        F wider = base, anyTime = base, allFolders = base, noWords = base;
        // Last week widens to the past 30 days, which the label words as "Past 1 month" by the
        // same rule as the date phrase.
        wider.f.date = DateFilter::lastDays(30);
        anyTime.f.date.reset();
        allFolders.f.folder.reset();
        noWords.f.text.clear();
        // Words, date and folder are gone, but the label stays with the kind; it supplies the
        // "PDFs" in "All PDFs".
        const SearchFilter kindOnly =
            F().category(FileCategory::documents).exts({QStringLiteral("pdf")}).label(QStringLiteral("PDFs"));
        QTest::newRow("full example") << SearchFilter(base)
                                      << Relaxations{
                                             {QStringLiteral("Past 1 month"), wider},
                                             {QStringLiteral("Any time"), anyTime},
                                             {QStringLiteral("All folders"), allFolders},
                                             {QStringLiteral("Without ") + q(QStringLiteral("invoice")), noWords},
                                             {QStringLiteral("All PDFs"), kindOnly}};
    }
    {
        // The kind-only filter equals the "Any time" one and is not repeated.
        const F base = F().category(FileCategory::images).date(DateFilter::today());
        // Two ways of loosening lead to the same filter here. The earlier entry keeps its place,
        // so the list holds "Any time" and no "All images".
        QTest::newRow("category and today")
            << SearchFilter(base)
            << Relaxations{
                   {QStringLiteral("Past 7 days"), F().category(FileCategory::images).date(DateFilter::lastDays(7))},
                   {QStringLiteral("Any time"), F().category(FileCategory::images)}};
    }
    // Reducing this filter to its kind gives back the same filter, which is no relaxation, so the
    // list is empty.
    QTest::newRow("extensions only: kind-only equals itself")
        << SearchFilter(F().exts({QStringLiteral("zip"), QStringLiteral("rar")})) << Relaxations{};
    {
        const QStringList exts{QStringLiteral("zip"), QStringLiteral("rar")};
        const F base = F().exts(exts).text(QStringLiteral("backup")).folder(FolderScope::documents);
        // Extensions without a label or category have no name to put after "All", so the entry
        // reads "All of this kind".
        QTest::newRow("extensions with text and folder")
            << SearchFilter(base)
            << Relaxations{
                   {QStringLiteral("All folders"), F().exts(exts).text(QStringLiteral("backup"))},
                   {QStringLiteral("Without \u201Cbackup\u201D"), F().exts(exts).folder(FolderScope::documents)},
                   {QStringLiteral("All of this kind"), F().exts(exts)}};
    }
    {
        const F base =
            F().category(FileCategory::videos).size(SizeFilter::over(500000000)).source(QStringLiteral("slack"));
        F anySize = base, anySource = base;
        anySize.f.size.reset();
        anySource.f.source.reset();
        // Size and source are dropped one at a time and in this order. The last entry drops both
        // and lower-cases the category in its label.
        QTest::newRow("size and source, all lower-cased category")
            << SearchFilter(base)
            << Relaxations{{QStringLiteral("Any size"), anySize},
                           {QStringLiteral("Any source"), anySource},
                           {QStringLiteral("All videos"), F().category(FileCategory::videos)}};
    }
    // Dropping the folder already leaves the bare category, so "All music" would repeat the first
    // entry.
    QTest::newRow("category and one facet: no All entry")
        << SearchFilter(F().category(FileCategory::music).folder(FolderScope::music))
        << Relaxations{{QStringLiteral("All folders"), F().category(FileCategory::music)}};
    // A label without category or extensions selects nothing, so it does not count as a kind. The
    // other entries still carry it along unchanged.
    QTest::newRow("kind label without kind: no All entry")
        << SearchFilter(F().label(QStringLiteral("PDFs")).text(QStringLiteral("a")).folder(FolderScope::desktop))
        << Relaxations{{QStringLiteral("All folders"), F().label(QStringLiteral("PDFs")).text(QStringLiteral("a"))},
                       {QStringLiteral("Without \u201Ca\u201D"),
                        F().label(QStringLiteral("PDFs")).folder(FolderScope::desktop)}};
    // Only a date: dropping it would leave nothing, so only a widened date is offered.
    QTest::newRow("today alone") << SearchFilter(F().date(DateFilter::today()))
                                 << Relaxations{{QStringLiteral("Past 7 days"), F().date(DateFilter::lastDays(7))}};
    // This year has no wider step, and dropping it would empty the search, so the list is empty.
    QTest::newRow("this year alone") << SearchFilter(F().date(DateFilter::thisYear())) << Relaxations{};
    // Two facets, so either can be dropped while the other remains. An "older than" date has no
    // widened form and goes straight to "Any time".
    QTest::newRow("older than: any time, no wider date")
        << SearchFilter(F().date(DateFilter::olderThanDays(180)).text(QStringLiteral("x")))
        << Relaxations{{QStringLiteral("Any time"), F().text(QStringLiteral("x"))},
                       {QStringLiteral("Without \u201Cx\u201D"), F().date(DateFilter::olderThanDays(180))}};
}

void tst_SearchFilterDescriptions::relaxations()
{
    QFETCH(SearchFilter, filter);
    QFETCH(Relaxations, expected);
    const Relaxations got = filter.relaxations();
    QStringList gotLabels, expectedLabels;
    for (const auto& r : got)
        gotLabels << r.label;
    for (const auto& r : expected)
        expectedLabels << r.label;
    // Comparing the label lists first reports a missing or misplaced entry by name. It also guards
    // the loop below: on a mismatch the test returns here, so expected[i] exists for every index
    // of got.
    QCOMPARE(gotLabels, expectedLabels);
    // Equal labels could still hide a wrong filter, so the filters are compared too, with the
    // label as the failure message.
    for (qsizetype i = 0; i < got.size(); ++i)
        QVERIFY2(got[i].filter == expected[i].filter, qPrintable(got[i].label));
}

void tst_SearchFilterDescriptions::relaxationsNeverOfferEmptySearch_data()
{
    QTest::addColumn<DateFilter>("date");
    QTest::addColumn<QString>("widened"); // empty: no widened date
    QTest::newRow("yesterday") << DateFilter::yesterday() << QStringLiteral("Past 7 days");
    QTest::newRow("this week") << DateFilter::thisWeek() << QStringLiteral("Past 1 month");
    QTest::newRow("last week") << DateFilter::lastWeek() << QStringLiteral("Past 1 month");
    QTest::newRow("this month") << DateFilter::thisMonth() << QStringLiteral("This year");
    QTest::newRow("last month") << DateFilter::lastMonth() << QStringLiteral("This year");
    // The past-days rows sit on the edges of the steps: 1 and 7 widen to a month, 8 and 30 to this
    // year, while 0, 31 and negative counts have no wider date.
    QTest::newRow("past 1 day") << DateFilter::lastDays(1) << QStringLiteral("Past 1 month");
    QTest::newRow("past 7 days") << DateFilter::lastDays(7) << QStringLiteral("Past 1 month");
    QTest::newRow("past 8 days") << DateFilter::lastDays(8) << QStringLiteral("This year");
    QTest::newRow("past 30 days") << DateFilter::lastDays(30) << QStringLiteral("This year");
    QTest::newRow("past 0 days") << DateFilter::lastDays(0) << QString();
    QTest::newRow("past 31 days") << DateFilter::lastDays(31) << QString();
    QTest::newRow("past -3 days") << DateFilter::lastDays(-3) << QString();
    QTest::newRow("month") << DateFilter::month(11) << QStringLiteral("This year");
    QTest::newRow("last year") << DateFilter::lastYear() << QString();
}

// The wider date of each condition; the date alone never offers "Any time"
// (an empty search) but does offer it beside another facet.
void tst_SearchFilterDescriptions::relaxationsNeverOfferEmptySearch()
{
    QFETCH(DateFilter, date);
    QFETCH(QString, widened);

    // With the date as sole facet, the result must be exactly the widened entry, or an empty list
    // when the column is empty.
    const Relaxations alone = SearchFilter(F().date(date)).relaxations();
    QStringList labels;
    for (const auto& r : alone) {
        labels << r.label;
        QVERIFY(!r.filter.isEmpty());
    }
    QCOMPARE(labels, widened.isEmpty() ? QStringList{} : QStringList{widened});

    // The folder remains once the date is dropped, so "Any time" is no empty search here. The
    // check looks for it anywhere in the list and confirms that its filter has no date.
    const Relaxations withFolder = SearchFilter(F().date(date).folder(FolderScope::movies)).relaxations();
    QVERIFY(std::any_of(withFolder.cbegin(), withFolder.cend(),
                        [](const auto& r) { return r.label == QLatin1String("Any time") && !r.filter.date; }));
}

// Supplies a main() with a core application and no GUI. The .moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_SearchFilterDescriptions)
#include "tst_searchfilterdescriptions.moc"
