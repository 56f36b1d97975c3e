/*
 * Checks the record kept for one file: how it is read from disk, built from a bare path or from
 * given file facts, and how records are dated, compared and hashed. Most tests create real files
 * in a temporary folder, which is removed when its object goes out of scope, and read them back
 * through fromDisk. Birth and change times cannot be set on a real file, so those tests fill in a
 * statx answer or a kept record by hand and go through fromFacts. Throughout, a time that was not
 * reported must end up as no date, so that effectiveDate moves on to the next one.
 */
#include "core/model/FileItem.h"
#include "core/model/Fmt.h"
#include "platform/files/FileFacts.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes the set as text in the order of values(), so the tables can hold plain strings such as
// {images,screenshots} and a mismatch is readable.
QString describe(const FileCategorySet& s)
{
    QStringList out;
    for (FileCategory c : s.values())
        out << c.rawValue();
    return '{' + out.join(',') + '}';
}

// Sets the access and the modification time to the same instant and returns false if the system
// refuses. The nanoseconds count forward from the whole second even before 1970: -1 second with
// 500000000 ns is half a second before the epoch, not one and a half. Links are followed, because
// the flags are 0.
bool setTimesNs(const QString& path, qint64 secs, long nsec)
{
    struct timespec ts[2];
    ts[0].tv_sec = secs;
    ts[0].tv_nsec = nsec;
    ts[1] = ts[0];
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), ts, 0) == 0;
}

// Builds expected dates in UTC, so the results do not depend on the time zone of the machine.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// Sets path, size, modification date and name, the fields that the equality tests vary. The name
// is passed apart from the path, so that the two can differ.
FileItem record(const QString& path, qint64 size, std::optional<QDateTime> modified, const QString& name)
{
    FileItem f;
    f.path = path;
    f.size = size;
    f.modified = modified;
    f.name = name;
    return f;
}

} // namespace

// Slots with _data fill the rows for their namesake. A failing check leaves only the current
// function, so the local temporary folders are still cleaned up.
class tst_FileItem : public QObject {
    Q_OBJECT

private slots:
    void fromDiskReadsTheFile();
    void fromDiskStandardizesThePath_data();
    void fromDiskStandardizesThePath();
    void vanishedOrImpossiblePathsGiveNoRecord();
    void foldersAreRecordsOfSizeZero();
    void screenCaptureNeedsNameAndImageType_data();
    void screenCaptureNeedsNameAndImageType();
    void kindDescription_data();
    void kindDescription();
    void utTypeFallsBackToTheExtension();
    void oddNames_data();
    void oddNames();
    void nonUtf8NameIsQuiet();
    void dates_data();
    void dates();
    void absurdTimestampsDoNotOverflow();
    void effectiveDateAndSortOrder();
    void zeroBirthTimeIsNoDate_data();
    void zeroBirthTimeIsNoDate();
    void keptZeroDateIsNoDate_data();
    void keptZeroDateIsNoDate();
    void equalityAndHash_data();
    void equalityAndHash();
    void fromPathAlone();
    void applicationsGoByTheirEntryName();
};

void tst_FileItem::fromDiskReadsTheFile()
{
    QTemporaryDir dir;
    const QString path = TestSupport::writeFile(dir.path() + "/notes.txt", "hello");
    // A fixed time in the past, so that modified and lastOpened can be compared exactly and cannot
    // be mistaken for the time of the test run.
    QVERIFY(TestSupport::setTimes(path, 1700000000));

    const auto item = FileItem::fromDisk(path);
    QVERIFY(item);
    QCOMPARE(item->path, QDir::cleanPath(path));
    QCOMPARE(item->id(), item->path);
    QCOMPARE(item->url(), QUrl::fromLocalFile(item->path));
    QCOMPARE(item->name, QString("notes.txt"));
    QCOMPARE(item->size, qint64(5));
    QCOMPARE(item->contentType, std::optional<QString>("public.plain-text"));
    QCOMPARE(item->modified, std::optional<QDateTime>(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)));
    QCOMPARE(item->lastOpened, std::optional<QDateTime>(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)));
    // The date added is the birth time where the file system keeps one, else the inode change time.
    QVERIFY(item->dateAdded);
    // Neither the birth time nor the change time can be set to a chosen value, so the test only
    // asks that the date lies within ten minutes of now.
    QVERIFY(qAbs(item->dateAdded->secsTo(QDateTime::currentDateTimeUtc())) < 600);
    if (item->created)
        QCOMPARE(item->dateAdded, item->created);
    QVERIFY(!item->isScreenCapture);
    QVERIFY(item->whereFroms.isEmpty());
    QVERIFY(!item->pixelWidth && !item->pixelHeight && !item->durationSeconds);
    QCOMPARE(describe(item->categories), QString("{documents}"));
}

