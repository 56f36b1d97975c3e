/*
 * Checks how a SearchFilter is evaluated: the interval a date stands for, the text of the metadata
 * predicate, and the direct test of a FileItem. The current time and the calendar are passed in,
 * mostly the same Wednesday in Berlin with weeks from Monday, so the expected instants do not
 * depend on the clock or zone of the machine. Small helpers build calendars, instants and file
 * records, and the tables feed them to the test slots. The two forms of evaluation are not
 * identical: a folder, for example, counts in the direct test but adds nothing to the predicate.
 */
#include "core/search/SearchFilter.h"

#include <QtTest>

#include <limits>

Q_DECLARE_METATYPE(DateFilter)

namespace {

// The offset goes from +01:00 to +02:00 on 29 March 2026, a few days before the fixed Wednesday.
// This is why expected bounds carry both offsets, sometimes within one row.
const QTimeZone berlin("Europe/Berlin");

// Wednesday 1 April 2026, 15:30 in Berlin (summer time began on Sunday 29 March).
QDateTime wednesday() { return QDateTime(QDate(2026, 4, 1), QTime(15, 30), berlin); }

// Sets the two inputs that date ranges depend on here: the zone decides where a day begins, the
// first weekday where a week does.
SearchCalendar calendar(const QTimeZone& zone, Qt::DayOfWeek firstDay)
{
    SearchCalendar c;
    c.timeZone = zone;
    c.firstDayOfWeek = firstDay;
    return c;
}

// Defaults to midnight in Berlin, the form that most expected bounds have. The zone comes before
// the time, so a row that needs a time of day has to name the zone as well.
QDateTime at(int y, int m, int d, const QTimeZone& zone = berlin, QTime time = QTime(0, 0))
{
    return QDateTime(QDate(y, m, d), time, zone);
}

// A bound as text, "" for an open end.
QString bound(const std::optional<QDateTime>& d) { return d ? d->toTimeZone(berlin).toString(Qt::ISODate) : QString(); }

// The predicate form of a date, as the metadata predicate prints it.
QString cast(const QDateTime& d)
{
    // Seconds since 1970 with exactly three decimals; the 'f' format keeps large values out of
    // exponent notation. Midnight of 1 April 2026 in Berlin is 22:00 UTC on 31 March and gives
    // 1774994400.000.
    return QStringLiteral("CAST(%1, \"NSDate\")").arg(QString::number(d.toMSecsSinceEpoch() / 1000.0, 'f', 3));
}

// Builds a record from a path. The dates and origins are not filled in, so a row that tests them
// has to set them itself.
FileItem item(const QString& path, qint64 size = 0)
{
    FileItem i;
    i.path = path;
    // The name is the part after the last slash: "/files/Beach Trip.JPG" gives "Beach Trip.JPG".
    // Text conditions look at this name and not at the folders before it.
    i.name = path.section(QLatin1Char('/'), -1);
    i.size = size;
    // Categories are derived from the path, so a category row depends on the extension it uses.
    i.categories = FileCategory::classify(path, std::nullopt, false);
    return i;
}

// The path is arbitrary; the rows that use this vary nothing but the modification time.
FileItem modifiedAt(const QDateTime& when)
{
    FileItem i = item("/files/a.txt");
    i.modified = when;
    return i;
}

} // namespace

class tst_SearchFilterEvaluation : public QObject {
    Q_OBJECT

private slots:

    void range_data();
    void range();
    void rangeFollowsTheTimeZone();
    void predicate_data();
    void predicate();
    void sourceHook();
    void matches_data();
    void matches();
    void folder();
    void extremeDayCounts();
};

