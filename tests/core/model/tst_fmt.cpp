/*
 * Compares the texts that Fmt makes for sizes, counts, dates, months and paths with literal
 * strings. main pins the region and time zone before Qt reads them, then hands the test object to
 * Qt Test, which runs the private slots. A slot ending in _data fills a table, and the slot of the
 * same name runs once per row, fetching the values by column name. Expectations for calls without
 * a locale rest on that pinned environment: English words with German separators, and times in
 * UTC.
 */
#include "core/model/Fmt.h"

#include "core/model/FileItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

// The process runs with a German region (LC_ALL=de_DE.UTF-8) and UTC as its
// time zone, set in main() before anything reads them, so the texts do not
// depend on the machine running the tests.
class tst_Fmt : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its table purely by the _data suffix, so renaming one of the two
    // means renaming the other.
    void localeIsEnglishWithTheUsersRegion_data();
    void localeIsEnglishWithTheUsersRegion();
    void systemRegionDecides();
    void bytes_data();
    void bytes();
    void itemSize_data();
    void itemSize();
    void countAndSize_data();
    void countAndSize();
    void number();
    void missingDatesArePlaceholders();
    void date_data();
    void date();
    void relativeDate_data();
    void relativeDate();
    void relativeDateFarAway();
    void monthName_data();
    void monthName();
    void homeAbbreviated_data();
    void homeAbbreviated();
};

void tst_Fmt::localeIsEnglishWithTheUsersRegion_data()
{
    QTest::addColumn<QLocale>("system");
    QTest::addColumn<QLocale::Territory>("territory");

    QTest::newRow("Britain") << QLocale("en_GB") << QLocale::UnitedKingdom;
    // The language is replaced and only the territory survives: de_DE must come back as English
    // with Germany, fr_CA as English with Canada.
    QTest::newRow("Germany, German") << QLocale("de_DE") << QLocale::Germany;
    QTest::newRow("Canada, French") << QLocale("fr_CA") << QLocale::Canada;
    QTest::newRow("Switzerland, German") << QLocale("de_CH") << QLocale::Switzerland;
    QTest::newRow("United States") << QLocale("en_US") << QLocale::UnitedStates;
}

void tst_Fmt::localeIsEnglishWithTheUsersRegion()
{
    QFETCH(QLocale, system);
    QFETCH(QLocale::Territory, territory);
    const QLocale l = Fmt::localeFor(system);
    QCOMPARE(l.language(), QLocale::English);
    QCOMPARE(l.territory(), territory);
}

void tst_Fmt::systemRegionDecides()
{
    // Checks the environment set in main first. If the system territory isn't Germany, the German
    // separators expected elsewhere here can't be relied on either.
    QCOMPARE(QLocale::system().territory(), QLocale::Germany);
    QCOMPARE(Fmt::locale().name(), QString("en_DE"));
    QCOMPARE(Fmt::localeFor(QLocale("en_GB")).name(), QString("en_GB"));
    // No region at all: plain English.
    const QLocale none = Fmt::localeFor(QLocale::c());
    QCOMPARE(none.language(), QLocale::English);
    QCOMPARE(none.bcp47Name(), QString("en"));
}