void tst_FileItem::fromDiskStandardizesThePath_data()
{
    QTest::addColumn<QString>("suffix"); // appended to the temporary folder
    QTest::newRow("dot") << "/./notes.txt";
    QTest::newRow("dot dot") << "/sub/../notes.txt";
    QTest::newRow("double slash") << "//notes.txt";
    QTest::newRow("trailing dots") << "/sub/./../././notes.txt";
}

void tst_FileItem::fromDiskStandardizesThePath()
{
    QFETCH(QString, suffix);
    QTemporaryDir dir;
    const QString clean = QDir::cleanPath(TestSupport::writeFile(dir.path() + "/notes.txt", "x"));
    // The folder has to exist because the relative path further down starts from it.
    QDir().mkpath(dir.path() + "/sub");

    const auto item = FileItem::fromDisk(dir.path() + suffix);
    QVERIFY(item);
    QCOMPARE(item->path, clean);
    QCOMPARE(item->name, QString("notes.txt"));

    // ".." above the root is the root itself: no ".." survives.
    const auto fromRoot = FileItem::fromDisk("/.." + clean);
    QVERIFY(fromRoot);
    QCOMPARE(fromRoot->path, clean);

    // A relative path is taken from the current folder.
    const QString old = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path() + "/sub"));
    const auto relative = FileItem::fromDisk("../notes.txt");
    // Restored before the check: a failing QVERIFY returns at once and would leave the process in
    // a folder that is about to be deleted.
    QDir::setCurrent(old);
    QVERIFY(relative);
    QCOMPARE(relative->path, clean);
}

void tst_FileItem::vanishedOrImpossiblePathsGiveNoRecord()
{
    QTemporaryDir dir;
    TestSupport::writeFile(dir.path() + "/stays.png", "x");
    TestSupport::writeFile(dir.path() + "/goes.png", "x");
    // Sorted by name, so index 0 is goes.png and index 1 is stays.png in the checks below.
    const QStringList listed = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    QCOMPARE(listed, (QStringList{"goes.png", "stays.png"}));

    // Gone between listing and reading.
    QVERIFY(QFile::remove(dir.path() + "/goes.png"));
    QVERIFY(!FileItem::fromDisk(dir.path() + "/" + listed.at(0)));
    QVERIFY(FileItem::fromDisk(dir.path() + "/" + listed.at(1)));

    // Its whole folder gone.
    const QString inner = TestSupport::writeFile(dir.path() + "/inner/a.txt", "x");
    QVERIFY(QDir(dir.path() + "/inner").removeRecursively());
    QVERIFY(!FileItem::fromDisk(inner));

    // An empty path must give no record, rather than one for the current folder.
    QVERIFY(!FileItem::fromDisk(QString()));
    // The parent is a regular file, so nothing can exist below it.
    QVERIFY(!FileItem::fromDisk(dir.path() + "/stays.png/child"));
    // A path with a NUL character names no file; it must not be cut short to the one before it.
    QVERIFY(!FileItem::fromDisk(dir.path() + "/stays.png" + QChar(0) + "trailing"));
    // A dangling link cannot be read through.
    QVERIFY(QFile::link(dir.path() + "/missing.png", dir.path() + "/dangling.png"));
    QVERIFY(!FileItem::fromDisk(dir.path() + "/dangling.png"));
}