// Bounds are written as ISO text with their offset, and an empty string stands for an open end.
// The weekday travels as an int and is cast back to Qt::DayOfWeek when the calendar is made.
void tst_SearchFilterEvaluation::range_data()
{
    QTest::addColumn<DateFilter>("date");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<int>("firstDay");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");

    const QDateTime wed = wednesday();
    // 5 April 2026 closes a week that starts on Monday and opens one that starts on Sunday, so it
    // tells the two calendars apart.
    const QDateTime sunday(QDate(2026, 4, 5), QTime(10, 0), berlin);
    const int mon = Qt::Monday;
    const int sun = Qt::Sunday;

    QTest::newRow("today") << DateFilter::today() << wed << mon << "2026-04-01T00:00:00+02:00"
                           << "";
    QTest::newRow("yesterday") << DateFilter::yesterday() << wed << mon << "2026-03-31T00:00:00+02:00"
                               << "2026-04-01T00:00:00+02:00";
    QTest::newRow("this week, Monday first") << DateFilter::thisWeek() << wed << mon << "2026-03-30T00:00:00+02:00"
                                             << "";
    // The week begins on the very day of the clock change. Its midnight comes before the change,
    // so the offset is still +01:00.
    QTest::newRow("this week, Sunday first") << DateFilter::thisWeek() << wed << sun << "2026-03-29T00:00:00+01:00"
                                             << "";
    QTest::newRow("Sunday, Sunday first") << DateFilter::thisWeek() << sunday << sun << "2026-04-05T00:00:00+02:00"
                                          << "";
    // Counts back six days to Monday 30 March. Taking Sunday as the first day regardless of the
    // calendar would give 5 April.
    QTest::newRow("Sunday, Monday first") << DateFilter::thisWeek() << sunday << mon << "2026-03-30T00:00:00+02:00"
                                          << "";
    // Crosses the change to summer time: a calendar week, not 7 x 24 hours.
    QTest::newRow("last week") << DateFilter::lastWeek() << wed << mon << "2026-03-23T00:00:00+01:00"
                               << "2026-03-30T00:00:00+02:00";
    // The current period has no end, unlike the finished periods, which stop where the next one
    // begins.
    QTest::newRow("this month") << DateFilter::thisMonth() << wed << mon << "2026-04-01T00:00:00+02:00"
                                << "";
    QTest::newRow("last month") << DateFilter::lastMonth() << wed << mon << "2026-03-01T00:00:00+01:00"
                                << "2026-04-01T00:00:00+02:00";
    // February has no 31st, so stepping back from the day itself is not enough; the result must be
    // the whole of February, from the 1st to 1 March.
    QTest::newRow("last month from March 31")
        << DateFilter::lastMonth() << at(2026, 3, 31, berlin, QTime(12, 0)) << mon << "2026-02-01T00:00:00+01:00"
        << "2026-03-01T00:00:00+01:00";
    QTest::newRow("this year") << DateFilter::thisYear() << wed << mon << "2026-01-01T00:00:00+01:00"
                               << "";
    QTest::newRow("last year") << DateFilter::lastYear() << wed << mon << "2025-01-01T00:00:00+01:00"
                               << "2026-01-01T00:00:00+01:00";
    // The last minute of 2026 still counts as 2026, so last year is the whole of 2025.
    QTest::newRow("last year on new year's eve")
        << DateFilter::lastYear() << at(2026, 12, 31, berlin, QTime(23, 59)) << mon << "2025-01-01T00:00:00+01:00"
        << "2026-01-01T00:00:00+01:00";
    // Counts back from today's midnight and not from 15:30: 1 April less 7 days is 25 March at
    // 00:00. That covers today and the seven days before it.
    QTest::newRow("past 7 days") << DateFilter::lastDays(7) << wed << mon << "2026-03-25T00:00:00+01:00"
                                 << "";
    // Zero days back is today's midnight, the same interval as today.
    QTest::newRow("past 0 days") << DateFilter::lastDays(0) << wed << mon << "2026-04-01T00:00:00+02:00"
                                 << "";
    // Has an end but no start. 180 days before 1 April 2026 is 3 October 2025, when summer time
    // still applied, hence +02:00.
    QTest::newRow("older than 180 days") << DateFilter::olderThanDays(180) << wed << mon << ""
                                         << "2025-10-03T00:00:00+02:00";
    // A month chosen by number is closed at the end even when it is the current one, whereas "this
    // month" stays open.
    QTest::newRow("current month") << DateFilter::month(4) << wed << mon << "2026-04-01T00:00:00+02:00"
                                   << "2026-05-01T00:00:00+02:00";
    QTest::newRow("earlier month") << DateFilter::month(1) << wed << mon << "2026-01-01T00:00:00+01:00"
                                   << "2026-02-01T00:00:00+01:00";
    // May lies after April, so the most recent May is that of 2025.
    QTest::newRow("later month is last year's") << DateFilter::month(5) << wed << mon << "2025-05-01T00:00:00+02:00"
                                                << "2025-06-01T00:00:00+02:00";
    // 13 is later than the current month 4, so it counts within 2025, and the thirteenth month
    // from January 2025 is January 2026.
    QTest::newRow("month 13 rolls over") << DateFilter::month(13) << wed << mon << "2026-01-01T00:00:00+01:00"
                                         << "2026-02-01T00:00:00+01:00";
    // 0 is not later than month 4, so it counts within 2026, and the month before January 2026 is
    // December 2025.
    QTest::newRow("month 0 rolls back") << DateFilter::month(0) << wed << mon << "2025-12-01T00:00:00+01:00"
                                        << "2026-01-01T00:00:00+01:00";
}