void tst_Fmt::bytes_data()
{
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("bound");
    QTest::addColumn<QString>("sizeDe");
    QTest::addColumn<QString>("boundDe");

    // A size keeps its fraction digit ("5.0 GB" beside "64.2 kB"); a bound
    // drops a ".0" ("Under 1 MB"). Below 1000 both are whole bytes.
    auto row = [](const char* name, qint64 count, const char* size, const char* bound, const char* sizeDe,
                  const char* boundDe) {
        // The qint64 parameter widens the plain integer literals of the rows to the column's type.
        // Streaming an int straight into a qint64 column would be a type mismatch, which Qt Test
        // rejects at run time.
        QTest::newRow(name) << count << QString(size) << QString(bound) << QString(sizeDe) << QString(boundDe);
    };
    const qint64 max = std::numeric_limits<qint64>::max();
    const qint64 min = std::numeric_limits<qint64>::min();
    // clang-format off
    //  name                        count                 size          bound         size (de)    bound (de)
    row("zero",                     0,                    "0 bytes",    "0 bytes",    "0 bytes",   "0 bytes");
    // Only a count of exactly 1 or -1 takes the singular "byte"; 0 and 2 take the plural. The
    // German columns keep the English words, as the region changes only the separators.
    row("one",                      1,                    "1 byte",     "1 byte",     "1 byte",    "1 byte");
    row("two",                      2,                    "2 bytes",    "2 bytes",    "2 bytes",   "2 bytes");
    row("999",                      999,                  "999 bytes",  "999 bytes",  "999 bytes", "999 bytes");
    row("1000 is 1 kB",             1000,                 "1.0 kB",     "1 kB",       "1,0 kB",    "1 kB");
    // Units step by 1000, not 1024. 1049 is 1.049 kB and goes down to 1.0, while 1050 is 1.05 kB
    // and goes up to 1.1.
    row("1049 rounds down",         1049,                 "1.0 kB",     "1 kB",       "1,0 kB",    "1 kB");
    row("1050 rounds up",           1050,                 "1.1 kB",     "1.1 kB",     "1,1 kB",    "1,1 kB");
    row("3 kB",                     3000,                 "3.0 kB",     "3 kB",       "3,0 kB",    "3 kB");
    row("12345",                    12345,                "12.3 kB",    "12.3 kB",    "12,3 kB",   "12,3 kB");
    row("32 kB",                    32000,                "32.0 kB",    "32 kB",      "32,0 kB",   "32 kB");
    row("64.2 kB",                  64200,                "64.2 kB",    "64.2 kB",    "64,2 kB",   "64,2 kB");
    // The unit depends on the rounded value. 999949 is 999.949 kB and shows as 999.9 kB, but
    // 999950 would round to 1000.0 kB, so it moves on to 1.0 MB.
    row("999949",                   999949,               "999.9 kB",   "999.9 kB",   "999,9 kB",  "999,9 kB");
    row("999950 rounds up a unit",  999950,               "1.0 MB",     "1 MB",       "1,0 MB",    "1 MB");
    row("1 MB",                     1000000,              "1.0 MB",     "1 MB",       "1,0 MB",    "1 MB");
    row("1.5 MB",                   1500000,              "1.5 MB",     "1.5 MB",     "1,5 MB",    "1,5 MB");
    row("10 MB",                    10000000,             "10.0 MB",    "10 MB",      "10,0 MB",   "10 MB");
    // The same carry one unit higher: 999.999999 MB rounds to 1000.0, which must read as 1.0 GB.
    row("almost 1 GB",              999999999,            "1.0 GB",     "1 GB",       "1,0 GB",    "1 GB");
    row("1.23 GB",                  1234567890,           "1.2 GB",     "1.2 GB",     "1,2 GB",    "1,2 GB");
    row("5 GB",                     5000000000,           "5.0 GB",     "5 GB",       "5,0 GB",    "5 GB");
    row("1 TB",                     1000000000000,        "1.0 TB",     "1 TB",       "1,0 TB",    "1 TB");
    row("1 PB",                     1000000000000000,     "1.0 PB",     "1 PB",       "1,0 PB",    "1 PB");
    row("9 EB",                     9000000000000000000,  "9.0 EB",     "9 EB",       "9,0 EB",    "9 EB");
    row("largest",                  max,                  "9.2 EB",     "9.2 EB",     "9,2 EB",    "9,2 EB");
    // Negative counts mirror the positive ones: the unit is picked by magnitude and the sign stays
    // in front.
    row("minus one",                -1,                   "-1 byte",    "-1 byte",    "-1 byte",   "-1 byte");
    row("minus 1 MB",               -1000000,             "-1.0 MB",    "-1 MB",      "-1,0 MB",   "-1 MB");
    row("minus 1.5 MB",             -1500000,             "-1.5 MB",    "-1.5 MB",    "-1,5 MB",   "-1,5 MB");
    // The smallest qint64 has no positive counterpart, so negating it in that type to get a
    // magnitude would overflow. The row pins the right text for that edge.
    row("smallest",                 min,                  "-9.2 EB",    "-9.2 EB",    "-9,2 EB",   "-9,2 EB");
    // clang-format on
}