void tst_FileItem::foldersAreRecordsOfSizeZero()
{
    QTemporaryDir dir;
    // The content is 5000 bytes, so a folder size that added up its files would show as something
    // other than 0. The same file is the link target further down.
    TestSupport::writeFile(dir.path() + "/Photos/a.png", QByteArray(5000, 'x'));
    TestSupport::writeFile(dir.path() + "/Calculator.app/Contents/Info.plist", "x");

    const auto photos = FileItem::fromDisk(dir.path() + "/Photos");
    QVERIFY(photos);
    QCOMPARE(photos->size, qint64(0));
    QCOMPARE(photos->contentType, std::optional<QString>("public.folder"));
    QVERIFY(photos->categories.isEmpty());
    QCOMPARE(photos->kindDescription(), QString("Folder"));

    // The trailing slash has to go before the name is taken, or the name would come out empty.
    const auto app = FileItem::fromDisk(dir.path() + "/Calculator.app/");
    QVERIFY(app);
    QCOMPARE(app->name, QString("Calculator.app"));
    QCOMPARE(app->size, qint64(0));
    // The type follows from the folder's extension; the Info.plist inside holds just "x" and has
    // nothing to tell.
    QCOMPARE(app->contentType, std::optional<QString>("com.apple.application-bundle"));
    QCOMPARE(describe(app->categories), QString("{apps}"));

    // A symbolic link to a file is read through.
    QVERIFY(QFile::link(dir.path() + "/Photos/a.png", dir.path() + "/link.png"));
    const auto link = FileItem::fromDisk(dir.path() + "/link.png");
    QVERIFY(link);
    // Size comes from the target and name from the link: 5000 bytes, but "link.png" and not
    // "a.png".
    QCOMPARE(link->size, qint64(5000));
    QCOMPARE(link->name, QString("link.png"));
}

void tst_FileItem::screenCaptureNeedsNameAndImageType_data()
{
    // The name may contain a subfolder, since the folder takes part in the decision.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("screenCapture");
    QTest::addColumn<QString>("categories");

    QTest::newRow("png") << "Screenshot 2026-01-02 at 10.00.00.png" << true << "{images,screenshots}";
    QTest::newRow("GNOME png") << "Screenshot from 2026-01-02 10-11-12.png" << true << "{images,screenshots}";
    QTest::newRow("lower case jpg") << "screen shot 1.jpg" << true << "{images,screenshots}";
    // The name fits but the type is no image, so the file is not a capture and keeps only the
    // category of its type.
    QTest::newRow("screen recording") << "Screenshot 2026-01-02.mov" << false << "{videos}";
    QTest::newRow("pdf") << "Screenshot 2026-01-02.pdf" << false << "{documents}";
    QTest::newRow("no type") << "Screenshot 2026-01-02" << false << "{}";
    // The word has to open the file name; further along it does not count.
    QTest::newRow("word later") << "My Screenshot.png" << false << "{images}";
    // The folder can stand in for the name: "window.png" says nothing about a capture by itself.
    QTest::newRow("in a screenshot folder") << "Screenshots/window.png" << true << "{images,screenshots}";
    QTest::newRow("any case of the folder") << "SCREENSHOTS/window.webp" << true << "{images,screenshots}";
    QTest::newRow("not an image in the folder") << "Screenshots/notes.txt" << false << "{documents}";
    // Only the direct parent folder counts, and here that is "old".
    QTest::newRow("below the folder") << "Screenshots/old/window.png" << false << "{images}";
}

void tst_FileItem::screenCaptureNeedsNameAndImageType()
{
    QFETCH(QString, name);
    QFETCH(bool, screenCapture);
    QFETCH(QString, categories);
    QTemporaryDir dir;
    // The content is one letter whatever the extension says, so the type can only come from the
    // name.
    const auto item = FileItem::fromDisk(TestSupport::writeFile(dir.path() + "/" + name, "x"));
    QVERIFY(item);
    QCOMPARE(item->isScreenCapture, screenCapture);
    QCOMPARE(describe(item->categories), categories);
}

void tst_FileItem::kindDescription_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("hasType");

    QTest::newRow("png") << "photo.png"
                         << "PNG image" << true;
    QTest::newRow("upper case extension") << "PHOTO.PNG"
                                          << "PNG image" << true;
    QTest::newRow("deb") << "tool.deb"
                         << "Debian package" << true;
    // Without a known type the description is built from the extension in upper case, so "xyz"
    // becomes "XYZ File". With no extension either, it is just "File".
    QTest::newRow("unknown extension") << "data.xyz"
                                       << "XYZ File" << false;
    QTest::newRow("unknown mixed case") << "data.XyZzy"
                                        << "XYZZY File" << false;
    QTest::newRow("no extension") << "README"
                                  << "File" << false;
    // The leading dot marks a hidden file and does not start an extension; otherwise this would
    // read "PROFILE File".
    QTest::newRow("hidden file") << ".profile"
                                 << "File" << false;
}