void tst_SearchFilterEvaluation::range()
{
    QFETCH(DateFilter, date);
    QFETCH(QDateTime, now);
    QFETCH(int, firstDay);
    QFETCH(QString, start);
    QFETCH(QString, end);
    const auto r = date.range(now, calendar(berlin, Qt::DayOfWeek(firstDay)));
    // Both ends are turned into Berlin text before comparing, so a wrong offset shows up in the
    // failure message and an open end compares as an empty string.
    QCOMPARE(bound(r.start), start);
    QCOMPARE(bound(r.end), end);
}

void tst_SearchFilterEvaluation::rangeFollowsTheTimeZone()
{
    // 23:30 UTC is already tomorrow in Berlin, still today in New York.
    const QDateTime now(QDate(2026, 4, 1), QTime(23, 30), QTimeZone::utc());
    const QTimeZone newYork("America/New_York");
    // The instant is 01:30 on 2 April in Berlin and 19:30 on 1 April in New York, so the zone of
    // the calendar must pick the day, not the zone that now is expressed in.
    QCOMPARE(*DateFilter::today().range(now, calendar(berlin, Qt::Monday)).start, at(2026, 4, 2));
    QCOMPARE(*DateFilter::today().range(now, calendar(newYork, Qt::Monday)).start, at(2026, 4, 1, newYork));

    // Where midnight does not exist (Santiago skips 00:00 to 01:00), a day starts at its first moment.
    const QTimeZone santiago("America/Santiago");
    const auto r = DateFilter::today().range(at(2024, 9, 8, santiago, QTime(12, 0)), calendar(santiago, Qt::Monday));
    // Checked first, because the next line dereferences the start.
    QVERIFY(r.start && r.start->isValid());
    QCOMPARE(r.start->toTimeZone(santiago).time(), QTime(1, 0));

    // A calendar that cannot count gives no interval at all.
    const auto none = DateFilter::lastWeek().range(wednesday(), calendar(QTimeZone(), Qt::Monday));
    // A default-constructed QTimeZone is invalid, which is what keeps this calendar from counting.
    // Both ends must stay open; one bound alone would be half an answer.
    QVERIFY(!none.start && !none.end);
}

