/*
 * Checks how a search filter and its date, size and folder conditions behave as values: when a
 * filter counts as empty, what labels it shows, how it goes to JSON and back, and how it compares
 * and hashes. Most checks are table-driven: a slot ending in _data fills rows, and the slot of the
 * same name runs once per row. JSON written as text in a row passes through json(), while filters
 * under test go out and back through throughText(), so the parser and writer take part too. The
 * last test swaps the source lookups, which are shared static state, and relies on scoped
 * overrides to restore them. main() fixes the locale before the application object exists, because
 * the expected labels depend on it.
 */
#include "core/search/NaturalQueryParser.h"
#include "core/search/SearchFilter.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTest>

#include <limits>

// Test columns and QFETCH pass values through Qt's meta-type system, so the types used as columns
// are declared here, the optional forms included.
Q_DECLARE_METATYPE(DateFilter)
Q_DECLARE_METATYPE(SizeFilter)
Q_DECLARE_METATYPE(std::optional<DateFilter>)
Q_DECLARE_METATYPE(std::optional<SizeFilter>)
Q_DECLARE_METATYPE(std::optional<SearchFilter>)

namespace {

// The malformed-input tests compare this with the reported error by exact equality, so a change of
// wording in the readers has to be made here as well.
const QString kKeyCount = QStringLiteral("Invalid number of keys found, expected one.");

// Any JSON value from its text (scalars included), or undefined when the text is empty.
QJsonValue json(const QByteArray& text)
{
    // An empty string is no valid JSON, so it is free to stand for "no value at all". The "absent
    // value" row relies on this to hand fromJson an undefined value, which differs from a JSON
    // null.
    if (text.isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    QJsonParseError err{};
    // The text is wrapped as the member v of an object because a JSON document is an object or an
    // array at its top level. So 5 is parsed as {"v":5}, and bare strings, numbers and null can be
    // tested too.
    const QJsonDocument doc = QJsonDocument::fromJson("{\"v\":" + text + "}", &err);
    // A typing slip in a row stops the whole run here. Otherwise it would yield an undefined
    // value, and a row that expects failure would pass for the wrong reason.
    if (err.error != QJsonParseError::NoError)
        qFatal("bad JSON in test data: %s", text.constData());
    return doc.object().value("v");
}

// Writes to text and reads back, as saved searches do.
QJsonValue throughText(const QJsonObject& o)
{
    // Going through bytes makes string escapes and large integers survive real writing and
    // parsing, which handing over the in-memory object would not show. If parsing failed, the
    // result would be an empty object, which SearchFilter::fromJson rejects for lack of text.
    return QJsonDocument::fromJson(QJsonDocument(o).toJson(QJsonDocument::Compact)).object();
}

// Gives a fresh filter with its optional fields all set. The equality test builds its variants
// from this value, so a value changed here must still differ from each variant there; a date of
// lastDays(8), for instance, would make one variant equal to the base.
SearchFilter fullFilter()
{
    SearchFilter f;
    // The curly quotes lie outside ASCII, so the round trip also covers text that takes several
    // bytes in UTF-8.
    f.text = "tax \u201creturn\u201d 2024";
    f.category = FileCategory::documents;
    f.extensions = {"pdf", "docx"};
    f.kindLabel = "PDFs";
    f.date = DateFilter::lastDays(7);
    f.size = SizeFilter::between(1000000, 5000000);
    f.source = "github";
    f.folder = FolderScope::downloads;
    return f;
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order declared. As
// the class is defined in a source file, its generated moc code is included at the end of that
// same file.
class tst_SearchFilterModel : public QObject {
    Q_OBJECT

private slots:
    void isEmpty_data();
    void isEmpty();
    void dateLabels_data();
    void dateLabels();
    void sizeLabels_data();
    void sizeLabels();
    void presets();
    void folderScopes();
    void emptyFilterJson();
    void fullFilterRoundTrip();
    void dateFilterRoundTrip_data();
    void dateFilterRoundTrip();
    void sizeFilterRoundTrip_data();
    void sizeFilterRoundTrip();
    void malformedDateFilter_data();
    void malformedDateFilter();
    void malformedSizeFilter_data();
    void malformedSizeFilter();
    void searchFilterFromJson_data();
    void searchFilterFromJson();
    void equalityAndHash();
    void sourceHooksDefaultToTheKey();
};

// Pins what makes a filter empty: nothing in it would narrow a search. For optional fields
// presence decides, not content, and for text only certain white space is discounted.
void tst_SearchFilterModel::isEmpty_data()
{
    QTest::addColumn<SearchFilter>("filter");
    QTest::addColumn<bool>("empty");

    // Builds a filter in one expression: starts from a default one, lets the given lambda change
    // it, and returns it, so a row differs from the default only in what it names.
    auto with = [](auto set) {
        SearchFilter f;
        set(f);
        return f;
    };
    QTest::newRow("default") << SearchFilter() << true;
    QTest::newRow("three spaces") << with([](SearchFilter& f) { f.text = "   "; }) << true;
    QTest::newRow("tabs") << with([](SearchFilter& f) { f.text = "\t \t"; }) << true;
    QTest::newRow("no-break and ideographic spaces")
        << with([](SearchFilter& f) { f.text = "\u00a0\u3000\u2009"; }) << true;
    // Line breaks are not discounted as spaces and tabs are, so a text of just "\n" or "\r" makes
    // the filter non-empty. Trimming with a function that strips every kind of white space would
    // break these two rows.
    QTest::newRow("line break") << with([](SearchFilter& f) { f.text = "\n"; }) << false;
    QTest::newRow("carriage return") << with([](SearchFilter& f) { f.text = "\r"; }) << false;
    QTest::newRow("word in spaces") << with([](SearchFilter& f) { f.text = "  a  "; }) << false;
    // The kind label is only a caption, so a filter that has nothing else is still empty, even
    // though the label does take part in equality.
    QTest::newRow("kind label only") << with([](SearchFilter& f) { f.kindLabel = "PDFs"; }) << true;
    // A source that is present but holds an empty string still counts as set, so the test must be
    // whether the optional has a value.
    QTest::newRow("empty source") << with([](SearchFilter& f) { f.source = ""; }) << false;
    QTest::newRow("folder only") << with([](SearchFilter& f) { f.folder = FolderScope::desktop; }) << false;
    QTest::newRow("category only") << with([](SearchFilter& f) { f.category = FileCategory::images; }) << false;
    QTest::newRow("extensions only") << with([](SearchFilter& f) { f.extensions = {"png"}; }) << false;
    // The list has one element, and that is enough; the strings inside are not looked at.
    QTest::newRow("empty extension string") << with([](SearchFilter& f) { f.extensions = {""}; }) << false;
    QTest::newRow("date only") << with([](SearchFilter& f) { f.date = DateFilter::today(); }) << false;
    // A lower bound of zero bytes is still a size condition, so it counts although the number is
    // zero.
    QTest::newRow("size only") << with([](SearchFilter& f) { f.size = SizeFilter::over(0); }) << false;
}

void tst_SearchFilterModel::isEmpty()
{
    QFETCH(SearchFilter, filter);
    QFETCH(bool, empty);
    QCOMPARE(filter.isEmpty(), empty);
}

// Covers the wording rule for day counts: a positive multiple of 30 is shown in months, any other
// count in days, with a singular unit for one. The stored count remains in days.
void tst_SearchFilterModel::dateLabels_data()
{
    QTest::addColumn<DateFilter>("date");
    QTest::addColumn<QString>("label");

    QTest::newRow("today") << DateFilter::today() << "Today";
    QTest::newRow("yesterday") << DateFilter::yesterday() << "Yesterday";
    QTest::newRow("thisWeek") << DateFilter::thisWeek() << "This week";
    QTest::newRow("lastWeek") << DateFilter::lastWeek() << "Last week";
    QTest::newRow("thisMonth") << DateFilter::thisMonth() << "This month";
    QTest::newRow("lastMonth") << DateFilter::lastMonth() << "Last month";
    QTest::newRow("thisYear") << DateFilter::thisYear() << "This year";
    QTest::newRow("lastYear") << DateFilter::lastYear() << "Last year";
    QTest::newRow("lastDays 1") << DateFilter::lastDays(1) << "Past 1 day";
    QTest::newRow("lastDays 7") << DateFilter::lastDays(7) << "Past 7 days";
    // 30 / 30 = 1, hence "1 month" in the singular. 45 is no multiple of 30 and stays in days,
    // while 60 / 30 = 2 gives "2 months".
    QTest::newRow("lastDays 30") << DateFilter::lastDays(30) << "Past 1 month";
    QTest::newRow("lastDays 45") << DateFilter::lastDays(45) << "Past 45 days";
    QTest::newRow("lastDays 60") << DateFilter::lastDays(60) << "Past 2 months";
    // Zero and negative counts stay in days although both divide by 30 without remainder, so the
    // month wording needs a check for a positive count as well as the remainder.
    QTest::newRow("lastDays 0") << DateFilter::lastDays(0) << "Past 0 days";
    QTest::newRow("lastDays -30") << DateFilter::lastDays(-30) << "Past -30 days";
    QTest::newRow("lastDays 3000") << DateFilter::lastDays(3000) << "Past 100 months";
    // 30000 / 30 = 1000, printed with a grouping comma. This row and the one for 1001 days depend
    // on the British locale set in main().
    QTest::newRow("lastDays 30000") << DateFilter::lastDays(30000) << "Past 1,000 months";
    QTest::newRow("lastDays 1001") << DateFilter::lastDays(1001) << "Past 1,001 days";
    QTest::newRow("olderThanDays 1") << DateFilter::olderThanDays(1) << "Older than 1 day";
    QTest::newRow("olderThanDays 30") << DateFilter::olderThanDays(30) << "Older than 1 month";
    QTest::newRow("olderThanDays 31") << DateFilter::olderThanDays(31) << "Older than 31 days";
    QTest::newRow("olderThanDays 90") << DateFilter::olderThanDays(90) << "Older than 3 months";
    QTest::newRow("olderThanDays 180") << DateFilter::olderThanDays(180) << "Older than 6 months";
    QTest::newRow("olderThanDays 0") << DateFilter::olderThanDays(0) << "Older than 0 days";
    QTest::newRow("month 1") << DateFilter::month(1) << "January";
    QTest::newRow("month 3") << DateFilter::month(3) << "March";
    QTest::newRow("month 12") << DateFilter::month(12) << "December";
    // A month number outside 1 to 12 is clamped for the label: 0 gives January and 13 gives
    // December. The extreme 64-bit values make sure that no narrowing or subtraction before the
    // clamp wraps around to some other month.
    QTest::newRow("month 0") << DateFilter::month(0) << "January";
    QTest::newRow("month 13") << DateFilter::month(13) << "December";
    QTest::newRow("month huge") << DateFilter::month(std::numeric_limits<qint64>::max()) << "December";
    QTest::newRow("month tiny") << DateFilter::month(std::numeric_limits<qint64>::min()) << "January";
}

void tst_SearchFilterModel::dateLabels()
{
    QFETCH(DateFilter, date);
    QFETCH(QString, label);
    QCOMPARE(date.label(), label);
}

void tst_SearchFilterModel::sizeLabels_data()
{
    QTest::addColumn<SizeFilter>("size");
    QTest::addColumn<QString>("label");

    QTest::newRow("over") << SizeFilter::over(10000000) << "Over 10 MB";
    QTest::newRow("under") << SizeFilter::under(1000000) << "Under 1 MB";
    QTest::newRow("over zero") << SizeFilter::over(0) << "Over 0 bytes";
    QTest::newRow("between") << SizeFilter::between(1000000, 5000000) << "1 MB \u2013 5 MB";
    QTest::newRow("between fractions") << SizeFilter::between(1500000, 2500000000) << "1.5 MB \u2013 2.5 GB";
    // Bounds given the wrong way round are neither swapped nor rejected; the label shows them in
    // the order they were passed.
    QTest::newRow("between reversed") << SizeFilter::between(5000, 10) << "5 kB \u2013 10 bytes";
}

void tst_SearchFilterModel::sizeLabels()
{
    QFETCH(SizeFilter, size);
    QFETCH(QString, label);
    QCOMPARE(size.label(), label);
}

// Fixes the content and the order of the preset lists, so adding or moving a preset means changing
// the expected lists and the positions used below.
void tst_SearchFilterModel::presets()
{
    QStringList dates;
    for (const DateFilter& d : DateFilter::presets())
        dates << d.label();
    QCOMPARE(dates,
             (QStringList{"Today", "Yesterday", "Past 7 days", "This week", "Last week", "This month", "Last month",
                          "Past 1 month", "This year", "Older than 6 months"}));
    // The label alone does not prove which value lies behind it, so two presets are also compared
    // as values. Indexing is within bounds here because the label comparison above returns from
    // the test on any mismatch, including one in length.
    QCOMPARE(DateFilter::presets().at(2), DateFilter::lastDays(7));
    QCOMPARE(DateFilter::presets().at(9), DateFilter::olderThanDays(180));

    QCOMPARE(SizeFilter::presets(),
             (QList<SizeFilter>{SizeFilter::under(1000000), SizeFilter::over(10000000), SizeFilter::over(100000000),
                                SizeFilter::over(1000000000)}));
    QStringList sizes;
    for (const SizeFilter& s : SizeFilter::presets())
        sizes << s.label();
    QCOMPARE(sizes, (QStringList{"Under 1 MB", "Over 10 MB", "Over 100 MB", "Over 1 GB"}));
}

// Ties together the forms a folder scope has: position, stored key, label, path and URL. The two
// lists below must keep the same order as allCases(), as one index walks through them together.
void tst_SearchFilterModel::folderScopes()
{
    const QStringList raws{"desktop", "downloads", "documents", "pictures", "movies", "music"};
    const QStringList labels{"Desktop", "Downloads", "Documents", "Pictures", "Movies", "Music"};
    // Must come before the loop, which reads positions 0 to 5 and would run past the end of a
    // shorter list.
    QCOMPARE(FolderScope::allCases().size(), 6);
    for (int i = 0; i < 6; ++i) {
        const FolderScope f = FolderScope::allCases().at(i);
        // The numeric value equals the position in allCases(), so a new scope placed in the middle
        // would shift the numbers of those after it.
        QCOMPARE(int(f), i);
        QCOMPARE(f.rawValue(), raws.at(i));
        QCOMPARE(f.label(), labels.at(i));
        QCOMPARE(FolderScope::fromRawValue(raws.at(i)), std::optional<FolderScope>(f));
        // The standard folders of the (private) home folder.
        QVERIFY2(f.path().startsWith(QDir::homePath() + "/"), qPrintable(f.path()));
        QCOMPARE(f.url(), QUrl::fromLocalFile(f.path()));
    }
    // Here the names part ways: the key is "movies" and the label "Movies", but the folder on disk
    // is called Videos. The path therefore cannot be derived from the key or label.
    QCOMPARE(FolderScope(FolderScope::movies).path(), QDir::homePath() + "/Videos");
    // Keys match exactly: other capitals, a leading space, the on-disk name "videos" and the empty
    // string are all refused, with an empty optional and not a default folder.
    for (const char* bad : {"Desktop", "DOWNLOADS", " music", "videos", "", "home"})
        QVERIFY2(!FolderScope::fromRawValue(QString::fromLatin1(bad)), bad);
}

// Text and extensions are written even when empty, because the reader requires both; optional
// fields that are not set leave no key behind, not even a null.
void tst_SearchFilterModel::emptyFilterJson()
{
    const QJsonObject o = SearchFilter().toJson();
    QCOMPARE(o, (QJsonObject{{"text", ""}, {"extensions", QJsonArray()}}));
    QCOMPARE(SearchFilter::fromJson(throughText(o)), std::optional<SearchFilter>(SearchFilter()));
}

void tst_SearchFilterModel::fullFilterRoundTrip()
{
    const SearchFilter f = fullFilter();
    const QJsonObject o = f.toJson();
    const QStringList keys = o.keys();
    // The keys are compared as a set, so the test fixes which ones are written but not their
    // order.
    QCOMPARE(QSet<QString>(keys.begin(), keys.end()),
             (QSet<QString>{"text", "category", "extensions", "kindLabel", "date", "size", "source", "folder"}));
    // Enumerated fields are stored by their string key rather than by number, so reordering the
    // enumeration does not change the meaning of saved filters.
    QCOMPARE(o.value("category").toString(), QString("documents"));
    QCOMPARE(o.value("folder").toString(), QString("downloads"));
    QCOMPARE(o.value("source").toString(), QString("github"));
    QCOMPARE(SearchFilter::fromJson(throughText(o)), std::optional<SearchFilter>(f));

    // An empty source is kept as present, not dropped.
    SearchFilter emptySource;
    emptySource.source = "";
    QVERIFY(emptySource.toJson().contains("source"));
    QCOMPARE(SearchFilter::fromJson(throughText(emptySource.toJson())), std::optional<SearchFilter>(emptySource));

    // Every category and folder survives.
    for (FileCategory c : FileCategory::allCases()) {
        // A new filter per pass keeps the field under test the only one set, so a failure points
        // to that one value.
        SearchFilter g;
        g.category = c;
        QCOMPARE(SearchFilter::fromJson(throughText(g.toJson())), std::optional<SearchFilter>(g));
    }
    for (FolderScope s : FolderScope::allCases()) {
        SearchFilter g;
        g.folder = s;
        QCOMPARE(SearchFilter::fromJson(throughText(g.toJson())), std::optional<SearchFilter>(g));
    }
}

// The stored form is an object with a single key naming the case. Its value is an object too:
// empty for cases without a number, or holding the number under "_0", so lastDays(7) becomes
// {"lastDays":{"_0":7}}.
void tst_SearchFilterModel::dateFilterRoundTrip_data()
{
    QTest::addColumn<DateFilter>("date");
    QTest::addColumn<QByteArray>("form");

    QTest::newRow("today") << DateFilter::today() << QByteArray("{\"today\":{}}");
    QTest::newRow("yesterday") << DateFilter::yesterday() << QByteArray("{\"yesterday\":{}}");
    QTest::newRow("thisWeek") << DateFilter::thisWeek() << QByteArray("{\"thisWeek\":{}}");
    QTest::newRow("lastWeek") << DateFilter::lastWeek() << QByteArray("{\"lastWeek\":{}}");
    QTest::newRow("thisMonth") << DateFilter::thisMonth() << QByteArray("{\"thisMonth\":{}}");
    QTest::newRow("lastMonth") << DateFilter::lastMonth() << QByteArray("{\"lastMonth\":{}}");
    QTest::newRow("thisYear") << DateFilter::thisYear() << QByteArray("{\"thisYear\":{}}");
    QTest::newRow("lastYear") << DateFilter::lastYear() << QByteArray("{\"lastYear\":{}}");
    QTest::newRow("lastDays 7") << DateFilter::lastDays(7) << QByteArray("{\"lastDays\":{\"_0\":7}}");
    QTest::newRow("lastDays 30") << DateFilter::lastDays(30) << QByteArray("{\"lastDays\":{\"_0\":30}}");
    QTest::newRow("lastDays negative") << DateFilter::lastDays(-3) << QByteArray("{\"lastDays\":{\"_0\":-3}}");
    QTest::newRow("olderThanDays 180") << DateFilter::olderThanDays(180)
                                       << QByteArray("{\"olderThanDays\":{\"_0\":180}}");
    QTest::newRow("month 3") << DateFilter::month(3) << QByteArray("{\"month\":{\"_0\":3}}");
    // The two ends of the 64-bit range must come back digit for digit. A double holds about 16
    // significant digits and these have 19, so the values have to travel as integers all the way.
    QTest::newRow("lastDays max") << DateFilter::lastDays(std::numeric_limits<qint64>::max())
                                  << QByteArray("{\"lastDays\":{\"_0\":9223372036854775807}}");
    QTest::newRow("olderThanDays min") << DateFilter::olderThanDays(std::numeric_limits<qint64>::min())
                                       << QByteArray("{\"olderThanDays\":{\"_0\":-9223372036854775808}}");
}

void tst_SearchFilterModel::dateFilterRoundTrip()
{
    QFETCH(DateFilter, date);
    QFETCH(QByteArray, form);
    QCOMPARE(date.toJson(), json(form).toObject());
    // The object comparison above checks structure; this one checks the exact bytes, and so
    // catches a large number written in rounded or exponent form.
    QCOMPARE(QJsonDocument(date.toJson()).toJson(QJsonDocument::Compact), form);
    QString error;
    QCOMPARE(DateFilter::fromJson(json(form), &error), std::optional<DateFilter>(date));
    // A successful read must leave the error text empty, so a caller's fresh error string stays
    // usable as a sign of failure.
    QVERIFY(error.isEmpty());

    // Inside a whole filter, through text.
    SearchFilter f;
    f.date = date;
    QCOMPARE(SearchFilter::fromJson(throughText(f.toJson())), std::optional<SearchFilter>(f));
}

// Uses the same layout as dates, with a second number under "_1" for the upper bound of a range.
void tst_SearchFilterModel::sizeFilterRoundTrip_data()
{
    QTest::addColumn<SizeFilter>("size");
    QTest::addColumn<QByteArray>("form");

    const qint64 max = std::numeric_limits<qint64>::max();
    QTest::newRow("over") << SizeFilter::over(10000000) << QByteArray("{\"over\":{\"_0\":10000000}}");
    QTest::newRow("under") << SizeFilter::under(1000000) << QByteArray("{\"under\":{\"_0\":1000000}}");
    QTest::newRow("between") << SizeFilter::between(1000000, 5000000)
                             << QByteArray("{\"between\":{\"_0\":1000000,\"_1\":5000000}}");
    QTest::newRow("zero") << SizeFilter::over(0) << QByteArray("{\"over\":{\"_0\":0}}");
    // The first whole number a double cannot hold: 9007199254740993 would come back as
    // 9007199254740992 if it passed through floating point on the way.
    QTest::newRow("2^53 + 1") << SizeFilter::over(9007199254740993)
                              << QByteArray("{\"over\":{\"_0\":9007199254740993}}");
    // As doubles, both bounds would round to 2^63 and become equal, so this row also shows that
    // the two stay distinct.
    QTest::newRow("largest") << SizeFilter::between(max - 1, max)
                             << QByteArray("{\"between\":{\"_0\":9223372036854775806,\"_1\":9223372036854775807}}");
    QTest::newRow("negative") << SizeFilter::under(-1) << QByteArray("{\"under\":{\"_0\":-1}}");
    // In these rows the expected text is produced by toJson() itself, so what they test is that
    // each preset can be read back to the same value. The fixed rows above are the ones that pin
    // the format.
    for (const SizeFilter& s : SizeFilter::presets())
        QTest::addRow("preset %s", qPrintable(s.label()))
            << s << QJsonDocument(s.toJson()).toJson(QJsonDocument::Compact);
}

void tst_SearchFilterModel::sizeFilterRoundTrip()
{
    QFETCH(SizeFilter, size);
    QFETCH(QByteArray, form);
    QCOMPARE(QJsonDocument(size.toJson()).toJson(QJsonDocument::Compact), form);
    QString error;
    QCOMPARE(SizeFilter::fromJson(json(form), &error), std::optional<SizeFilter>(size));
    QVERIFY(error.isEmpty());

    SearchFilter f;
    f.size = size;
    QCOMPARE(SearchFilter::fromJson(throughText(f.toJson())), std::optional<SearchFilter>(f));
}

// Reading first picks out the keys that name a known case and wants exactly one of them; after
// that it checks the value and any number it needs. The second column says whether a row fails at
// the count or for another reason.
void tst_SearchFilterModel::malformedDateFilter_data()
{
    QTest::addColumn<QByteArray>("form");
    QTest::addColumn<bool>("keyCountError");              // the error is the key-count one
    QTest::addColumn<std::optional<DateFilter>>("reads"); // when it reads anyway

    using O = std::optional<DateFilter>;
    QTest::newRow("no key") << QByteArray("{}") << true << O();
    QTest::newRow("two case keys") << QByteArray("{\"today\":{},\"yesterday\":{}}") << true << O();
    QTest::newRow("three case keys") << QByteArray("{\"today\":{},\"lastDays\":{\"_0\":1},\"month\":{\"_0\":2}}")
                                     << true << O();
    // Neither key is recognised, "Today" because case matters, so the count of known keys is 0 and
    // the key-count error applies, although the object has two keys.
    QTest::newRow("only unknown keys") << QByteArray("{\"tomorrow\":{},\"Today\":{}}") << true << O();
    // The unknown key is left out of the count, leaving 1, so the read succeeds. This lets a form
    // with extra keys still be understood.
    QTest::newRow("case key and unknown key")
        << QByteArray("{\"today\":{},\"note\":1}") << false << O(DateFilter::today());
    QTest::newRow("payload ignored for today")
        << QByteArray("{\"today\":{\"_0\":5}}") << false << O(DateFilter::today());
    QTest::newRow("extra payload key") << QByteArray("{\"lastDays\":{\"_0\":7,\"_1\":8}}") << false
                                       << O(DateFilter::lastDays(7));
    QTest::newRow("not an object") << QByteArray("\"today\"") << false << O();
    QTest::newRow("array") << QByteArray("[{\"today\":{}}]") << false << O();
    QTest::newRow("number") << QByteArray("5") << false << O();
    // The value must be an object even for a case that takes no number, although the content of
    // such an object is ignored.
    QTest::newRow("case value not an object") << QByteArray("{\"today\":true}") << false << O();
    QTest::newRow("case value null") << QByteArray("{\"today\":null}") << false << O();
    QTest::newRow("payload missing") << QByteArray("{\"lastDays\":{}}") << false << O();
    QTest::newRow("payload misnamed") << QByteArray("{\"lastDays\":{\"0\":7}}") << false << O();
    QTest::newRow("payload a string") << QByteArray("{\"lastDays\":{\"_0\":\"7\"}}") << false << O();
    QTest::newRow("payload a fraction") << QByteArray("{\"month\":{\"_0\":3.5}}") << false << O();
    QTest::newRow("payload too large") << QByteArray("{\"lastDays\":{\"_0\":1e300}}") << false << O();
    // One more than the largest signed 64-bit number. It must be refused rather than clamped to
    // 9223372036854775807 or wrapped to a negative count.
    QTest::newRow("payload just too large")
        << QByteArray("{\"lastDays\":{\"_0\":9223372036854775808}}") << false << O();
    QTest::newRow("payload null") << QByteArray("{\"olderThanDays\":{\"_0\":null}}") << false << O();
}

void tst_SearchFilterModel::malformedDateFilter()
{
    QFETCH(QByteArray, form);
    QFETCH(bool, keyCountError);
    QFETCH(std::optional<DateFilter>, reads);
    QString error;
    const auto got = DateFilter::fromJson(json(form), &error);
    QCOMPARE(got, reads);
    // Rows that read despite odd input end here; the checks below are for failures only.
    if (reads) {
        QVERIFY(error.isEmpty());
        return;
    }
    QVERIFY(!error.isEmpty());
    // Compares two booleans, so it works both ways: key-count rows must give exactly that message,
    // and the other failing rows must give a different one.
    QCOMPARE(error == kKeyCount, keyCountError);
    // Without an error slot it fails just the same.
    QVERIFY(!DateFilter::fromJson(json(form)));

    // Inside a filter the whole filter fails, with the same reason.
    QJsonObject o{{"text", ""}, {"extensions", QJsonArray()}, {"date", json(form)}};
    // The inner reason must come through unchanged, with no prefix added. A bare null would not
    // fit this table: it fails when read as a date alone, but a null date inside a whole filter
    // counts as absent and reads fine.
    QString filterError;
    QVERIFY(!SearchFilter::fromJson(o, &filterError));
    QCOMPARE(filterError, error);
}

void tst_SearchFilterModel::malformedSizeFilter_data()
{
    QTest::addColumn<QByteArray>("form");
    QTest::addColumn<bool>("keyCountError");
    QTest::addColumn<std::optional<SizeFilter>>("reads");

    using O = std::optional<SizeFilter>;
    QTest::newRow("no key") << QByteArray("{}") << true << O();
    QTest::newRow("two case keys") << QByteArray("{\"over\":{\"_0\":1},\"under\":{\"_0\":2}}") << true << O();
    QTest::newRow("only unknown keys") << QByteArray("{\"above\":{\"_0\":1}}") << true << O();
    QTest::newRow("case key and unknown key")
        << QByteArray("{\"over\":{\"_0\":1},\"x\":{}}") << false << O(SizeFilter::over(1));
    // A lone bound uses "_0" only, so an additional "_1" is ignored and does not turn the
    // condition into a range.
    QTest::newRow("extra payload for over")
        << QByteArray("{\"over\":{\"_0\":1,\"_1\":2}}") << false << O(SizeFilter::over(1));
    // A range needs both numbers; a missing one makes the read fail instead of leaving that side
    // open.
    QTest::newRow("between without high") << QByteArray("{\"between\":{\"_0\":1}}") << false << O();
    QTest::newRow("between without low") << QByteArray("{\"between\":{\"_1\":1}}") << false << O();
    QTest::newRow("over without payload") << QByteArray("{\"over\":{}}") << false << O();
    QTest::newRow("payload a string") << QByteArray("{\"under\":{\"_0\":\"1 MB\"}}") << false << O();
    QTest::newRow("payload a fraction") << QByteArray("{\"under\":{\"_0\":0.5}}") << false << O();
    QTest::newRow("case value a number") << QByteArray("{\"over\":1}") << false << O();
    // Null is no size condition when read directly. Only the filter around it treats a null size
    // as not set, as the "optional fields null" row shows.
    QTest::newRow("null") << QByteArray("null") << false << O();
}

void tst_SearchFilterModel::malformedSizeFilter()
{
    QFETCH(QByteArray, form);
    QFETCH(bool, keyCountError);
    QFETCH(std::optional<SizeFilter>, reads);
    QString error;
    QCOMPARE(SizeFilter::fromJson(json(form), &error), reads);
    if (reads) {
        QVERIFY(error.isEmpty());
        return;
    }
    QVERIFY(!error.isEmpty());
    QCOMPARE(error == kKeyCount, keyCountError);
}

// Sets out how strict the reader is: text and extensions must be present with the right type,
// optional fields may be missing or null, and unknown keys are skipped. One bad field fails the
// whole filter, so no half-read filter comes out.
void tst_SearchFilterModel::searchFilterFromJson_data()
{
    QTest::addColumn<QByteArray>("form");
    QTest::addColumn<std::optional<SearchFilter>>("reads");

    using O = std::optional<SearchFilter>;
    // Like the helper in isEmpty_data(), but wraps the filter in an optional, the type of the
    // "reads" column.
    auto with = [](auto set) {
        SearchFilter f;
        set(f);
        return O(f);
    };
    QTest::newRow("minimal") << QByteArray("{\"text\":\"\",\"extensions\":[]}") << O(SearchFilter());
    QTest::newRow("absent value") << QByteArray() << O();
    QTest::newRow("null") << QByteArray("null") << O();
    QTest::newRow("array") << QByteArray("[]") << O();
    // A string whose content looks like an object stays a string; it is not parsed a second time.
    QTest::newRow("string") << QByteArray("\"{}\"") << O();
    QTest::newRow("no text") << QByteArray("{\"extensions\":[]}") << O();
    QTest::newRow("no extensions") << QByteArray("{\"text\":\"\"}") << O();
    QTest::newRow("text null") << QByteArray("{\"text\":null,\"extensions\":[]}") << O();
    QTest::newRow("text a number") << QByteArray("{\"text\":5,\"extensions\":[]}") << O();
    QTest::newRow("extensions a string") << QByteArray("{\"text\":\"\",\"extensions\":\"pdf\"}") << O();
    // One element of the wrong type spoils the whole list, even after a valid "pdf"; it is not
    // dropped.
    QTest::newRow("extensions holding a number") << QByteArray("{\"text\":\"\",\"extensions\":[\"pdf\",1]}") << O();
    QTest::newRow("extensions holding null") << QByteArray("{\"text\":\"\",\"extensions\":[null]}") << O();
    // For optional fields null means the same as a missing key. The required text has no such
    // leniency, as the "text null" row shows.
    QTest::newRow("optional fields null") << QByteArray(
        "{\"text\":\"a\",\"extensions\":[],\"category\":null,\"kindLabel\":null,\"date\":null,\"size\":null,"
        "\"source\":null,\"folder\":null}")
                                          << with([](SearchFilter& f) { f.text = "a"; });
    QTest::newRow("unknown keys ignored")
        << QByteArray("{\"text\":\"a\",\"extensions\":[\"pdf\"],\"id\":\"x\",\"future\":{}}")
        << with([](SearchFilter& f) {
               f.text = "a";
               f.extensions = {"pdf"};
           });
    QTest::newRow("category capitalised")
        << QByteArray("{\"text\":\"\",\"extensions\":[],\"category\":\"Images\"}") << O();
    QTest::newRow("category unknown") << QByteArray("{\"text\":\"\",\"extensions\":[],\"category\":\"photos\"}") << O();
    // The position of a category is not accepted in place of its string key.
    QTest::newRow("category a number") << QByteArray("{\"text\":\"\",\"extensions\":[],\"category\":0}") << O();
    QTest::newRow("folder unknown") << QByteArray("{\"text\":\"a\",\"extensions\":[],\"folder\":\"home\"}") << O();
    QTest::newRow("folder capitalised") << QByteArray("{\"text\":\"a\",\"extensions\":[],\"folder\":\"Desktop\"}")
                                        << O();
    QTest::newRow("folder an object") << QByteArray("{\"text\":\"a\",\"extensions\":[],\"folder\":{\"desktop\":{}}}")
                                      << O();
    QTest::newRow("kindLabel a number") << QByteArray("{\"text\":\"\",\"extensions\":[],\"kindLabel\":1}") << O();
    QTest::newRow("source a bool") << QByteArray("{\"text\":\"\",\"extensions\":[],\"source\":true}") << O();
    QTest::newRow("date malformed") << QByteArray("{\"text\":\"\",\"extensions\":[],\"date\":{}}") << O();
    QTest::newRow("date a string") << QByteArray("{\"text\":\"\",\"extensions\":[],\"date\":\"today\"}") << O();
    QTest::newRow("size malformed") << QByteArray("{\"text\":\"\",\"extensions\":[],\"size\":{\"over\":{}}}") << O();
    // Nothing is tidied up on reading: outer spaces, the line break, the zero character and the
    // capitals in "PDF" all remain.
    QTest::newRow("odd text kept as is") << QByteArray(
        "{\"text\":\" -rf \\n\\u0000\\u00e9 \",\"extensions\":[\"PDF\"]}")
                                         << with([](SearchFilter& f) {
                                                // Joined from pieces because a QString made from a
                                                // plain C string ends at the first zero character,
                                                // which would cut off the rest.
                                                f.text = QString(" -rf \n") + QChar(0) + QString("\u00e9 ");
                                                f.extensions = {"PDF"};
                                            });
}

void tst_SearchFilterModel::searchFilterFromJson()
{
    QFETCH(QByteArray, form);
    QFETCH(std::optional<SearchFilter>, reads);
    QString error;
    const auto got = SearchFilter::fromJson(json(form), &error);
    QCOMPARE(got, reads);
    // The error text and the result must agree: a reason is given exactly when nothing could be
    // read.
    QCOMPARE(error.isEmpty(), bool(reads));
}

// Equality and hash have to agree for filters to work as keys in hashed containers. The test
// changes one field at a time from a full filter and expects every such variant to count as
// different.
void tst_SearchFilterModel::equalityAndHash()
{
    const SearchFilter a = fullFilter();
    SearchFilter b = fullFilter();
    QVERIFY(a == b);
    QCOMPARE(qHash(a), qHash(b));
    // The seed must feed into the hash the same way for equal filters, as QHash and QSet pass one
    // of their own.
    QCOMPARE(qHash(a, 7), qHash(b, 7));

    // Every field takes part, kindLabel included.
    QList<SearchFilter> variants;
    // Starts from a new copy of the base on each call, so changes do not pile up and each variant
    // differs in one field.
    auto vary = [&](auto change) {
        SearchFilter v = a;
        change(v);
        variants << v;
    };
    vary([](SearchFilter& f) { f.text = "tax"; });
    vary([](SearchFilter& f) { f.category = FileCategory::images; });
    vary([](SearchFilter& f) { f.category.reset(); });
    // The same extensions in another order make a different filter, so the list is compared as a
    // sequence and not as a set.
    vary([](SearchFilter& f) { f.extensions = {"docx", "pdf"}; });
    vary([](SearchFilter& f) { f.kindLabel = "Documents"; });
    vary([](SearchFilter& f) { f.kindLabel.reset(); });
    // Same number, other case: comparing payloads alone would miss this. The next variant does the
    // reverse, same case with 8 for 7.
    vary([](SearchFilter& f) { f.date = DateFilter::olderThanDays(7); });
    vary([](SearchFilter& f) { f.date = DateFilter::lastDays(8); });
    vary([](SearchFilter& f) { f.date.reset(); });
    vary([](SearchFilter& f) { f.size = SizeFilter::between(1000000, 5000001); });
    // Shares its number with the lower bound of the base range, so the case must be compared too.
    vary([](SearchFilter& f) { f.size = SizeFilter::over(1000000); });
    vary([](SearchFilter& f) { f.size.reset(); });
    vary([](SearchFilter& f) { f.source = "GitHub"; });
    vary([](SearchFilter& f) { f.source.reset(); });
    vary([](SearchFilter& f) { f.folder = FolderScope::desktop; });
    vary([](SearchFilter& f) { f.folder.reset(); });
    for (int i = 0; i < variants.size(); ++i) {
        QVERIFY2(!(variants.at(i) == a), qPrintable(QString::number(i)));
        // Tested apart from == because the two operators can be defined separately and must not
        // disagree.
        QVERIFY(variants.at(i) != a);
    }

    // Equal filters hash alike, so a set keeps one of each.
    QSet<SearchFilter> set{a, b};
    for (const SearchFilter& v : variants)
        set << v << v;
    // a and b collapse into one entry, and adding each of the 16 variants twice gives 16 more, so
    // 17 in all. This also proves that the variants differ from one another, not just from the
    // base.
    QCOMPARE(set.size(), 1 + variants.size());

    // Date and size conditions: same case and payload.
    QVERIFY(DateFilter::today() != DateFilter::lastDays(0));
    QVERIFY(DateFilter::lastDays(7) != DateFilter::olderThanDays(7));
    // One value is built directly and the other read from JSON, so how a condition came about must
    // not affect its hash.
    QCOMPARE(qHash(DateFilter::month(3)), qHash(*DateFilter::fromJson(json("{\"month\":{\"_0\":3}}"))));
    QVERIFY(SizeFilter::over(5) != SizeFilter::under(5));
    QVERIFY(SizeFilter::between(1, 2) != SizeFilter::between(1, 3));
    QCOMPARE(qHash(SizeFilter::between(1, 2)), qHash(SizeFilter::between(1, 2)));
}

// Without an override a source key serves as its own search pattern and its own display name. The
// test then replaces the lookups in nested scopes and checks that the earlier ones return.
void tst_SearchFilterModel::sourceHooksDefaultToTheKey()
{
    QCOMPARE(SearchFilter::sourcePatterns("github"), QStringList{"github"});
    QCOMPARE(SearchFilter::sourceDisplayName("github"), QString("github"));
    // An empty key gives a list holding one empty string, not an empty list, since the default
    // passes the key on without looking at it.
    QCOMPARE(SearchFilter::sourcePatterns(""), QStringList{""});
    QVERIFY(NaturalQueryParser::registeredSources.current()->aliases.isEmpty());

    // An override lasts as long as it lives, then the previous lookup comes back.
    using Names = StaticHook<SearchFilter::SourceDisplayName>::Override;
    using Patterns = StaticHook<SearchFilter::SourcePatterns>::Override;
    // Holds shared ownership of the lookup in force before the overrides, so it stays callable
    // while replaced and can be compared by identity at the end.
    const std::shared_ptr<const SearchFilter::SourceDisplayName> before = SearchFilter::sourceDisplayName.current();
    {
        // The override needs a named variable. A temporary would be destroyed at the end of the
        // statement, and the old lookup would be back before the next check.
        Names upper(SearchFilter::sourceDisplayName, [](const QString& k) { return k.toUpper(); });
        QCOMPARE(SearchFilter::sourceDisplayName("github"), QString("GITHUB"));
        // The other lookup is what was installed.
        QCOMPARE(SearchFilter::sourcePatterns("github"), QStringList{"github"});
        {
            // This replaces the other lookup while the first override is still active, which shows
            // that the two are held separately. Being in the inner scope, it ends first.
            Patterns nested(SearchFilter::sourcePatterns, [](const QString&) { return QStringList{}; });
            QCOMPARE(SearchFilter::sourceDisplayName("github"), QString("GITHUB"));
            QVERIFY(SearchFilter::sourcePatterns("github").isEmpty());
        }
        QCOMPARE(SearchFilter::sourcePatterns("github"), QStringList{"github"});
        // A snapshot taken earlier does not change.
        QCOMPARE((*before)("github"), QString("github"));
    }
    // Compares the shared pointers, so the very same lookup object must be back, not merely one
    // that gives equal answers.
    QCOMPARE(SearchFilter::sourceDisplayName.current(), before);
    QCOMPARE(SearchFilter::sourceDisplayName("github"), QString("github"));
}

// Written out instead of using QTEST_MAIN because the environment has to be set before the
// application object is created; Qt takes the system locale from it.
int main(int argc, char** argv)
{
    // Labels format numbers for the user's region; fix it to Britain.
    qputenv("LC_ALL", "en_GB.UTF-8");
    // LC_ALL takes precedence over LANG on Unix; setting both leaves no other region for a lookup
    // that reads only LANG.
    qputenv("LANG", "en_GB.UTF-8");
    QCoreApplication app(argc, argv);
    tst_SearchFilterModel tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_searchfiltermodel.moc"