void tst_FileItem::kindDescription()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(bool, hasType);
    QTemporaryDir dir;
    const auto item = FileItem::fromDisk(TestSupport::writeFile(dir.path() + "/" + name, "x"));
    QVERIFY(item);
    QCOMPARE(bool(item->contentType), hasType);
    QCOMPARE(bool(item->utType()), hasType);
    QCOMPARE(item->kindDescription(), kind);
    // None of the untyped names in the table has an extension that a category lists, so the set
    // must be empty.
    if (!hasType)
        QVERIFY(item->categories.isEmpty());
}

void tst_FileItem::utTypeFallsBackToTheExtension()
{
    // A record made from a path has no stored type, and utType then works it out from the
    // extension in any case.
    FileItem f = FileItem::fromPath("/h/Photo.PNG");
    QVERIFY(!f.contentType);
    QCOMPARE(f.utType()->identifier(), QString("public.png"));

    // A stored identifier that names no known type is passed over like a missing one.
    f.contentType = "com.example.not-a-type";
    QCOMPARE(f.utType()->identifier(), QString("public.png"));
    QCOMPARE(f.kindDescription(), QString("PNG image"));

    // A known stored type wins even against the extension: the file is still called Photo.PNG.
    f.contentType = "public.jpeg";
    QCOMPARE(f.utType()->identifier(), QString("public.jpeg"));
}

void tst_FileItem::oddNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("categories");

    QTest::newRow("spaces") << "My Holiday  Photo .jpg"
                            << "{images}";
    QTest::newRow("newline") << "first\nsecond.pdf"
                             << "{documents}";
    QTest::newRow("carriage return and tab") << "a\r\tb.mp3"
                                             << "{music}";
    QTest::newRow("leading dash") << "-rf.png"
                                  << "{images}";
    QTest::newRow("leading double dash") << "--help"
                                         << "{}";
    QTest::newRow("quotes") << "it's \"quoted\".txt"
                            << "{documents}";
    // Three characters with a meaning in URLs. The name has to come through as it stands, with
    // "%20" not turned into a space and nothing cut off at "#" or "?".
    QTest::newRow("URL-like") << "a%20b#c?d.zip"
                              << "{archives}";
    QTest::newRow("non-ASCII") << "r\u00e9sum\u00e9 \u65e5\u672c\u8a9e \U0001F600.docx"
                               << "{documents}";
    QTest::newRow("backslash") << "back\\slash.mov"
                               << "{videos}";
}

void tst_FileItem::oddNames()
{
    QFETCH(QString, name);
    QFETCH(QString, categories);
    QTemporaryDir dir;
    const QString path = TestSupport::writeFile(dir.path() + "/" + name, "abc");
    // Makes sure the file really exists under the odd name, so that a failure below points to the
    // reading and not to the set-up.
    QVERIFY(QFile::exists(path));

    const auto item = FileItem::fromDisk(path);
    QVERIFY(item);
    QCOMPARE(item->name, name);
    QCOMPARE(item->path, QDir::cleanPath(path));
    QCOMPARE(item->size, qint64(3));
    // The way to a URL and back must return the same path, which needs "%" to be escaped on the
    // way out.
    QCOMPARE(item->url().toLocalFile(), item->path);
    QCOMPARE(describe(item->categories), categories);

    // Reading from disk and building from the path alone have to agree on name and path.
    const FileItem bare = FileItem::fromPath(path);
    QCOMPARE(bare.name, name);
    QCOMPARE(bare.path, item->path);
}

void tst_FileItem::nonUtf8NameIsQuiet()
{
    QTemporaryDir dir;
    // The bytes ff and fe cannot occur in UTF-8. The space after the second escape also ends it; a
    // hex digit in its place would be read as part of the escape.
    const QByteArray raw = QFile::encodeName(dir.path()) + "/bad\xff\xfe name.png";
    // Created through the system call with raw bytes, because a QString cannot carry this name
    // without changing it.
    const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, "abc", 3), ssize_t(3));
    ::close(fd);
    TestSupport::writeFile(dir.path() + "/good.png", "x");

    // The name cannot be held exactly as text; reading through the decoded
    // name finds nothing, quietly, and the rest of the folder is unaffected.
    const QString decoded = QFile::decodeName(raw);
    QVERIFY(!FileItem::fromDisk(decoded));
    QVERIFY(FileItem::fromDisk(dir.path()));
    QVERIFY(FileItem::fromDisk(dir.path() + "/good.png"));
    const FileItem bare = FileItem::fromPath(decoded);
    // The extension survives the decoding, so a record from the path alone still gets its
    // category.
    QCOMPARE(describe(bare.categories), QString("{images}"));

    // QTemporaryDir cannot remove what it cannot name.
    QCOMPARE(::unlink(raw.constData()), 0);
}