void tst_SearchFilterEvaluation::predicate_data()
{
    QTest::addColumn<SearchFilter>("filter");
    QTest::addColumn<QString>("expected");

    // The predicate of a filter that contributes no condition. It disappears as soon as one facet
    // does contribute, as the category row shows.
    const QString any = QStringLiteral("kMDItemContentTypeTree == \"public.data\"");
    // Applies the given edits to a fresh filter, so no row inherits a facet from another.
    auto with = [](auto set) {
        SearchFilter f;
        set(f);
        return f;
    };

    QTest::newRow("empty") << SearchFilter() << any;
    // Splitting blanks leaves no words, so the text adds no condition.
    QTest::newRow("blank text") << with([](SearchFilter& f) { f.text = "   "; }) << any;
    QTest::newRow("folder alone") << with([](SearchFilter& f) { f.folder = FolderScope::downloads; }) << any;
    // The label is wording for titles and does not take part in the search.
    QTest::newRow("kind label alone") << with([](SearchFilter& f) { f.kindLabel = "PDFs"; }) << any;
    QTest::newRow("category") << with([](SearchFilter& f) { f.category = FileCategory::images; })
                              << "kMDItemContentTypeTree == \"public.image\"";
    // Extensions become file name patterns that ignore case but not accents, [c], whereas words
    // and sources ignore both, [cd].
    QTest::newRow("one extension") << with([](SearchFilter& f) { f.extensions = {"pdf"}; })
                                   << "kMDItemFSName LIKE[c] \"*.pdf\"";
    // Alternatives are joined with OR and stand without brackets while they are the sole
    // condition.
    QTest::newRow("two extensions") << with([](SearchFilter& f) {
        f.extensions = {"jpg", "jpeg"};
    }) << "kMDItemFSName LIKE[c] \"*.jpg\" OR kMDItemFSName LIKE[c] \"*.jpeg\"";
    QTest::newRow("over") << with([](SearchFilter& f) { f.size = SizeFilter::over(1000); }) << "kMDItemFSSize > 1000";
    QTest::newRow("under") << with([](SearchFilter& f) { f.size = SizeFilter::under(1000); }) << "kMDItemFSSize < 1000";
    // Between includes both limits, in contrast to the strict comparisons of over and under above.
    QTest::newRow("between") << with([](SearchFilter& f) { f.size = SizeFilter::between(1000, 2000); })
                             << "kMDItemFSSize >= 1000 AND kMDItemFSSize <= 2000";
    QTest::newRow("today") << with([](SearchFilter& f) { f.date = DateFilter::today(); })
                           << "kMDItemFSContentChangeDate >= " + cast(at(2026, 4, 1));
    // The interval includes its start and excludes its end, so midnight of 1 April belongs to
    // today and not to yesterday.
    QTest::newRow("yesterday") << with([](SearchFilter& f) { f.date = DateFilter::yesterday(); })
                               << "kMDItemFSContentChangeDate >= " + cast(at(2026, 3, 31))
            + " AND kMDItemFSContentChangeDate < " + cast(at(2026, 4, 1));
    QTest::newRow("older than") << with([](SearchFilter& f) { f.date = DateFilter::olderThanDays(180); })
                                << "kMDItemFSContentChangeDate < " + cast(at(2025, 10, 3));
    // With no override in place, the key itself is the single pattern, wrapped in wildcards.
    QTest::newRow("source, default patterns")
        << with([](SearchFilter& f) { f.source = "slack"; }) << "kMDItemWhereFroms LIKE[cd] \"*slack*\"";
    // The facet is set here but holds an empty string; it must act as if unset, since its pattern
    // would otherwise be two bare wildcards.
    QTest::newRow("empty source adds nothing") << with([](SearchFilter& f) { f.source = ""; }) << any;
    // A word may be in the name or in the text content, so one word already makes an OR of two
    // comparisons.
    QTest::newRow("one word") << with([](SearchFilter& f) { f.text = "beach"; })
                              << "kMDItemFSName LIKE[cd] \"*beach*\" OR kMDItemTextContent LIKE[cd] \"*beach*\"";
    // Words are split at U+0020 only; wildcards pass through unescaped.
    QTest::newRow("two spaces, two words")
        << with([](SearchFilter& f) { f.text = "beach  tr*p"; })
        << "(kMDItemFSName LIKE[cd] \"*beach*\" OR kMDItemTextContent LIKE[cd] \"*beach*\") AND "
           "(kMDItemFSName LIKE[cd] \"*tr*p*\" OR kMDItemTextContent LIKE[cd] \"*tr*p*\")";
    // The tab stays inside the pattern, so this is one word with one pair of comparisons and no
    // AND.
    QTest::newRow("tab is no separator") << with([](SearchFilter& f) {
        f.text = "a\tb";
    }) << "kMDItemFSName LIKE[cd] \"*a\tb*\" OR kMDItemTextContent LIKE[cd] \"*a\tb*\"";
    // The facets are set in another order than they are printed: category, extensions, date, size,
    // source, words. The folder is set as well and leaves no trace. Groups with several parts get
    // brackets inside the AND, while the date with its single bound does not.
    QTest::newRow("all facets, in order") << with([](SearchFilter& f) {
        f.text = "trip";
        f.category = FileCategory::images;
        f.extensions = {"jpg", "jpeg"};
        f.date = DateFilter::today();
        f.size = SizeFilter::between(1, 2);
        f.source = "slack";
        f.folder = FolderScope::desktop;
    })
                                          << "kMDItemContentTypeTree == \"public.image\" AND (kMDItemFSName LIKE[c] "
                                             "\"*.jpg\" OR kMDItemFSName LIKE[c] \"*.jpeg\") AND "
                                             "kMDItemFSContentChangeDate >= "
            + cast(at(2026, 4, 1))
            + " AND (kMDItemFSSize >= 1 AND kMDItemFSSize <= 2) AND kMDItemWhereFroms LIKE[cd] \"*slack*\" AND "
              "(kMDItemFSName LIKE[cd] \"*trip*\" OR kMDItemTextContent LIKE[cd] \"*trip*\")";
}

