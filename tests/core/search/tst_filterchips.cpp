/*
 * Checks how a SearchFilter is turned into chips: which facets give one, what its label says and
 * in what order they come. chips_data builds the filters by hand, and chips compares them,
 * flattened to text by describe, with the expected lines. Another test swaps the hook that
 * supplies source names and sees the label follow it. The last pair of methods maps raw kind
 * strings to the enum and back.
 */
#include "core/search/FilterChip.h"
#include "core/search/SearchFilter.h"

#include <QtTest>

// Chips as "kind:label" lines, so a table row states the whole expected bar.
static QStringList describe(const QList<FilterChip>& chips)
{
    QStringList out;
    for (const FilterChip& c : chips)
        out << c.id() + QLatin1Char(':') + c.label;
    return out;
}

class tst_FilterChips : public QObject {
    Q_OBJECT
private slots:

    void chips_data();
    void chips();
    void sourceChipFollowsDisplayNameHook();
    void kindRawValues_data();
    void kindRawValues();
};

void tst_FilterChips::chips_data()
{
    QTest::addColumn<SearchFilter>("filter");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("empty") << SearchFilter{} << QStringList{};

    SearchFilter labelOnly;
    labelOnly.kindLabel = QStringLiteral("PDFs");
    // The label only renames a kind chip. With no category and no extensions there is no chip to
    // rename, so the list stays empty.
    QTest::newRow("kind label alone gives nothing") << labelOnly << QStringList{};

    SearchFilter pdfs;
    pdfs.category = FileCategory::documents;
    pdfs.extensions = {QStringLiteral("pdf")};
    pdfs.kindLabel = QStringLiteral("PDFs");
    // Category, extensions and label share a single kind chip, and the label comes first when
    // choosing its text.
    QTest::newRow("kind label wins over category") << pdfs << QStringList{QStringLiteral("kind:PDFs")};

    SearchFilter images;
    images.category = FileCategory::images;
    QTest::newRow("category title") << images << QStringList{QStringLiteral("kind:Images")};

    SearchFilter music;
    music.category = FileCategory::music;
    music.extensions = {QStringLiteral("mp3")};
    // With no label the category title is next in line: music plus mp3 shows "Music", not "MP3".
    QTest::newRow("category wins over extensions") << music << QStringList{QStringLiteral("kind:Music")};

    SearchFilter jpegs;
    jpegs.extensions = {QStringLiteral("jpg"), QStringLiteral("jpeg")};
    QTest::newRow("extensions upper-cased") << jpegs << QStringList{QStringLiteral("kind:JPG, JPEG")};

    SearchFilter labelledExts = jpegs;
    labelledExts.kindLabel = QStringLiteral("Photos");
    QTest::newRow("extensions with kind label") << labelledExts << QStringList{QStringLiteral("kind:Photos")};

    SearchFilter folder;
    folder.folder = FolderScope::downloads;
    QTest::newRow("folder") << folder << QStringList{QStringLiteral("folder:In Downloads")};

    SearchFilter source;
    source.source = QStringLiteral("slack");
    QTest::newRow("source without hook") << source << QStringList{QStringLiteral("source:From slack")};

    SearchFilter emptySource;
    // A null QString put in the optional still makes it hold a value, so the chip appears with
    // nothing after "From ". Only an unset source gives no chip.
    emptySource.source = QString();
    QTest::newRow("empty source key still shows") << emptySource << QStringList{QStringLiteral("source:From ")};

    SearchFilter text;
    text.text = QStringLiteral("budget 2024");
    QTest::newRow("text in typographic quotes") << text << QStringList{QStringLiteral("text:\u201Cbudget 2024\u201D")};

    SearchFilter spaces;
    // The text is not trimmed here: two spaces still make a chip and stay between its quotes.
    spaces.text = QStringLiteral("  ");
    QTest::newRow("blank text is not empty text") << spaces << QStringList{QStringLiteral("text:\u201C  \u201D")};

    SearchFilter dated;
    // Day counts can be worded as months: 60 days at 30 to the month gives "Past 2 months".
    dated.date = DateFilter::lastDays(60);
    QTest::newRow("date label") << dated << QStringList{QStringLiteral("date:Past 2 months")};

    SearchFilter month;
    month.date = DateFilter::month(3);
    QTest::newRow("month label") << month << QStringList{QStringLiteral("date:March")};

    SearchFilter sized;
    // Sizes are in bytes with decimal units, so 1000000 shows as 1 MB, and an en dash joins the
    // two bounds.
    sized.size = SizeFilter::between(1000000, 5000000);
    QTest::newRow("size label") << sized << QStringList{QStringLiteral("size:1 MB \u2013 5 MB")};

    SearchFilter all;
    all.text = QStringLiteral("invoice");
    all.category = FileCategory::documents;
    all.extensions = {QStringLiteral("pdf")};
    all.kindLabel = QStringLiteral("PDFs");
    all.date = DateFilter::lastWeek();
    all.size = SizeFilter::over(10000000);
    all.source = QStringLiteral("gmail");
    all.folder = FolderScope::documents;
    // The chips come out as kind, date, size, source, folder, text, whatever order the fields were
    // set in. Category, extensions and label together still give one chip, hence six lines.
    QTest::newRow("every facet, fixed order")
        << all << QStringList{QStringLiteral("kind:PDFs"),           QStringLiteral("date:Last week"),
                              QStringLiteral("size:Over 10 MB"),     QStringLiteral("source:From gmail"),
                              QStringLiteral("folder:In Documents"), QStringLiteral("text:\u201Cinvoice\u201D")};
}