void tst_FileItem::dates_data()
{
    QTest::addColumn<qint64>("secs");
    QTest::addColumn<int>("nsec");
    QTest::addColumn<QDateTime>("expected");

    // A modification time of zero is a real date. Only for birth and change times does zero mean
    // not reported, as zeroBirthTimeIsNoDate shows.
    QTest::newRow("epoch") << qint64(0) << 0 << utc(1970, 1, 1);
    // 1950 to 1970 is 7305 days with five leap days, and 7305 times 86400 is 631152000.
    QTest::newRow("1950") << qint64(-631152000) << 0 << utc(1950, 1, 1);
    // The smallest value of a signed 32-bit counter; the row "after 2038" is one second past the
    // largest.
    QTest::newRow("1901") << qint64(-2147483648LL) << 0 << utc(1901, 12, 13, 20, 45, 52);
    QTest::newRow("half a second before the epoch")
        << qint64(-1) << 500000000 << utc(1969, 12, 31, 23, 59, 59).addMSecs(500);
    QTest::newRow("after 2038") << qint64(2147483648LL) << 0 << utc(2038, 1, 19, 3, 14, 8);
    QTest::newRow("year 2400") << qint64(13569465600LL) << 0 << utc(2400, 1, 1);
}

void tst_FileItem::dates()
{
    QFETCH(qint64, secs);
    QFETCH(int, nsec);
    QFETCH(QDateTime, expected);
    QTemporaryDir dir;
    const QString path = TestSupport::writeFile(dir.path() + "/old.txt", "x");
    QVERIFY(setTimesNs(path, secs, nsec));

    const auto item = FileItem::fromDisk(path);
    QVERIFY(item);
    QCOMPARE(item->modified, std::optional<QDateTime>(expected));
    QCOMPARE(item->lastOpened, std::optional<QDateTime>(expected));
    // The date the file arrived wins over an odd modification date.
    QCOMPARE(item->effectiveDate(), *item->dateAdded);
}

void tst_FileItem::absurdTimestampsDoNotOverflow()
{
    // tmpfs keeps any 64-bit time stamp, far beyond what a date can hold.
    if (QStorageInfo("/dev/shm").fileSystemType() != "tmpfs")
        QSKIP("no tmpfs at /dev/shm");
    // Placed on tmpfs explicitly, since the default temporary folder may lie on a file system with
    // a narrower range of times.
    QTemporaryDir dir("/dev/shm/tst_fileitem-XXXXXX");
    QVERIFY(dir.isValid());
    const QString path = TestSupport::writeFile(dir.path() + "/far.txt", "x");

    // QDateTime counts milliseconds in 64 bits, so seconds are multiplied by 1000. 2 to the power
    // of 62 overflows in both directions. The third value is the near miss: 9223372036854776
    // seconds would be 9223372036854776000 ms, just above the limit of 9223372036854775807.
    for (qint64 secs : {qint64(1) << 62, -(qint64(1) << 62), std::numeric_limits<qint64>::max() / 1000 + 1}) {
        if (!setTimesNs(path, secs, 0))
            QSKIP("time stamp refused by the file system");
        const auto item = FileItem::fromDisk(path);
        QVERIFY(item);
        // A time stamp no date can hold reads as not reported.
        QVERIFY(!item->modified);
        QVERIFY(!item->lastOpened);
        // One unusable time must not cost the rest of the record.
        QCOMPARE(item->size, qint64(1));
    }
    // The largest one a date can hold is kept.
    const qint64 largest = std::numeric_limits<qint64>::max() / 1000 - 1;
    QVERIFY(setTimesNs(path, largest, 0));
    const auto item = FileItem::fromDisk(path);
    QVERIFY(item && item->modified);
    QCOMPARE(item->modified->toSecsSinceEpoch(), largest);
}