void tst_Fmt::bytes()
{
    QFETCH(qint64, count);
    QFETCH(QString, size);
    QFETCH(QString, bound);
    QFETCH(QString, sizeDe);
    QFETCH(QString, boundDe);
    // Both locales are passed explicitly, so these four comparisons don't depend on the process
    // region. The German one goes through localeFor, since a plain de_DE locale would carry German
    // as its language.
    const QLocale us("en_US");
    const QLocale de = Fmt::localeFor(QLocale("de_DE"));
    QCOMPARE(Fmt::bytes(count, us), size);
    QCOMPARE(Fmt::byteBound(count, us), bound);
    QCOMPARE(Fmt::bytes(count, de), sizeDe);
    QCOMPARE(Fmt::byteBound(count, de), boundDe);
    // The one-argument forms follow the user's region (Germany here).
    QCOMPARE(Fmt::bytes(count), sizeDe);
    QCOMPARE(Fmt::byteBound(count), boundDe);
}

void tst_Fmt::countAndSize_data()
{
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("singular");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("expected");
    // None reads in words, never as a size of nothing.
    QTest::newRow("no files") << qint64(0) << "file" << qint64(0) << "No files";
    QTest::newRow("no items") << qint64(0) << "item" << qint64(0) << "No items";
    // Zero bytes are spelled out as long as there is something to count; only a count of zero
    // drops the size part.
    QTest::newRow("one empty file") << qint64(1) << "file" << qint64(0) << "1 file \u00b7 0 bytes";
    QTest::newRow("one item") << qint64(1) << "item" << qint64(1500000) << "1 item \u00b7 1,5 MB";
    // Both halves follow the German region: a dot groups the thousands in 2.048, and a comma marks
    // the fraction in 1,1 GB.
    QTest::newRow("many") << qint64(2048) << "item" << qint64(1100000000) << "2.048 items \u00b7 1,1 GB";
}

void tst_Fmt::countAndSize()
{
    QFETCH(qint64, count);
    QFETCH(QString, singular);
    QFETCH(qint64, bytes);
    QFETCH(QString, expected);
    QCOMPARE(Fmt::countAndSize(count, singular, bytes), expected);
}

void tst_Fmt::number()
{
    QCOMPARE(Fmt::number(0), QString("0"));
    QCOMPARE(Fmt::number(-5), QString("-5"));
    QCOMPARE(Fmt::number(1234567), QString("1.234.567"));
    // Grouping has to hold over all 19 digits and keep the sign, at the one value whose absolute
    // value doesn't fit in a qint64.
    QCOMPARE(Fmt::number(std::numeric_limits<qint64>::min()), QString("-9.223.372.036.854.775.808"));
}

void tst_Fmt::missingDatesArePlaceholders()
{
    QCOMPARE(Fmt::placeholder, QString(QChar(0x2014)));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Four ways of having no date: an empty optional, the distant past, that same instant written
    // at an offset of two hours, and an invalid QDateTime. The third shows that the instant
    // counts, not the clock fields or the time spec.
    for (const std::optional<QDateTime>& d :
         {std::optional<QDateTime>(), std::optional<QDateTime>(FileItem::distantPast()),
          std::optional<QDateTime>(FileItem::distantPast().toOffsetFromUtc(7200)),
          std::optional<QDateTime>(QDateTime())}) {
        QCOMPARE(Fmt::date(d), Fmt::placeholder);
        QCOMPARE(Fmt::relativeDate(d), Fmt::placeholder);
        QCOMPARE(Fmt::relativeDate(d, now), Fmt::placeholder);
    }
    // A second after the distant past is a real date.
    QVERIFY(Fmt::date(FileItem::distantPast().addSecs(1)) != Fmt::placeholder);
}

void tst_Fmt::date_data()
{
    QTest::addColumn<QDateTime>("when");
    // Fragments that must occur somewhere in the text; their order and the punctuation between
    // them are not checked.
    QTest::addColumn<QStringList>("parts");

    auto utc = [](int y, int mo, int d, int h, int mi) { return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC); };
    QTest::newRow("recent") << utc(2026, 12, 14, 9, 5) << QStringList{"14", "Dec", "2026", "09:05"};
    QTest::newRow("afternoon") << utc(2024, 3, 1, 17, 45) << QStringList{"1", "Mar", "2024", "17:45"};
    // Converting to an offset of minus five hours keeps the instant but turns its clock reading
    // into 12:45. The text must still say 17:45, because local time is UTC in this process.
    QTest::newRow("other zone shown in local time")
        << utc(2024, 3, 1, 17, 45).toOffsetFromUtc(-5 * 3600) << QStringList{"Mar", "2024", "17:45"};
    QTest::newRow("before 1970") << utc(1950, 6, 15, 12, 0) << QStringList{"15", "Jun", "1950", "12:00"};
    QTest::newRow("year 1900") << utc(1900, 1, 1, 0, 0) << QStringList{"Jan", "1900", "00:00"};
    // 2400 is divisible by 400 and so a leap year, which makes 29 February a valid date.
    QTest::newRow("far future") << utc(2400, 2, 29, 23, 59) << QStringList{"29", "Feb", "2400", "23:59"};
    QTest::newRow("year 30000") << utc(30000, 7, 4, 8, 0) << QStringList{"Jul", "30000", "08:00"};
}

