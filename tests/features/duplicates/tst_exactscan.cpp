// The exact duplicate scan: size, then the SHA-256 of the first 64 KiB (after
// a first look at the first 4 KiB of larger files), then the SHA-256 of the
// whole file (after a last look at its final 4 KiB), and the files that must
// never be grouped, also when they change while the scan runs.
#include "features/duplicates/DuplicateScanner.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using Progress = DuplicateScanner::Progress;

namespace {

// Byte i is (31 * i + seed) mod 256, so a file starts with its seed and repeats every 256 bytes.
// Two different seeds give files that differ in every byte: seeds 1 and 2 start 1, 32, 63 and 2,
// 33, 64.
QByteArray pattern(qint64 size, char seed)
{
    QByteArray b(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        b[i] = char((i * 31 + seed) & 0xff);
    return b;
}

// `pattern(size, 1)` with the byte at `at` changed.
QByteArray patternBut(qint64 size, qint64 at)
{
    QByteArray b = pattern(size, 1);
    // Flipping a bit, rather than writing a fixed value, guarantees that the byte changes whatever
    // the pattern holds there. `at` must be below `size`.
    b[at] = char(b[at] ^ 0x40);
    return b;
}

// When fromDisk yields nothing, the item is made from the path alone, so the dereference at the
// end always has a value.
FileItem record(const QString& path)
{
    std::optional<FileItem> item = FileItem::fromDisk(path);
    if (!item) {
        item = FileItem::fromPath(path);
    }
    return *item;
}

// Makes the result comparable with a plain list: {c, d} and {a, b} become "a+b", "c+d". Groups are
// sorted, so their order does not matter, but the names inside a group keep the scan's order, so
// "b+a" would not match "a+b".
QStringList names(const QList<QList<FileItem>>& groups)
{
    QStringList out;
    for (const QList<FileItem>& g : groups) {
        QStringList n;
        for (const FileItem& f : g)
            n << QFileInfo(f.path).fileName();
        out << n.join(u'+');
    }
    // Expected lists in the tests have to be in sorted order themselves to match.
    out.sort();
    return out;
}

} // namespace

class tst_ExactScan : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString write(const QString& name, const QByteArray& bytes)
    {
        return TestSupport::writeFile(m_dir.filePath(name), bytes);
    }

private slots:
    // Qt Test calls this before each test function and each data row, so rows can reuse names such
    // as "a" and "b" without meeting the files of an earlier row.
    void init()
    {
        QDir(m_dir.path()).removeRecursively();
        // removeRecursively takes the folder itself away too, so it has to be made again before
        // anything is written into it.
        QDir().mkpath(m_dir.path());
    }

    // Which files end up together, by name; each row writes its own files.
    void exactGroups_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QStringList>("expected");
        // The exact number of bytes the whole scan may read. A scan that finds the right groups
        // but reads a file once too often still fails its row.
        QTest::addColumn<qint64>("bytesRead");

        QTest::newRow("nothing") << "none" << QStringList() << qint64(0);
        QTest::newRow("unique sizes read nothing") << "unique" << QStringList() << qint64(0);
        // The prefix already covers all 65,536 bytes, so its digest settles the pair and no second
        // pass is counted.
        QTest::newRow("64 KiB copies read once") << "prefix-only" << QStringList{"a+b"} << qint64(2 * 65536);
        constexpr qint64 end = DuplicateScanner::lastLookBytes;
        // One byte past the prefix brings in all three reads. With a last look of 4,096 bytes that
        // is 65,536 + 4,096 + 65,537 = 135,169 bytes for each file.
        QTest::newRow("64 KiB + 1 read twice")
            << "prefix-and-full" << QStringList{"a+b"} << qint64(2 * (65536 + end + 65537));
        // The byte that differs is number 65,536, the first one outside the prefix and inside the
        // last look. The whole files are then not read, which saves 65,537 bytes each.
        QTest::newRow("last byte differs: the last look decides")
            << "tail-differs" << QStringList() << qint64(2 * (65536 + end));
        QTest::newRow("two of three") << "two-of-three" << QStringList{"a+c"} << qint64(3 * 1000);
        QTest::newRow("empty files") << "empty" << QStringList() << qint64(0);
        // "a" and "link" are one file on disk, so only "a" and "copy" are read, 500 bytes each,
        // and the group names the linked file once.
        QTest::newRow("hard links are one file") << "hardlink" << QStringList{"a+copy"} << qint64(2 * 500);
        // With a single file behind both names there is nothing to compare, hence no reading.
        QTest::newRow("hard links alone") << "hardlink-only" << QStringList() << qint64(0);
        QTest::newRow("symbolic link not followed") << "symlink" << QStringList() << qint64(0);
        QTest::newRow("pipe named like a photo") << "fifo" << QStringList() << qint64(0);
        // One of the two files no longer has its recorded size, which leaves the other without a
        // partner, so even the unchanged one is not read.
        QTest::newRow("size changed since recorded") << "grown" << QStringList() << qint64(0);
        QTest::newRow("folder recorded with a size") << "folder" << QStringList() << qint64(0);