void tst_FilterChips::chips()
{
    QFETCH(SearchFilter, filter);
    QFETCH(QStringList, expected);
    QCOMPARE(describe(filter.chips()), expected);
}

void tst_FilterChips::sourceChipFollowsDisplayNameHook()
{
    SearchFilter f;
    f.source = QStringLiteral("slack");
    {
        // The replacement lookup lasts as long as this object. The inner block ends its life
        // before the second comparison, which then sees the plain key again.
        StaticHook<SearchFilter::SourceDisplayName>::Override names(
            SearchFilter::sourceDisplayName,
            [](const QString& key) { return key == QLatin1String("slack") ? QStringLiteral("Slack") : key; });
        QCOMPARE(describe(f.chips()), QStringList{QStringLiteral("source:From Slack")});
    }
    // Read at the moment of use: the lookup put back changes the next read.
    QCOMPARE(describe(f.chips()), QStringList{QStringLiteral("source:From slack")});
}

void tst_FilterChips::kindRawValues_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<int>("kind"); // -1: no kind
    QTest::newRow("text") << QStringLiteral("text") << int(FilterChip::Kind::text);
    QTest::newRow("kind") << QStringLiteral("kind") << int(FilterChip::Kind::kind);
    QTest::newRow("date") << QStringLiteral("date") << int(FilterChip::Kind::date);
    QTest::newRow("size") << QStringLiteral("size") << int(FilterChip::Kind::size);
    QTest::newRow("source") << QStringLiteral("source") << int(FilterChip::Kind::source);
    QTest::newRow("folder") << QStringLiteral("folder") << int(FilterChip::Kind::folder);
    // Matching is case-sensitive, so "Text" is refused although "text" is a kind.
    QTest::newRow("capitalised") << QStringLiteral("Text") << -1;
    QTest::newRow("empty") << QString() << -1;
    QTest::newRow("other") << QStringLiteral("category") << -1;
}

void tst_FilterChips::kindRawValues()
{
    QFETCH(QString, raw);
    QFETCH(int, kind);
    const auto parsed = FilterChip::kindFromRawValue(raw);
    // The -1 rows must give an empty optional, and the return keeps the checks below from
    // dereferencing it.
    if (kind < 0) {
        QVERIFY(!parsed);
        return;
    }
    QVERIFY(parsed);
    QCOMPARE(int(*parsed), kind);
    // The way back is checked too, so a kind whose two mappings disagree fails here.
    QCOMPARE(FilterChip::rawValue(*parsed), raw);
}

QTEST_GUILESS_MAIN(tst_FilterChips)
#include "tst_filterchips.moc"