void tst_Fmt::date()
{
    QFETCH(QDateTime, when);
    QFETCH(QStringList, parts);
    const QString text = Fmt::date(when);
    for (const QString& p : parts)
        QVERIFY2(text.contains(p), qPrintable(text + " lacks " + p));
    // English words even though the user's language is German.
    for (const char* german : {"Dez", "Mär", "Juni", "Uhr"})
        QVERIFY2(!text.contains(QString::fromUtf8(german)), qPrintable(text));
}

void tst_Fmt::relativeDate_data()
{
    // Negative offsets lie in the past and read "ago"; positive ones lie in the future and read
    // "in".
    QTest::addColumn<qint64>("offsetSecs"); // date minus now
    QTest::addColumn<QString>("expected");

    QTest::newRow("30 seconds ago") << qint64(-30) << "30 sec. ago";
    QTest::newRow("5 minutes ago") << qint64(-300) << "5 min. ago";
    QTest::newRow("in 2 hours") << qint64(7200) << "in 2 hr.";
    QTest::newRow("1 day ago") << qint64(-86400) << "1 day ago";
    QTest::newRow("3 days ago") << qint64(-3 * 86400) << "3 days ago";
    // 259210 seconds are three days and ten seconds; the rest is dropped.
    QTest::newRow("in 3 days") << qint64(3 * 86400 + 10) << "in 3 days";
    // Fifteen days are two weeks and a day, shown as two weeks. Likewise, the 400 days below count
    // as one year, with 35 days left over.
    QTest::newRow("2 weeks ago") << qint64(-15 * 86400) << "2 wk. ago";
    QTest::newRow("1 year ago") << qint64(-400 * 86400) << "1 yr. ago";
}

void tst_Fmt::relativeDate()
{
    QFETCH(qint64, offsetSecs);
    QFETCH(QString, expected);
    // A fixed reference time keeps the result independent of the real clock; the row's offset is
    // added to it to get the date under test.
    const QDateTime now(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);
    QCOMPARE(Fmt::relativeDate(now.addSecs(offsetSecs), now), expected);
}

void tst_Fmt::relativeDateFarAway()
{
    const QDateTime now(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);
    // Far away in either direction.
    const QString past = Fmt::relativeDate(QDateTime(QDate(1950, 6, 1), QTime(12, 0), Qt::UTC), now);
    // The two dates are exactly 76 calendar years apart, same day and same hour.
    QCOMPARE(past, QString("76 yr. ago"));
    // For a date nearly 298,000 years ahead only the direction and the unit are checked, not the
    // number.
    const QString future = Fmt::relativeDate(QDateTime(QDate(300000, 1, 1), QTime(0, 0), Qt::UTC), now);
    QVERIFY2(future.startsWith("in ") && future.endsWith(" yr."), qPrintable(future));
    // Against the real clock, a later date points forward.
    QVERIFY(Fmt::relativeDate(QDateTime::currentDateTimeUtc().addDays(2)).startsWith("in "));
    // The clock is read again inside relativeDate, slightly later than here. Two days of distance
    // keep that gap from changing the direction.
    QVERIFY(Fmt::relativeDate(QDateTime::currentDateTimeUtc().addDays(-2)).endsWith(" ago"));
}

void tst_Fmt::monthName_data()
{
    QTest::addColumn<int>("month");
    QTest::addColumn<QString>("name");

    QTest::newRow("1") << 1 << "January";
    QTest::newRow("3") << 3 << "March";
    QTest::newRow("12") << 12 << "December";
    // Months count from 1, and values outside 1 to 12 are clamped to the nearer end, not wrapped:
    // 0 gives January and 13 gives December.
    QTest::newRow("0") << 0 << "January";
    QTest::newRow("negative") << -7 << "January";
    // At the int extremes, shifting the month before clamping it could overflow, for example by
    // subtracting 1 from the smallest int.
    QTest::newRow("smallest int") << std::numeric_limits<int>::min() << "January";
    QTest::newRow("13") << 13 << "December";
    QTest::newRow("largest int") << std::numeric_limits<int>::max() << "December";
}