void tst_FileItem::effectiveDateAndSortOrder()
{
    // The date added lies between the other two, so a rule that took the latest or the earliest
    // date would fail below.
    const QDateTime a = utc(2020, 1, 1), m = utc(2021, 1, 1), c = utc(2019, 1, 1);
    FileItem f = FileItem::fromPath("/h/x.txt");
    QCOMPARE(f.effectiveDate(), FileItem::distantPast());
    // The dates are set from the weakest to the strongest: created, then modified, then added.
    // Each one has to replace the one before it, even though the last is older than the second.
    f.created = c;
    QCOMPARE(f.effectiveDate(), c);
    f.modified = m;
    QCOMPARE(f.effectiveDate(), m);
    f.dateAdded = a;
    QCOMPARE(f.effectiveDate(), a);

    FileItem old = FileItem::fromPath("/h/old.txt");
    old.modified = utc(1900, 1, 1);
    const FileItem undated = FileItem::fromPath("/h/undated.txt");
    // Starts in the reverse of the expected order, so a sort that did nothing would be noticed.
    QList<FileItem> list{undated, old, f};
    // Newest first. An undated record counts as year 1 and so falls behind even the one from 1900.
    std::sort(list.begin(), list.end(),
              [](const FileItem& l, const FileItem& r) { return l.effectiveDate() > r.effectiveDate(); });
    QCOMPARE(list.at(0).path, f.path);
    QCOMPARE(list.at(1).path, old.path);
    QCOMPARE(list.at(2).path, undated.path);
    QCOMPARE(FileItem::distantPast().date(), QDate(1, 1, 1));
}

void tst_FileItem::zeroBirthTimeIsNoDate_data()
{
    // One statx answer: which times it reports, and their seconds.
    QTest::addColumn<bool>("hasBirth");
    QTest::addColumn<qint64>("birth");
    QTest::addColumn<bool>("hasChange");
    QTest::addColumn<qint64>("change");
    QTest::addColumn<qint64>("modified");
    QTest::addColumn<QDateTime>("created");
    QTest::addColumn<QDateTime>("added");
    QTest::addColumn<QDateTime>("effective");

    const qint64 birth = utc(2024, 5, 1).toSecsSinceEpoch();
    const qint64 change = utc(2025, 2, 3).toSecsSinceEpoch();
    const qint64 modified = utc(2023, 7, 8).toSecsSinceEpoch();
    // An invalid date stands for "none", because the columns hold plain QDateTime values; asDate
    // in the test turns it into an empty optional.
    const QDateTime none;
    QTest::newRow("birth time kept") << true << birth << true << change << modified << utc(2024, 5, 1)
                                     << utc(2024, 5, 1) << utc(2024, 5, 1);
    // A birth time that is reported but zero is treated like one that is missing: created stays
    // empty and the change time becomes the date added.
    QTest::newRow("zero birth time: added is the status change")
        << true << qint64(0) << true << change << modified << none << utc(2025, 2, 3) << utc(2025, 2, 3);
    QTest::newRow("no birth time: added is the status change")
        << false << qint64(0) << true << change << modified << none << utc(2025, 2, 3) << utc(2025, 2, 3);
    // With both at zero there is no date added at all, and the effective date falls through to the
    // modification date.
    QTest::newRow("zero birth and change: the modification date")
        << true << qint64(0) << true << qint64(0) << modified << none << none << utc(2023, 7, 8);
    // Zero itself is the only special value; one second later is taken as a real date.
    QTest::newRow("birth a second after the epoch is a date")
        << true << qint64(1) << true << change << modified << utc(1970, 1, 1, 0, 0, 1) << utc(1970, 1, 1, 0, 0, 1)
        << utc(1970, 1, 1, 0, 0, 1);
}

void tst_FileItem::zeroBirthTimeIsNoDate()
{
    QFETCH(bool, hasBirth);
    QFETCH(qint64, birth);
    QFETCH(bool, hasChange);
    QFETCH(qint64, change);
    QFETCH(qint64, modified);
    QFETCH(QDateTime, created);
    QFETCH(QDateTime, added);
    QFETCH(QDateTime, effective);

    // Starts out as all zeros, so a time left out of the mask is zero as well. Filling in the
    // answer by hand is the way to choose birth and change times, which utimensat cannot set.
    struct statx st {};
    // The mask says which fields the kernel filled in. The birth and change bits follow the row,
    // so "reported as zero" and "not reported" can be told apart.
    st.stx_mask = STATX_TYPE | STATX_SIZE | STATX_MTIME | (hasBirth ? STATX_BTIME : 0) | (hasChange ? STATX_CTIME : 0);
    st.stx_mode = S_IFREG | 0644;
    st.stx_size = 10;
    st.stx_btime.tv_sec = birth;
    st.stx_ctime.tv_sec = change;
    st.stx_mtime.tv_sec = modified;
    const FileItem item = FileItem::fromFacts(FileFacts::fromStatx(st, "a.txt"), "/h/a.txt", "a.txt", false);

    const auto asDate = [](const QDateTime& d) { return d.isValid() ? std::optional<QDateTime>(d) : std::nullopt; };
    QCOMPARE(item.created, asDate(created));
    QCOMPARE(item.dateAdded, asDate(added));
    QCOMPARE(item.effectiveDate(), effective);
    // No date added reads as none, never as "Jan 1, 1970".
    QCOMPARE(Fmt::date(item.dateAdded), added.isValid() ? Fmt::date(added) : Fmt::placeholder);
}