void tst_SearchFilterEvaluation::predicate()
{
    QFETCH(SearchFilter, filter);
    QFETCH(QString, expected);
    // Compares the printed form, so the order of conditions and the brackets are part of what the
    // table fixes.
    QCOMPARE(filter.spotlightPredicate(wednesday(), calendar(berlin, Qt::Monday)).format(), expected);
}

void tst_SearchFilterEvaluation::sourceHook()
{
    SearchFilter f;
    f.source = "gmail";
    // A second condition that the 10-byte mail passes. It gives the predicate an outer AND, so the
    // source group sits inside it as a part that can be examined.
    f.size = SizeFilter::over(0);
    FileItem mail = item("/files/invoice.pdf", 10);
    mail.whereFroms = {"https://mail.google.com/mail/u/0/?attid=1", "https://example.org/"};
    const auto cal = calendar(berlin, Qt::Monday);

    // Several patterns: an OR, and any one found in any origin passes.
    using Patterns = StaticHook<SearchFilter::SourcePatterns>::Override;
    // Held by pointer so that the override can be ended in the middle of the test and replaced by
    // another.
    auto hooks = std::make_unique<Patterns>(SearchFilter::sourcePatterns, [](const QString& key) {
        return QStringList{key, "mail.google.com"};
    });
    QCOMPARE(f.spotlightPredicate(wednesday(), cal).format(),
             QStringLiteral("kMDItemFSSize > 0 AND (kMDItemWhereFroms LIKE[cd] \"*gmail*\" OR kMDItemWhereFroms "
                            "LIKE[cd] \"*mail.google.com*\")"));
    // The key "gmail" occurs in neither origin; the second pattern is found in the first origin,
    // and that one hit is enough.
    QVERIFY(f.matches(mail, false, wednesday(), cal));

    // No patterns: the predicate matches nothing and no record passes.
    hooks.reset();
    // The earlier override is destroyed before this line. Assigning directly would construct the
    // new one first and destroy the old one afterwards, so both would exist at once.
    hooks = std::make_unique<Patterns>(SearchFilter::sourcePatterns, [](const QString&) { return QStringList{}; });
    const MetadataPredicate p = f.spotlightPredicate(wednesday(), cal);
    // The size comes first and the source second. The source must remain as an OR without parts,
    // which is false for every file; leaving it out would instead let all sources through.
    QCOMPARE(p.subpredicates().size(), 2);
    QCOMPARE(p.subpredicates().at(1).kind(), MetadataPredicate::Kind::orCompound);
    QVERIFY(p.subpredicates().at(1).subpredicates().isEmpty());
    QVERIFY(!f.matches(mail, false, wednesday(), cal));
    // Ignoring the text does not switch off the source.
    QVERIFY(!f.matches(mail, true, wednesday(), cal));
}