void tst_Fmt::monthName()
{
    QFETCH(int, month);
    QFETCH(QString, name);
    QCOMPARE(Fmt::monthName(month), name);
}

void tst_Fmt::itemSize_data()
{
    // Each row's entry is made on disk, so the record is the one the library has.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<QString>("expected");

    QTest::newRow("folder") << "Photos" << true << 0 << "";
    // Expects the same text as the folder without a dot, so the entry's kind has to come from the
    // disk and not from a suffix in its name.
    QTest::newRow("folder with a dot in its name") << "archive.zip" << true << 0 << "";
    QTest::newRow("empty file") << "empty.txt" << false << 0 << "0 bytes";
    // 2048 bytes are 2.048 kB in steps of 1000, rounded to 2,0 with the German comma.
    QTest::newRow("file") << "a.txt" << false << 2048 << "2,0 kB";
    QTest::newRow("launcher") << "app.desktop" << false << 10 << "10 bytes";
}

void tst_Fmt::itemSize()
{
    QFETCH(QString, name);
    QFETCH(bool, folder);
    QFETCH(int, bytes);
    QFETCH(QString, expected);
    // Deletes the directory and its contents when it goes out of scope, so it has to outlive the
    // reading of the item below.
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (folder) {
        QVERIFY(QDir(dir.path()).mkdir(name));
    } else {
        // The file object lives only in this block. Leaving it closes the file and flushes the
        // buffered bytes, so fromDisk afterwards sees the full size.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(bytes, 'x'));
    }
    const std::optional<FileItem> item = FileItem::fromDisk(path);
    // QVERIFY returns from the slot on failure, so an empty optional is never dereferenced below.
    QVERIFY(item);
    QCOMPARE(item->isFolder(), folder);
    QCOMPARE(Fmt::itemSize(*item), expected);
}

void tst_Fmt::homeAbbreviated_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("expected");

    QTest::newRow("home itself") << "/home/al"
                                 << "/home/al"
                                 << "~";
    QTest::newRow("directly inside") << "/home/al/Documents"
                                     << "/home/al"
                                     << "~/Documents";
    QTest::newRow("deeper") << "/home/al/a/b c"
                            << "/home/al"
                            << "~/a/b c";
    // A match must end at a path separator: /home/al is a textual prefix of /home/alice, but not
    // its parent folder.
    QTest::newRow("same letters, other folder") << "/home/alice/x"
                                                << "/home/al"
                                                << "/home/alice/x";
    QTest::newRow("only at the start") << "/srv/home/al/x"
                                       << "/home/al"
                                       << "/srv/home/al/x";
    // Only the leading occurrence is replaced; the second one belongs to the rest of the path and
    // stays.
    QTest::newRow("once") << "/home/al/home/al"
                          << "/home/al"
                          << "~/home/al";
    QTest::newRow("another volume") << "/media/usb/Photos"
                                    << "/home/al"
                                    << "/media/usb/Photos";
    QTest::newRow("home given with a slash") << "/home/al/x"
                                             << "/home/al/"
                                             << "~/x";
    // With the root as home, every absolute path would lie inside it, so nothing is abbreviated.
    QTest::newRow("root as home") << "/etc"
                                  << "/"
                                  << "/etc";
    QTest::newRow("no home") << "/etc"
                             << ""
                             << "/etc";
}

void tst_Fmt::homeAbbreviated()
{
    QFETCH(QString, path);
    QFETCH(QString, home);
    QFETCH(QString, expected);
    QCOMPARE(Fmt::homeAbbreviated(path, home), expected);
}

// Stands in for QTEST_MAIN, which leaves no room to set the environment before the application
// object is created.
int main(int argc, char** argv)
{
    // Before QLocale or the time zone is first read.
    qputenv("LC_ALL", "de_DE.UTF-8");
    // LC_ALL already outranks LANG; setting both keeps the two consistent for code that looks at
    // LANG.
    qputenv("LANG", "de_DE.UTF-8");
    qputenv("TZ", "UTC");
    QCoreApplication app(argc, argv);
    tst_Fmt tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_fmt.moc"