void tst_FileItem::keptZeroDateIsNoDate_data()
{
    // What a metadata record keeps: the date added and whether it is the birth time.
    QTest::addColumn<qint64>("added");
    QTest::addColumn<bool>("isBirth");
    QTest::addColumn<bool>("hasAdded");
    QTest::addColumn<bool>("hasCreated");

    // Milliseconds here, whereas the statx rows above count in seconds.
    const qint64 when = utc(2024, 5, 1).toMSecsSinceEpoch();
    QTest::newRow("birth time") << when << true << true << true;
    // A kept change time gives a date added but no creation date, since it does not say when the
    // file was born.
    QTest::newRow("status change") << when << false << true << false;
    // The flag claims a birth time, but zero is no date, so neither added nor created may come
    // back.
    QTest::newRow("zero kept as a birth time") << qint64(0) << true << false << false;
    QTest::newRow("zero, not reported") << qint64(0) << false << false << false;
}

void tst_FileItem::keptZeroDateIsNoDate()
{
    QFETCH(qint64, added);
    QFETCH(bool, isBirth);
    QFETCH(bool, hasAdded);
    QFETCH(bool, hasCreated);
    const qint64 modified = utc(2023, 7, 8).toMSecsSinceEpoch();
    const FileFacts kept = FileFacts::fromKept(FileFacts::Kind::regular, 10, modified, added, isBirth);
    QCOMPARE(kept.added.has_value(), hasAdded);
    QCOMPARE(kept.created.has_value(), hasCreated);
    // The flag has to agree with created: for a zero kept as a birth time it must come back false,
    // although true was passed in.
    QCOMPARE(kept.addedIsBirthTime(), hasCreated);
    const FileItem item = FileItem::fromFacts(kept, "/h/a.txt", "a.txt", false);
    // Without a date added, the modification date from 2023 takes its place.
    QCOMPARE(item.effectiveDate(), hasAdded ? utc(2024, 5, 1) : utc(2023, 7, 8));
}

void tst_FileItem::equalityAndHash_data()
{
    QTest::addColumn<FileItem>("a");
    QTest::addColumn<FileItem>("b");
    QTest::addColumn<bool>("equal");

    const QDateTime t = utc(2024, 5, 1);
    const FileItem base = record("/h/a.png", 10, t, "a.png");

    // Changes fields that equality leaves out. Records count as the same by path, size,
    // modification date and name.
    FileItem otherFields = base;
    otherFields.categories = FileCategorySet{FileCategory::screenshots};
    otherFields.contentType = "public.png";
    otherFields.created = utc(2000, 1, 1);
    otherFields.whereFroms = {"https://example.org"};
    otherFields.pixelWidth = 100;
    QTest::newRow("other fields differ") << base << otherFields << true;
    QTest::newRow("both undated") << record("/h/a", 1, std::nullopt, "a") << record("/h/a", 1, std::nullopt, "a")
                                  << true;
    QTest::newRow("one undated") << record("/h/a", 1, std::nullopt, "a") << record("/h/a", 1, t, "a") << false;
    QTest::newRow("size") << base << record("/h/a.png", 11, t, "a.png") << false;
    // One millisecond is enough to make two records differ.
    QTest::newRow("modified") << base << record("/h/a.png", 10, t.addMSecs(1), "a.png") << false;
    QTest::newRow("name") << base << record("/h/a.png", 10, t, "A.png") << false;
    QTest::newRow("path") << base << record("/h/b/a.png", 10, t, "a.png") << false;
    // The same moment written with an offset of one hour. Dates compare by instant, and the hash
    // has to follow, or equal records would land in different places of a set.
    QTest::newRow("same instant other zone")
        << base << record("/h/a.png", 10, t.toOffsetFromUtc(3600), "a.png") << true;
}