        // The first look at 4 KiB decides files whose start differs and
        // nothing else: what it lets through is read on from where it stopped.
        constexpr qint64 look = DuplicateScanner::firstLookBytes;
        constexpr qint64 from = DuplicateScanner::firstLookFrom;
        QTest::newRow("start differs: only the look is read") << "start-differs" << QStringList() << qint64(2 * look);
        // The bytes of the look count once: 4,096 for the look plus 15,904 for the rest make
        // 20,000 for each file. Starting over after the look would give 24,096.
        QTest::newRow("same start, differs after the look")
            << "differs-after-look" << QStringList() << qint64(2 * 20000);
        QTest::newRow("same start, differs in the look's last byte")
            << "differs-at-look-end" << QStringList() << qint64(2 * look);
        // Byte 150,000 lies after the prefix and before the last look, which starts at 195,904.
        // Only the whole read can tell the files apart, at 65,536 + 4,096 + 200,000 = 269,632
        // bytes each.
        QTest::newRow("same start, differs after the prefix, same end")
            << "differs-after-prefix" << QStringList() << qint64(2 * (65536 + end + 200000));
        // This row and the next pin the edge of the last look: byte 195,904 is its first byte and
        // is caught there, while byte 195,903 just before it costs a whole read.
        QTest::newRow("same prefix, differs in the last look")
            << "differs-in-last-look" << QStringList() << qint64(2 * (65536 + end));
        QTest::newRow("same prefix, differs just before the last look")
            << "differs-before-last-look" << QStringList() << qint64(2 * (65536 + end + 200000));
        // The last look starts at 65,636 - 4,096 = 61,540, so 3,996 of its bytes were in the
        // prefix already. They are read again and counted again: the cost stays at the full 65,536
        // + 4,096.
        QTest::newRow("last look reaching into the prefix")
            << "last-look-overlaps-prefix" << QStringList() << qint64(2 * (65536 + end));
        // All three files pay for prefix and last look, but only the two still alike are read
        // whole: 3 * 69,632 + 200,000 = 408,896 bytes.
        QTest::newRow("last look decides one of three")
            << "last-look-one-of-three" << QStringList{"a+c"} << qint64(3 * (65536 + end) + 2 * 100000);
        // The odd file drops out after its 4,096 bytes, and the other two read on to their end at
        // 30,000.
        QTest::newRow("look decides one of three")
            << "look-one-of-three" << QStringList{"a+c"} << qint64(2 * 30000 + look);
        QTest::newRow("copies just above the look's threshold")
            << "above-threshold" << QStringList{"a+b"} << qint64(2 * (from + 1));
        QTest::newRow("copies at the look's threshold") << "at-threshold" << QStringList{"a+b"} << qint64(2 * from);
        // A file of exactly the threshold size gets no first look: although byte 0 differs, both
        // are read to the end. The look begins one byte above.
        QTest::newRow("start differs at the look's threshold")
            << "at-threshold-differs" << QStringList() << qint64(2 * from);
        // Size lists of each kind settled side by side: small files read
        // whole, files decided by their first look or read on after it, and
        // files past the prefix decided by their last look or read whole.
        QTest::newRow("lists of every kind at once")
            << "every-kind" << QStringList{"look-a+look-b", "small-a+small-b", "whole-a+whole-b"}
            << qint64(3 * 100 + 4 * look + 3 * (20000 - look) + 3 * (65536 + end) + 2 * 70000);
    }
    void exactGroups()
    {
        QFETCH(QString, layout);
        QFETCH(QStringList, expected);
        QFETCH(qint64, bytesRead);

        // A layout that no branch below names, such as "none", leaves this list empty.
        QList<FileItem> items;
        // The record is taken right after the write, so it matches the file at that moment.
        // Layouts that need an outdated record change the file afterwards.
        auto add = [&](const QString& name, const QByteArray& bytes) { items << record(write(name, bytes)); };
        if (layout == "unique") {
            add("a", pattern(10, 1));
            add("b", pattern(11, 1));
        } else if (layout == "prefix-only") {
            add("a", pattern(65536, 1));
            add("b", pattern(65536, 1));
        } else if (layout == "prefix-and-full") {
            add("a", pattern(65537, 1));
            add("b", pattern(65537, 1));
        } else if (layout == "tail-differs") {
            QByteArray other = pattern(65537, 1);
            other[65536] = char(other[65536] ^ 1);
            add("a", pattern(65537, 1));
            add("b", other);
        } else if (layout == "two-of-three") {
            add("a", pattern(1000, 1));
            // Seed 2 makes every byte differ from the other two files, while the size stays the
            // same, so the digest has to separate them.
            add("b", pattern(1000, 2));
            add("c", pattern(1000, 1));
        } else if (layout == "empty") {
            add("a", {});
            add("b", {});
        } else if (layout == "hardlink" || layout == "hardlink-only") {
            add("a", pattern(500, 3));
            QVERIFY(::link(QFile::encodeName(m_dir.filePath("a")), QFile::encodeName(m_dir.filePath("link"))) == 0);
            items << record(m_dir.filePath("link"));
            if (layout == "hardlink")
                add("copy", pattern(500, 3));
        } else if (layout == "symlink") {
            add("a", pattern(700, 4));
            QVERIFY(QFile::link(m_dir.filePath("a"), m_dir.filePath("link")));
            // Copied from the record of "a" and given another path, so that the link claims the
            // size of a regular file and by size alone would pass for its copy.
            FileItem link = record(m_dir.filePath("a"));
            link.path = m_dir.filePath("link");
            items << link;
        } else if (layout == "fifo") {
            add("a.jpg", pattern(4096, 5));
            QVERIFY(::mkfifo(QFile::encodeName(m_dir.filePath("b.jpg")), 0600) == 0);
            // The pipe borrows the record of a regular file, so its size and name raise no doubt.
            // Only its status on disk shows what it is, and opening a pipe that nobody writes to
            // could block the scan.
            FileItem fifo = items.first();
            fifo.path = m_dir.filePath("b.jpg");
            items << fifo;
        } else if (layout == "grown") {
            add("a", pattern(300, 6));
            add("b", pattern(300, 6));
            // The library recorded 300 bytes; the file has grown since.
            QFile f(items.last().path);
            QVERIFY(f.open(QIODevice::Append));
            // The four bytes reach the disk when `f` is destroyed at the end of this branch, which
            // is before the scan starts.
            f.write("more");
        } else if (layout == "start-differs") {
            add("a", pattern(100000, 1));
            add("b", patternBut(100000, 0));
        } else if (layout == "differs-after-look") {
            add("a", pattern(20000, 1));
            add("b", patternBut(20000, DuplicateScanner::firstLookBytes));
        } else if (layout == "differs-at-look-end") {
            add("a", pattern(20000, 1));
            add("b", patternBut(20000, DuplicateScanner::firstLookBytes - 1));
        } else if (layout == "differs-after-prefix") {
            add("a", pattern(200000, 1));
            add("b", patternBut(200000, 150000));
        } else if (layout == "differs-in-last-look") {
            add("a", pattern(200000, 1));
            add("b", patternBut(200000, 200000 - DuplicateScanner::lastLookBytes));
        } else if (layout == "differs-before-last-look") {
            add("a", pattern(200000, 1));
            add("b", patternBut(200000, 200000 - DuplicateScanner::lastLookBytes - 1));
        } else if (layout == "last-look-overlaps-prefix") {
            // 65,636 bytes: the last look starts inside the prefix; the byte
            // that differs lies after the prefix.
            add("a", pattern(65636, 1));
            add("b", patternBut(65636, 65600));
        } else if (layout == "last-look-one-of-three") {
            add("a", pattern(100000, 1));
            add("b", patternBut(100000, 99999));
            add("c", pattern(100000, 1));
        } else if (layout == "look-one-of-three") {
            add("a", pattern(30000, 1));
            add("b", patternBut(30000, 10));
            add("c", pattern(30000, 1));
        } else if (layout == "above-threshold") {
            add("a", pattern(DuplicateScanner::firstLookFrom + 1, 1));
            add("b", pattern(DuplicateScanner::firstLookFrom + 1, 1));
        } else if (layout == "at-threshold" || layout == "at-threshold-differs") {
            add("a", pattern(DuplicateScanner::firstLookFrom, 1));
            add("b",
                layout == "at-threshold" ? pattern(DuplicateScanner::firstLookFrom, 1)
                                         : patternBut(DuplicateScanner::firstLookFrom, 0));
        } else if (layout == "every-kind") {
            // The small files are read whole (3 * 100). "look-d" ends at its first look, the other
            // look files read on, and "whole-c" ends at its last look. "lone" shares its size with
            // no file and adds nothing. With looks of 4,096 bytes the row's total is 300 + 16,384
            // + 47,712 + 208,896 + 140,000 = 413,292.
            add("small-a", pattern(100, 1));
            add("lone", pattern(555, 1));
            add("look-a", pattern(20000, 1));
            add("whole-a", pattern(70000, 1));
            add("small-b", pattern(100, 1));
            add("look-c", patternBut(20000, 10000));
            add("look-d", patternBut(20000, 0));
            add("whole-c", patternBut(70000, 69999));
            add("small-c", pattern(100, 2));
            add("look-b", pattern(20000, 1));
            add("whole-b", pattern(70000, 1));
        } else if (layout == "folder") {
            QDir().mkpath(m_dir.filePath("dir"));
            add("a", pattern(64, 7));
            // Again the record of a regular file under another path, so the folder comes in with a
            // size of 64 bytes and shares it with "a".
            FileItem folder = items.first();
            folder.path = m_dir.filePath("dir");
            items << folder;
        }

        DuplicateScanner::Counters counters;
        QHash<QString, QString> digests;
        // The counters are new for each row, so the total below belongs to this scan alone. The
        // empty stop token can never ask for a stop.
        const auto groups = DuplicateScanner::exactGroups(items, {}, {}, &counters, nullptr, &digests);
        QCOMPARE(names(groups), expected);
        QCOMPARE(counters.bytesRead.load(), bytesRead);
        // Each grouped file's digest is the SHA-256 of all of it, however
        // many steps it was read in.
        for (const QList<FileItem>& group : groups)
            for (const FileItem& f : group) {
                QFile file(f.path);
                QVERIFY(file.open(QIODevice::ReadOnly));
                QCOMPARE(
                    digests.value(f.path),
                    QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()));
            }
    }

    // Many files of one size: each is opened once for its first look and its
    // prefix while few enough are; past what a reader holds open, the files
    // the look lets through are opened again, with the same groups.
    void manyFilesOfOneSize_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("opened");
        QTest::newRow("held open") << 10 << 10;
        // All 70 files are opened for the first look, and the four that pass it (a, b, c and d)
        // once more to be read on.
        QTest::newRow("more than are held open") << 70 << 70 + 4;
    }
    void manyFilesOfOneSize()
    {
        QFETCH(int, files);
        QFETCH(int, opened);
        constexpr qint64 size = 20000;
        QList<FileItem> items;
        items << record(write("a", pattern(size, 1))) << record(write("b", pattern(size, 1)));
        // Same start as a and b, differing after the first look.
        items << record(write("c", patternBut(size, 5000))) << record(write("d", patternBut(size, 5000)));
        // Each of these files has one changed byte at a place of its own, from 28 for i = 4 to 483
        // for i = 69. All of these lie within the first 4,096 bytes, so no two starts are equal
        // and none equals that of "a".
        for (int i = 4; i < files; ++i) // each differs from every other in its first look
            items << record(write(QString("other%1").arg(i), patternBut(size, i * 7)));

        DuplicateScanner::Counters counters;
        const auto groups = DuplicateScanner::exactGroups(items, {}, {}, &counters);
        QCOMPARE(names(groups), QStringList({"a+b", "c+d"}));
        QCOMPARE(counters.filesOpened.load(), qint64(opened));
        // The formula is the same for both rows, so opening a file again must not read its first
        // look again. For 70 files it gives 70 * 4,096 + 4 * 15,904 = 350,336 bytes.
        QCOMPARE(counters.bytesRead.load(),
                 files * DuplicateScanner::firstLookBytes + 4 * (size - DuplicateScanner::firstLookBytes));
    }

    // Three copies of 200,000 bytes; at one progress report of the scan (the
    // points between its steps: 1 after the status of each file, 2 after the
    // prefix digests, 3 before the whole files are read) `b` changes. A file
    // that is not the one examined any more joins no group, and what is left
    // is still exact.
    void filesChangingBetweenSteps_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("expected");

        // Each of the six changes happens at each of the three steps, 18 rows in all, and in each
        // of them the two untouched files must still be found.
        for (int step : {1, 2, 3}) {
            for (const char* change : {"removed", "grown", "rewritten", "replaced by a copy", "replaced by a pipe",
                                       "replaced by a link to a"})
                QTest::addRow("%s before step %d", change, step) << step << QString(change) << QStringList{"a+c"};
        }
        // Unchanged for all that: the three stay together.
        QTest::newRow("nothing changes") << 2 << "none" << QStringList{"a+b+c"};
    }
    void filesChangingBetweenSteps()
    {
        QFETCH(int, step);
        QFETCH(QString, change);
        QFETCH(QStringList, expected);

        const QByteArray bytes = pattern(200000, 3);
        QList<FileItem> items;
        for (const char* n : {"a", "b", "c"})
            items << record(write(n, bytes));
        const QString b = m_dir.filePath("b");
        const QByteArray encodedB = QFile::encodeName(b);

        int reports = 0;
        bool changed = false;
        auto onProgress = [&](const Progress&) {
            // Counts every report but lets only one through: with step 1 the scan's first report
            // is number 0 and passes by, and the second one makes the change. A QVERIFY that fails
            // below leaves only this lambda; the scan itself goes on.
            if (reports++ != step)
                return;
            changed = true;
            if (change == "removed") {
                QVERIFY(QFile::remove(b));
            } else if (change == "grown") {
                QFile f(b);
                QVERIFY(f.open(QIODevice::Append));
                f.write("more");
            } else if (change == "rewritten") {
                // Another last byte, and a time a second later: same size.
                QFile f(b);
                QVERIFY(f.open(QIODevice::ReadWrite));
                // The last byte of the pattern is 164 here and '!' is 33, so the content does
                // change. Opening with ReadWrite keeps the other 199,999 bytes.
                QVERIFY(f.seek(bytes.size() - 1));
                f.write("!");
                // Closed before the time is set, since a write still in the buffer would reach the
                // disk later and replace that time.
                f.close();
                QVERIFY(TestSupport::setTimes(b, QFileInfo(b).lastModified().toSecsSinceEpoch() + 1));
            } else if (change == "replaced by a copy") {
                QVERIFY(QFile::remove(b));
                // The bytes and the size are the same as before, so comparing content would accept
                // it. The row expects it left out because it is another file than the one
                // examined.
                write("b", bytes);
            } else if (change == "replaced by a pipe") {
                QVERIFY(QFile::remove(b));
                // Nothing ever writes to this pipe, so a plain blocking open for reading would
                // hang the test.
                QCOMPARE(::mkfifo(encodedB.constData(), 0600), 0);
            } else if (change == "replaced by a link to a") {
                QVERIFY(QFile::remove(b));
                // Following the link would find the right bytes, but they are those of "a", which
                // would then be counted as its own duplicate.
                QVERIFY(QFile::link(m_dir.filePath("a"), b));
            } else {
                // The row "none" counts as done without touching anything. An unknown word sets
                // this to false, so a misspelt row fails.
                changed = change == "none";
            }
        };
        QHash<QString, QString> digests;
        const auto groups = DuplicateScanner::exactGroups(items, {}, onProgress, nullptr, nullptr, &digests);
        // Without this check the "nothing changes" row would pass even if the scan never reached
        // the step.
        QVERIFY2(changed, "the scan made no report at that step");
        QCOMPARE(names(groups), expected);
        // One digest serves for all members, because whatever is left in a group must hold the
        // original bytes.
        const QString digest = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        for (const QList<FileItem>& group : groups)
            for (const FileItem& f : group)
                QCOMPARE(digests.value(f.path), digest);
    }

    // A stop asked for while whole files are read ends the scan within about
    // a chunk a reader: far from all of two 16 GiB files (holes: no disk
    // used), even when the thread asking is late to run.
    void stopWhileReadingWholeFiles()
    {
        QList<FileItem> items;
        for (const char* n : {"a", "b"}) {
            QFile f(m_dir.filePath(n));
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Both files read as zeros throughout, so prefix and last look agree and the scan goes
            // on to read 32 GiB in whole. The cast comes first because 16 << 30 does not fit an
            // int.
            QVERIFY(f.resize(qint64(16) << 30));
            f.close();
            items << record(f.fileName());
        }
        DuplicateScanner::Counters counters;
        std::stop_source stop;
        std::atomic<bool> done{false};
        std::thread watcher([&] {
            // Waits for 64 MiB, by which time the whole reads are under way. `done` ends the loop
            // if the scan finishes with less, as the join below would otherwise wait for ever.
            while (!done.load() && counters.bytesRead.load() < (qint64(64) << 20))
                std::this_thread::yield();
            stop.request_stop();
        });
        const auto groups = DuplicateScanner::exactGroups(items, stop.get_token(), {}, &counters);
        done = true;
        // Joined before the checks: a failing QVERIFY returns from the function, and destroying a
        // thread that is still joinable ends the program.
        watcher.join();
        QVERIFY(groups.isEmpty());
        // The limit of 4 GiB leaves wide room above the 64 MiB mark for a late watcher, yet is an
        // eighth of what both files hold.
        QVERIFY2(counters.bytesRead.load() < (qint64(4) << 30), qPrintable(QString::number(counters.bytesRead.load())));
    }

    // A stop asked for at the scan's first report, with many size lists
    // still to settle, ends it: nothing found, and after the stop each reader
    // reads at most what is left of the file it is on.
    void stopWhileSettlingSizeLists()
    {
        constexpr int lists = 300;
        constexpr qint64 size = 20000;
        QList<FileItem> items;
        // Sizes run from 20,000 to 20,299 with two equal files of each, so there are 300 separate
        // lists and about 12 MB to read in all.
        for (int i = 0; i < lists; ++i)
            for (const char* copy : {"a", "b"})
                items << record(write(QString("%1%2").arg(i).arg(copy), pattern(size + i, 1)));
        std::stop_source stop;
        DuplicateScanner::Counters counters;
        // Stays at -1 when no report comes during the reading; 0 is a valid count for an early
        // one.
        qint64 readAtStop = -1;
        const auto groups = DuplicateScanner::exactGroups(
            items, stop.get_token(),
            [&](const Progress& p) {
                // Lets the sizing report pass and acts once only, so a later report cannot
                // overwrite the count taken at the stop.
                if (p.phase != Progress::Phase::hashing || stop.stop_requested())
                    return;
                // The stop comes before the count is taken. The other way round, bytes read
                // between the two would be charged to the time after the stop.
                stop.request_stop();
                readAtStop = counters.bytesRead.load();
            },
            &counters);
        QVERIFY2(readAtStop >= 0, "the scan made no report while it read");
        QVERIFY(groups.isEmpty());
        const qint64 afterStop = counters.bytesRead.load() - readAtStop;
        // Allows each reader one file of up to 20,300 bytes, just above the largest. With 8
        // readers that would be 162,400 bytes.
        QVERIFY2(afterStop <= DuplicateScanner::readingWidth() * (size + lists),
                 qPrintable(QString::number(afterStop)));
    }

    void groupKeepsInputOrder()
    {
        QList<FileItem> items;
        // Neither the order of the alphabet nor chance agreement with it: a scan that sorted its
        // groups by name would return a, m, z and fail.
        for (const char* n : {"z", "m", "a"})
            items << record(write(n, pattern(2000, 9)));
        const auto groups = DuplicateScanner::exactGroups(items, {}, {});
        // Both sizes are checked first because the loop below indexes into the lists.
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups[0].size(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(groups[0][i].path, items[i].path);
    }

    void applicationsNeverDuplicates()
    {
        FileItem a = record(write("a.desktop", pattern(100, 1)));
        FileItem b = record(write("b.desktop", pattern(100, 1)));
        // The two files have the same 100 bytes and would otherwise pair up. Setting the category
        // by hand keeps the test independent of how record() classifies them.
        a.categories = FileCategorySet{FileCategory::apps};
        b.categories = FileCategorySet{FileCategory::apps};
        QVERIFY(DuplicateScanner::exactGroups({a, b}, {}, {}).isEmpty());
    }

    void unreadableCopyLeavesTheOthers()
    {
        if (::geteuid() == 0)
            QSKIP("permissions do not stop the superuser");
        QList<FileItem> items;
        for (const char* n : {"a", "b", "c"})
            items << record(write(n, pattern(3000, 2)));
        // Taken away only after the files were recorded. The file keeps its size and still counts
        // as a candidate, but opening it fails, and that must not cost "a" and "c" their group.
        QVERIFY(QFile::setPermissions(items[1].path, QFileDevice::Permissions()));
        QCOMPARE(names(DuplicateScanner::exactGroups(items, {}, {})), QStringList{"a+c"});
    }

    void progressRisesToTheTotal()
    {
        QList<FileItem> items;
        // Size lists of 2, 3 and 2 small files, one unique file, and three
        // large files sharing their prefix (read again in whole).
        for (int i = 0; i < 2; ++i)
            items << record(write(QString("s%1").arg(i), pattern(100, char(i))));
        for (int i = 0; i < 3; ++i)
            items << record(write(QString("m%1").arg(i), pattern(200, 1)));
        for (int i = 0; i < 2; ++i)
            items << record(write(QString("l%1").arg(i), pattern(300, 1)));
        items << record(write("u", pattern(400, 1)));
        for (int i = 0; i < 3; ++i) {
            QByteArray big = pattern(DuplicateScanner::prefixBytes * 3, 5);
            // The change sits in the last byte, far beyond the prefix, so all three large files
            // share their prefix digest and the third is told apart only later.
            big[big.size() - 1] = char(i == 2 ? 'y' : 'x');
            items << record(write(QString("b%1").arg(i), big));
        }

        QList<Progress> reports;
        const QList<QList<FileItem>> groups =
            DuplicateScanner::exactGroups(items, {}, [&](const Progress& p) { reports << p; });
        QCOMPARE(groups.size(), 3); // m, l and two of the large files
        QVERIFY(reports.size() >= 2);
        QCOMPARE(reports[0].phase, Progress::Phase::sizing);
        QCOMPARE(reports[0].done, 0);
        // Sizing covers all 2 + 3 + 2 + 1 + 3 = 11 files. The hashing reports below have a total
        // of 10, because "u" has a size of its own and is never read.
        QCOMPARE(reports[0].total, 11);
        qint64 last = 0;
        for (qsizetype i = 1; i < reports.size(); ++i) {
            QCOMPARE(reports[i].phase, Progress::Phase::hashing);
            QCOMPARE(reports[i].total, 10);
            // A report may repeat the previous number but never go back. Files count once however
            // often they are read, so the large ones do not push `done` past 10.
            QVERIFY2(reports[i].done >= last && reports[i].done <= 10, qPrintable(QString::number(reports[i].done)));
            last = reports[i].done;
        }
        // Files that turn out not to be duplicates count as done too, or the last report would
        // stop short of the total.
        QCOMPARE(last, 10);
    }

    void stoppedScanFindsNothing()
    {
        QList<FileItem> items;
        for (const char* n : {"a", "b"})
            items << record(write(n, pattern(5000, 1)));
        std::stop_source stop;
        stop.request_stop();
        DuplicateScanner::Counters counters;
        QVERIFY(DuplicateScanner::exactGroups(items, stop.get_token(), {}, &counters).isEmpty());
        // Checks that no file was even opened, which an empty result alone would not show.
        QCOMPARE(counters.filesOpened.load(), 0);
    }

    void sparseFileAloneIsNeverRead()
    {
        const QString big = m_dir.filePath("sparse");
        QFile f(big);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(qint64(4) << 30));
        f.close();
        // The two sizes differ, so neither file has a possible partner and both stay unopened.
        QList<FileItem> items{record(big), record(write("small", pattern(10, 1)))};
        DuplicateScanner::Counters counters;
        QVERIFY(DuplicateScanner::exactGroups(items, {}, {}, &counters).isEmpty());
        QCOMPARE(counters.filesOpened.load(), 0);
    }

    void sha256Digests()
    {
        // One buffer is handed to all the calls below, so they also show that leftovers of an
        // earlier, larger read do not leak into a later digest.
        std::vector<char> buffer;
        const QString abc = write("abc", "abc");
        // A published test value for SHA-256, so this check does not depend on Qt's own hash being
        // right, as the later ones do.
        QCOMPARE(DuplicateScanner::sha256(abc, std::nullopt, std::nullopt, {}, buffer),
                 std::optional<QString>("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        // The prefix digest of a small file is the whole file's.
        QCOMPARE(DuplicateScanner::sha256(abc, 65536, std::nullopt, {}, buffer),
                 DuplicateScanner::sha256(abc, std::nullopt, std::nullopt, {}, buffer));
        // More than one chunk.
        const QByteArray large = pattern((1 << 20) * 2 + 17, 3);
        // The size is 2,097,169 bytes. The odd 17 make the last read a short one for any chunk
        // that is a power of two from 32 bytes up.
        const QString big = write("big", large);
        QCOMPARE(DuplicateScanner::sha256(big, std::nullopt, std::nullopt, {}, buffer),
                 std::optional<QString>(QCryptographicHash::hash(large, QCryptographicHash::Sha256).toHex()));
        QCOMPARE(
            DuplicateScanner::sha256(big, 65536, std::nullopt, {}, buffer),
            std::optional<QString>(QCryptographicHash::hash(large.left(65536), QCryptographicHash::Sha256).toHex()));

        // No digest: a missing file, a folder, a stopped read, a file that is
        // not the one examined.
        QCOMPARE(DuplicateScanner::sha256(m_dir.filePath("missing"), std::nullopt, std::nullopt, {}, buffer),
                 std::nullopt);
        QCOMPARE(DuplicateScanner::sha256(m_dir.path(), std::nullopt, std::nullopt, {}, buffer), std::nullopt);
        std::stop_source stop;
        stop.request_stop();
        QCOMPARE(DuplicateScanner::sha256(big, std::nullopt, std::nullopt, stop.get_token(), buffer), std::nullopt);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(big).constData(), &st), 0);
        // Both times are whole nanoseconds since the epoch. The seconds are widened to 64 bits
        // before they are multiplied, and the fields must follow the order in which Identity
        // declares them.
        const DuplicateScanner::Identity expected{quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
                                                  qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                                                  qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
        // The true identity has to be accepted first. Each copy below then changes a single field,
        // so a refusal can only come from that field.
        QVERIFY(DuplicateScanner::sha256(big, std::nullopt, expected, {}, buffer).has_value());
        DuplicateScanner::Identity otherSize = expected;
        otherSize.size += 1;
        QCOMPARE(DuplicateScanner::sha256(big, std::nullopt, otherSize, {}, buffer), std::nullopt);
        DuplicateScanner::Identity otherFile = expected;
        otherFile.inode += 1;
        QCOMPARE(DuplicateScanner::sha256(big, std::nullopt, otherFile, {}, buffer), std::nullopt);
        DuplicateScanner::Identity touched = expected;
        touched.modifiedNs -= 1'000'000'000;
        QCOMPARE(DuplicateScanner::sha256(big, std::nullopt, touched, {}, buffer), std::nullopt);
        DuplicateScanner::Identity statusChanged = expected;
        // This time matters by itself because a program can set a file's modification time back,
        // but the system moves the status-change time on whenever it does.
        statusChanged.changedNs -= 1'000'000'000;
        QCOMPARE(DuplicateScanner::sha256(big, std::nullopt, statusChanged, {}, buffer), std::nullopt);
    }
};

// Runs the tests with a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(tst_ExactScan)
#include "tst_exactscan.moc"