void tst_SearchFilterEvaluation::matches_data()
{
    QTest::addColumn<SearchFilter>("filter");
    QTest::addColumn<FileItem>("file");
    QTest::addColumn<bool>("ignoringText");
    QTest::addColumn<bool>("expected");

    auto with = [](auto set) {
        SearchFilter f;
        set(f);
        return f;
    };
    // Has upper-case letters, a space and an upper-case extension, and no dates or origins.
    const FileItem photo = item("/files/Beach Trip.JPG", 1500);
    // Words in reverse order and separated by two spaces, so matching must neither compare the
    // text as a whole nor demand an empty word.
    const SearchFilter text = with([](SearchFilter& f) { f.text = "trip  beach"; });
    const SearchFilter over = with([](SearchFilter& f) { f.size = SizeFilter::over(1000); });
    const SearchFilter under = with([](SearchFilter& f) { f.size = SizeFilter::under(1000); });
    const SearchFilter between = with([](SearchFilter& f) { f.size = SizeFilter::between(1000, 2000); });
    const SearchFilter yesterday = with([](SearchFilter& f) { f.date = DateFilter::yesterday(); });
    const SearchFilter slack = with([](SearchFilter& f) { f.source = "slack"; });

    QTest::newRow("empty filter") << SearchFilter() << photo << false << true;
    QTest::newRow("category") << with([](SearchFilter& f) { f.category = FileCategory::images; }) << photo << false
                              << true;
    QTest::newRow("other category") << with([](SearchFilter& f) { f.category = FileCategory::documents; }) << photo
                                    << false << false;
    // The second of two extensions fits the file's "JPG", so any one is enough and case is
    // ignored.
    QTest::newRow("extension, any case") << with([](SearchFilter& f) {
        f.extensions = {"png", "jpg"};
    }) << photo << false << true;
    // "jp" is just the beginning of the file's extension and must not match.
    QTest::newRow("extension must be whole")
        << with([](SearchFilter& f) { f.extensions = {"jp"}; }) << photo << false << false;
    // The size rows step one byte around each limit and mirror the predicate: over and under
    // exclude the limit, between includes both.
    QTest::newRow("over excludes N") << over << item("/f/a", 1000) << false << false;
    QTest::newRow("over N+1") << over << item("/f/a", 1001) << false << true;
    QTest::newRow("under excludes N") << under << item("/f/a", 1000) << false << false;
    QTest::newRow("under N-1") << under << item("/f/a", 999) << false << true;
    QTest::newRow("between low") << between << item("/f/a", 1000) << false << true;
    QTest::newRow("between high") << between << item("/f/a", 2000) << false << true;
    QTest::newRow("between above") << between << item("/f/a", 2001) << false << false;
    QTest::newRow("yesterday 00:00") << yesterday << modifiedAt(at(2026, 3, 31)) << false << true;
    // One millisecond before the start falls outside, and the next row shows that the end itself
    // does too.
    QTest::newRow("yesterday, a moment before")
        << yesterday << modifiedAt(at(2026, 3, 31).addMSecs(-1)) << false << false;
    QTest::newRow("today 00:00 is not yesterday") << yesterday << modifiedAt(at(2026, 4, 1)) << false << false;
    // Bounds are compared as instants: 22:00 UTC on 30 March is midnight of 31 March in Berlin.
    QTest::newRow("same instant, other zone") << yesterday << modifiedAt(at(2026, 3, 31).toUTC()) << false << true;
    // A record without a modification time is judged by the date it was added, here 09:00 on 31
    // March.
    QTest::newRow("no modified: effective date") << yesterday << [] {
        FileItem i = item("/f/a");
        i.dateAdded = at(2026, 3, 31, berlin, QTime(9, 0));
        return i;
    }() << false << true;
    // With no date to judge by, a date condition fails instead of being skipped.
    QTest::newRow("no date at all") << yesterday << item("/f/a") << false << false;
    // The hit is in the second origin and in capitals, so all origins are searched and case is
    // ignored.
    QTest::newRow("source, any case") << slack << [] {
        FileItem i = item("/f/a");
        i.whereFroms = {"https://example.org/", "https://files.SLACK.com/x.pdf"};
        return i;
    }() << false << true;
    QTest::newRow("source, no origins") << slack << item("/f/a") << false << false;
    QTest::newRow("empty source is no condition")
        << with([](SearchFilter& f) { f.source = ""; }) << item("/f/a") << false << true;
    QTest::newRow("words in any order and case") << text << photo << false << true;
    // "beach" is present but "trip" is not; words are joined by AND.
    QTest::newRow("every word needed") << text << item("/files/beach.jpg") << false << false;
    // "files" occurs in the folder part of the path but not in the name.
    QTest::newRow("name only, not folders")
        << with([](SearchFilter& f) { f.text = "files"; }) << photo << false << false;
    // Stricter than the predicate, whose [cd] comparisons ignore accents: here "cafe" does not
    // match "Café".
    QTest::newRow("diacritics count") << with([](SearchFilter& f) { f.text = "cafe"; }) << item("/f/Café.txt") << false
                                      << false;
    // Neither word is in the name, so the file passes solely because the text is skipped.
    QTest::newRow("ignoring text") << text << item("/files/other.jpg") << true << true;
    // The name has the word, but the record has no origins, so the source condition still rejects
    // it.
    QTest::newRow("ignoring text, other facet fails") << with([](SearchFilter& f) {
        f.text = "beach";
        f.source = "slack";
    }) << item("/files/beach.jpg") << true << false;
}