void tst_FileItem::equalityAndHash()
{
    QFETCH(FileItem, a);
    QFETCH(FileItem, b);
    QFETCH(bool, equal);
    QCOMPARE(a == b, equal);
    QCOMPARE(b == a, equal);
    // Only this direction is required; different records may share a hash by chance.
    if (equal)
        QCOMPARE(qHash(a), qHash(b));
    // Uses the hash and the comparison together: equal records collapse into one entry, different
    // ones stay two.
    QCOMPARE(QSet<FileItem>({a, b}).size(), equal ? 1 : 2);
}

void tst_FileItem::fromPathAlone()
{
    const FileItem f = FileItem::fromPath("/h/Music/../Music/SONG.MP3");
    QCOMPARE(f.path, QString("/h/Music/SONG.MP3"));
    QCOMPARE(f.name, QString("SONG.MP3"));
    // Without looking at the disk the size is simply 0, so it does not say that the file is empty.
    QCOMPARE(f.size, qint64(0));
    QVERIFY(!f.contentType && !f.created && !f.modified && !f.lastOpened && !f.dateAdded);
    QVERIFY(!f.isScreenCapture);
    QCOMPARE(describe(f.categories), QString("{music}"));
    // No file is needed.
    QVERIFY(!QFile::exists(f.path));

    // Steps above the root stay at the root, as with fromDisk.
    QCOMPARE(FileItem::fromPath("/../../x.png").path, QString("/x.png"));
    QCOMPARE(FileItem::fromPath("rel/a.png").path, QDir::cleanPath(QDir::currentPath() + "/rel/a.png"));
}

void tst_FileItem::applicationsGoByTheirEntryName()
{
    QTemporaryDir dir;
    // The file name has a dot of its own, so "display-im6.q16" must not be split at the wrong
    // place when the extension is looked up.
    const QString entry = TestSupport::writeFile(
        dir.path() + "/display-im6.q16.desktop",
        "[Desktop Entry]\nType=Application\nName=ImageMagick (display Q16)\nExec=display-im6.q16 %F\n");
    // Pins the modification time, so that the rewrite below can be given one that surely differs.
    QVERIFY(TestSupport::setTimes(entry, 1700000000));
    auto item = FileItem::fromDisk(entry);
    QVERIFY(item);
    QCOMPARE(item->name, QString("ImageMagick (display Q16)"));
    QCOMPARE(item->path, QDir::cleanPath(entry));
    // The extension comes from the path. The shown name no longer has one, so anything that needs
    // the extension must not take it from there.
    QCOMPARE(item->pathExtension(), QString("desktop"));
    QCOMPARE(describe(item->categories), QString("{apps}"));

    // A changed entry is read again.
    TestSupport::writeFile(entry, "[Desktop Entry]\nName=Display\n");
    // The new time is 100 seconds later than the first, so the change shows in the time stamp even
    // if both writes fall within the same second.
    QVERIFY(TestSupport::setTimes(entry, 1700000100));
    QCOMPARE(FileItem::fromDisk(entry)->name, QString("Display"));

    // No Name, or no regular file to read (a pipe is never waited on): the file name without ".desktop".
    const QString nameless = TestSupport::writeFile(dir.path() + "/nameless.desktop", "[Desktop Entry]\nExec=true\n");
    QCOMPARE(FileItem::fromDisk(nameless)->name, QString("nameless"));
    const QString pipe = dir.path() + "/pipe.desktop";
    // Opening a pipe for reading blocks until a writer appears, and there is none here. A reader
    // that did not check the file kind first would hang the test instead of failing it.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QCOMPARE(FileItem::fromDisk(pipe)->name, QString("pipe"));

    // Other files keep their file names, whatever they hold.
    const QString text = TestSupport::writeFile(dir.path() + "/notes.txt", "[Desktop Entry]\nName=Not me\n");
    // The text looks like a desktop entry, but the extension is .txt, so its Name line is not
    // used.
    QCOMPARE(FileItem::fromDisk(text)->name, QString("notes.txt"));
}

QTEST_GUILESS_MAIN(tst_FileItem)
#include "tst_fileitem.moc"