void tst_SearchFilterEvaluation::matches()
{
    QFETCH(SearchFilter, filter);
    QFETCH(FileItem, file);
    QFETCH(bool, ignoringText);
    QFETCH(bool, expected);
    QCOMPARE(filter.matches(file, ignoringText, wednesday(), calendar(berlin, Qt::Monday)), expected);
}

void tst_SearchFilterEvaluation::folder()
{
    // The test's private home has no user-dirs file, so the standard folders are the defaults.
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // The expected path is asked of QStandardPaths at run time, so the test holds whatever the
    // home directory is.
    QCOMPARE(FolderScope(FolderScope::downloads).path(), downloads);
    QCOMPARE(FolderScope(FolderScope::downloads).url(), QUrl::fromLocalFile(downloads));
    QCOMPARE(FolderScope(FolderScope::movies).path(), QStandardPaths::writableLocation(QStandardPaths::MoviesLocation));

    SearchFilter f;
    f.folder = FolderScope::downloads;
    const auto cal = calendar(berlin, Qt::Monday);
    // The folder itself is not inside its own scope; files directly in it or deeper down are, as
    // the next two checks show.
    QVERIFY(!f.matches(item(downloads), false, wednesday(), cal));
    QVERIFY(f.matches(item(downloads + "/a.pdf"), false, wednesday(), cal));
    QVERIFY(f.matches(item(downloads + "/x/y/a.pdf"), false, wednesday(), cal));
    // "2/a.pdf" extends the folder's own name, so a plain prefix test would accept it. The match
    // has to end at a path separator.
    QVERIFY(!f.matches(item(downloads + "2/a.pdf"), false, wednesday(), cal));
    // The folder is no condition of the predicate: it is the query's scope.
    QVERIFY(!f.matches(item("/elsewhere/a.pdf"), true, wednesday(), cal));
}

void tst_SearchFilterEvaluation::extremeDayCounts()
{
    // At these limits plain arithmetic fails: subtracting max days leaves the range of dates, and
    // negating min overflows, because 2^63 does not fit into a qint64.
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    const auto cal = calendar(berlin, Qt::Monday);
    // Midnight of 1 January in the year 1, far older than any realistic file, to show how far back
    // the largest count reaches.
    const FileItem ancient = modifiedAt(at(1, 1, 1));
    const FileItem recent = modifiedAt(at(2026, 4, 1));

    SearchFilter everything;
    everything.date = DateFilter::lastDays(max);
    QVERIFY(everything.matches(ancient, false, wednesday(), cal));
    QVERIFY(everything.matches(recent, false, wednesday(), cal));
    // The start must still be present. An open start would also let both files pass, so the two
    // checks above cannot tell the difference.
    QVERIFY(everything.date->range(wednesday(), cal).start);

    SearchFilter nothing;
    // The cut-off lies so far back that even the file from the year 1 is not older than it. The
    // end must stay set, since an interval open on both sides would not limit anything.
    nothing.date = DateFilter::olderThanDays(max);
    QVERIFY(!nothing.matches(ancient, false, wednesday(), cal));
    QVERIFY(nothing.date->range(wednesday(), cal).end);

    // The most negative count reaches into the future and does not crash.
    SearchFilter future;
    // A negative count moves the start past the present, so a file from today is too old to fall
    // within it.
    future.date = DateFilter::lastDays(min);
    QVERIFY(!future.matches(recent, false, wednesday(), cal));
    // The same cut-off now acts as the end, and everything before that far future passes.
    future.date = DateFilter::olderThanDays(min);
    QVERIFY(future.matches(recent, false, wednesday(), cal));
    // Printing the predicate has to cope with the extreme instant as well, not just the direct
    // match.
    QVERIFY(!future.spotlightPredicate(wednesday(), cal).format().isEmpty());

    // A month far outside 1...12 gives no interval rather than a wrong one.
    const auto r = DateFilter::month(max).range(wednesday(), cal);
    // Unlike 0 and 13 in the table, which roll into a neighbouring year, this count is too large
    // to turn into a date.
    QVERIFY(!r.start && !r.end);
}

// The folder test uses QStandardPaths, which needs no GUI, so the guiless main is sufficient here.
QTEST_GUILESS_MAIN(tst_SearchFilterEvaluation)
#include "tst_searchfilterevaluation.moc"
