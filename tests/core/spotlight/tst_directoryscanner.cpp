/*
 * Builds small folder trees in a temporary directory, walks them with DirectoryScanner, and
 * compares the paths that come back with the ones just written. Synchronous walks are the base
 * case; the coroutine forms are run to completion on the test thread and held to the same results.
 * Order is checked against a plain recursive walk kept here as the reference, and screen captures
 * against what a metadata query finds for the same folder. The tests share one temporary directory
 * and one work group, so each keeps to a subfolder of its own. Where order is not the point, both
 * sides are sorted before comparing, because the file system decides the listing order.
 */
#include "core/spotlight/DirectoryScanner.h"
#include "core/spotlight/LibraryScopes.h"
#include "platform/metadata/MetadataIndex.h"
#include "platform/metadata/MetadataQuery.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Keeps the order and any duplicates of the items, so comparing two results also compares walk
// order and shows a file listed twice.
QStringList pathsOf(const QList<FileItem>& items)
{
    QStringList out;
    for (const FileItem& i : items)
        out << i.path;
    return out;
}

QUrl dirUrl(const QString& path) { return QUrl::fromLocalFile(path); }

// The walk as a single file-manager enumerator makes it, written the plain
// way: each folder in the order the file system lists it (the same order
// QDir gives unsorted), depth-first, hidden entries and package contents
// skipped, links not followed.
void referenceWalk(const QString& dir, int level, int maxDepth, QStringList& out)
{
    // Hidden is not among the filters, so dot names are left out here and their folders are never
    // entered. System lets in entries such as dangling links, which the link tests below then
    // drop.
    const QFileInfoList entries =
        QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Unsorted);
    for (const QFileInfo& fi : entries) {
        // The entries of the root are level 1, so a maxDepth of 0 gives nothing and a maxDepth of
        // 8 still lists files lying seven folders down.
        if (level > maxDepth)
            continue;
        // QFileInfo answers isDir and isFile for the target of a link, so links have to be ruled
        // out separately. Without that, a link to a parent folder would be descended again and
        // again until the depth bound.
        const bool isDir = fi.isDir() && !fi.isSymLink();
        const bool isFile = fi.isFile() && !fi.isSymLink();
        // A package is a folder by type but is recorded like a file, and the descent below leaves
        // it closed.
        const bool isPackage = isDir && LibraryScopes::hasPackageExtension(fi.fileName());
        if ((isFile || isPackage) && !LibraryScopes::isNoise(fi.filePath())) {
            auto item = FileItem::fromDisk(fi.filePath());
            // A file that can be read but fits no category is left out, as is one that fromDisk
            // gives nothing for.
            if (item && !item->categories.isEmpty())
                out << fi.filePath();
        }
        // Descending at once, before the next sibling, is what makes the order depth-first:
        // everything in a folder comes out before the entry listed after it.
        if (isDir && !isPackage)
            referenceWalk(fi.filePath(), level + 1, maxDepth, out);
    }
}

} // namespace

// Each test names its own subfolder through root(), since files left by one test stay on disk
// while the later ones run.
class tst_DirectoryScanner : public QObject {
    Q_OBJECT

    TestSupport::TemporaryDir m_tmp;
    // Only composes the path and creates nothing, so a test can also use it for a folder meant to
    // be missing.
    QString root(const QString& name) const { return m_tmp.path() + "/" + name; }
    // The owner of the scans and listings; last, so that it goes first.
    Background::WorkGroup m_work;

private slots:
    void emptyRootsGiveNothing()
    {
        DirectoryScanner s;
        QVERIFY(s.walk().isEmpty());
        QVERIFY(QCoro::waitFor(s.scan(m_work)).isEmpty());
    }

    // Three kinds of unusable root stand before the good one: a missing folder, a plain file and a
    // URL that is not local. None may end the walk early, and the plain file is not listed itself
    // although its extension would qualify.
    void rootsThatCannotBeWalkedArePassedOver()
    {
        const QString a = root("skip/a");
        TestSupport::writeFile(a + "/one.pdf");
        TestSupport::writeFile(root("skip/plain.pdf"));
        DirectoryScanner s;
        s.roots = {dirUrl(root("skip/missing")), dirUrl(root("skip/plain.pdf")), QUrl("https://example.org/x"),
                   dirUrl(a)};
        QCOMPARE(pathsOf(s.walk()), QStringList{a + "/one.pdf"});
    }

    void whatIsListed_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("listed");
        QTest::newRow("document") << "report.pdf" << true;
        QTest::newRow("image in a folder") << "photos/a.jpg" << true;
        QTest::newRow("newline in the name") << "line\nbreak.txt" << true;
        QTest::newRow("spaces and accents") << "Résumé final (2).docx" << true;
        QTest::newRow("hidden file") << ".hidden.pdf" << false;
        QTest::newRow("inside hidden folder") << ".cache/thumb.png" << false;
        QTest::newRow("inside a package") << "Tool.app/Contents/Resources/icon.png" << false;
        QTest::newRow("inside a Pages package") << "Letter.pages/preview.jpg" << false;
        QTest::newRow("no category") << "README" << false;
        QTest::newRow("unknown extension") << "blob.zzqqxx" << false;
    }
    void whatIsListed()
    {
        QFETCH(QString, relative);
        QFETCH(bool, listed);
        // Every row gets a folder of its own, for example "listed-hidden_file", so files of
        // earlier rows cannot appear in the result and first() below is the row's own file.
        const QString base = root(QString("listed-%1").arg(QTest::currentDataTag()).replace(' ', '_'));
        const QString path = TestSupport::writeFile(base + "/" + relative, "x");
        DirectoryScanner s;
        s.roots = {dirUrl(base)};
        const QList<FileItem> items = s.walk();
        // Tests for the path rather than for an empty result, because in the package rows the
        // package itself may be listed while the file inside it must not be.
        QCOMPARE(pathsOf(items).contains(path), listed);
        if (listed)
            QCOMPARE(items.first().name, QFileInfo(path).fileName());
    }

    void packagesAreOneFile()
    {
        const QString base = root("packages");
        TestSupport::writeFile(base + "/Tool.app/Contents/Info.plist");
        TestSupport::writeFile(base + "/Letter.pages/Index.zip");
        TestSupport::writeFile(base + "/Build.dSYM/Contents/x.png"); // a package without a category
        DirectoryScanner s;
        s.roots = {dirUrl(base)};
        QStringList got = pathsOf(s.walk());
        got.sort();
        QCOMPARE(got, (QStringList{base + "/Letter.pages", base + "/Tool.app"}));
        for (const FileItem& i : s.walk()) {
            // A package is reported with size 0, not with the sum of what it holds.
            QCOMPARE(i.size, qint64(0));
            QVERIFY(i.categories.contains(i.name.endsWith(".app") ? FileCategory::apps : FileCategory::documents));
        }
    }

    void depthIsCountedFromTheRoot()
    {
        const QString base = root("depth");
        QString dir = base;
        // The file is written before dir moves one folder down, so at-level-1 lies in the base
        // itself and at-level-4 in d1/d2/d3.
        for (int level = 1; level <= 10; ++level) {
            TestSupport::writeFile(dir + QString("/at-level-%1.txt").arg(level));
            dir += QString("/d%1").arg(level);
        }
        // A package at level 9 is not looked at either.
        QDir().mkpath(base + "/d1/d2/d3/d4/d5/d6/d7/d8/Deep.app");

        // With maxDepth 3 the expected files are at-level-1.txt, d1/at-level-2.txt and
        // d1/d2/at-level-3.txt; with 0 the list stays empty, so even the root's own files are left
        // out.
        for (int maxDepth : {8, 3, 1, 0}) {
            DirectoryScanner s;
            s.roots = {dirUrl(base)};
            s.maxDepth = maxDepth;
            QStringList want;
            dir = base;
            for (int level = 1; level <= maxDepth; ++level) {
                want << dir + QString("/at-level-%1.txt").arg(level);
                dir += QString("/d%1").arg(level);
            }
            QStringList got = pathsOf(s.walk());
            got.sort();
            want.sort();
            QCOMPARE(got, want);
        }
    }

    void overlappingRootsListAFileOnceFromTheFirstRoot()
    {
        const QString base = root("overlap");
        TestSupport::writeFile(base + "/top.pdf");
        TestSupport::writeFile(base + "/inner/deep.pdf");
        TestSupport::writeFile(root("overlap-other/other.pdf"));

        DirectoryScanner s;
        // The inner folder comes before its parent and again at the end with a trailing slash.
        // deep.pdf is therefore claimed by the first root, the walk of the base adds only top.pdf,
        // and the last root adds nothing.
        s.roots = {dirUrl(base + "/inner"), dirUrl(root("overlap-other")), dirUrl(base), dirUrl(base + "/inner/")};
        QStringList got = pathsOf(s.walk());
        QCOMPARE(got.size(), 3);
        QCOMPARE(got[0], base + "/inner/deep.pdf");
        QCOMPARE(got[1], root("overlap-other/other.pdf"));
        QCOMPARE(got[2], base + "/top.pdf");
    }

    void orderIsDepthFirstInListingOrder()
    {
        // Enough folders that the walk reads several at once.
        const QString base = root("order");
        // Each of the 72 inner folders gives 15 documents, one image and one package, and each
        // outer round adds a PDF: 72 * 17 + 12 = 1236 records. The hidden image and the file
        // without a category do not count.
        for (int a = 0; a < 12; ++a) {
            for (int b = 0; b < 6; ++b) {
                const QString dir = base + QString("/f%1/g%2").arg(a).arg(b);
                for (int c = 0; c < 15; ++c)
                    TestSupport::writeFile(dir + QString("/doc%1.txt").arg(c));
                TestSupport::writeFile(dir + "/sub/x/y/img.png");
                TestSupport::writeFile(dir + "/.hidden/z.png");
                TestSupport::writeFile(dir + "/App.app/Contents/Info.plist");
                TestSupport::writeFile(dir + "/NOCATEGORY");
            }
            TestSupport::writeFile(base + QString("/f%1.pdf").arg(a));
        }
        QStringList want;
        // Starts at level 1 like the scanner. The deepest image is at level 6 (f, g, sub, x, y,
        // then the file), so the depth bound of 8 cuts nothing here.
        referenceWalk(base, 1, 8, want);
        // The largest limit tried below is 1000, so the tree must hold more than that for the
        // limit to cut anything.
        QVERIFY(want.size() > 1000);

        DirectoryScanner s;
        s.roots = {dirUrl(base)};
        // Folders read at the same time may finish in a different order on each run, so a single
        // matching round would prove little.
        for (int round = 0; round < 5; ++round)
            QCOMPARE(pathsOf(s.walk()), want);

        // Cut short by the limit: exactly the first records in walk order.
        for (int limit : {1, 17, 500, 1000}) {
            s.limit = limit;
            QCOMPARE(pathsOf(s.walk()), want.mid(0, limit));
        }
        // A limit of 0 means no records, not an unlimited walk.
        s.limit = 0;
        QVERIFY(s.walk().isEmpty());
    }

    // 61 folders of 1000 empty files make 61000, just above the 60000 at which a scanner with its
    // limit left alone stops.
    void moreThanSixtyThousandFilesStopAtTheLimit()
    {
        const QString base = root("many");
        for (int d = 0; d < 61; ++d) {
            const QByteArray dir = QFile::encodeName(base + QString("/folder%1").arg(d));
            QVERIFY(QDir().mkpath(QString::fromUtf8(dir)));
            for (int f = 0; f < 1000; ++f) {
                const QByteArray p = dir + "/n" + QByteArray::number(f) + ".txt";
                const int fd = ::open(p.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
                QVERIFY(fd >= 0);
                ::close(fd);
            }
        }
        DirectoryScanner s;
        s.roots = {dirUrl(base)};
        const QList<FileItem> capped = s.walk();
        QCOMPARE(capped.size(), 60000);
        s.limit = 1000000;
        const QList<FileItem> all = s.walk();
        QCOMPARE(all.size(), 61000);
        // The capped result must be the beginning of the full walk, not just some 60000 of the
        // files.
        QCOMPARE(pathsOf(capped), pathsOf(all.mid(0, 60000)));
        // Frees the 61000 files now instead of leaving them until the shared directory is removed
        // at the end.
        QDir(base).removeRecursively();
    }

    void linksAreNeitherListedNorFollowed()
    {
        const QString base = root("links");
        const QString real = TestSupport::writeFile(base + "/real/a.pdf");
        QVERIFY(QFile::link(base, base + "/real/loop"));      // a loop back up
        QVERIFY(QFile::link(real, base + "/real/alias.pdf")); // a link to a file
        QVERIFY(QFile::link(base + "/nowhere", base + "/dangling.pdf"));
        // Lies beside the base, not in it, so the first walk never meets this link.
        QVERIFY(QFile::link(base + "/real", root("links-root"))); // a root that is a link

        DirectoryScanner s;
        s.roots = {dirUrl(base)};
        QCOMPARE(pathsOf(s.walk()), QStringList{real});
        s.roots = {dirUrl(root("links-root"))};
        // A link given as a root is entered, unlike one met during the walk, and the paths keep
        // the spelling of the root as given instead of the resolved folder. The loop and the alias
        // inside are still skipped.
        QCOMPARE(pathsOf(s.walk()), QStringList{root("links-root/a.pdf")});
    }

    void namesThatAreNotUtf8ArePassedOver()
    {
        const QString base = root("bytes");
        const QString good = TestSupport::writeFile(base + "/good.pdf");
        const QByteArray b = QFile::encodeName(base);
        // A byte that UTF-8 never uses, an overlong form and an encoded surrogate. They go through
        // the system calls as raw bytes, because a QString could not carry them unchanged.
        for (const QByteArray& bad :
             {QByteArray("/bad\xff.pdf"), QByteArray("/over\xc0\xaf.pdf"), QByteArray("/sur\xed\xa0\x80.pdf")}) {
            const int fd = ::open((b + bad).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        // The file inside has a proper name, but its full path is not valid UTF-8, so the whole
        // folder has to be passed over.
        QVERIFY(::mkdir((b + "/dir\xfe").constData(), 0755) == 0);
        const int fd = ::open((b + "/dir\xfe/inside.pdf").constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);

        DirectoryScanner s;
        s.roots = {dirUrl(base)};
        QCOMPARE(pathsOf(s.walk()), QStringList{good});
        QCOMPARE(pathsOf(DirectoryScanner::listFolderNow(base)), QStringList{good});
    }

    void unreadableFoldersGiveWhatCanBeRead()
    {
        // Permission bits do not stop the superuser from reading, so the closed folder would be
        // listed and the comparison would fail.
        if (::geteuid() == 0)
            QSKIP("the superuser reads every folder");
        const QString base = root("locked");
        const QString open = TestSupport::writeFile(base + "/open/a.pdf");
        TestSupport::writeFile(base + "/closed/b.pdf");
        QFile::setPermissions(base + "/closed", QFileDevice::Permissions());
        DirectoryScanner s;
        s.roots = {dirUrl(base)};
        const QStringList got = pathsOf(s.walk());
        // Both results are taken while the folder is closed and checked only after its permissions
        // are back. A failing QCOMPARE returns from the test at once and would otherwise leave a
        // folder that cannot be cleaned up.
        const bool listedNothing = DirectoryScanner::listFolderNow(base + "/closed").isEmpty();
        QFile::setPermissions(base + "/closed",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(got, QStringList{open});
        QVERIFY(listedNothing);
    }

    void foldersDeletedDuringTheWalk()
    {
        // Another thread removes folders while the walk runs: the walk gives a
        // subset of the files, each once, and ends.
        const QString base = root("vanishing");
        QSet<QString> made;
        for (int d = 0; d < 150; ++d)
            for (int f = 0; f < 20; ++f)
                made.insert(TestSupport::writeFile(base + QString("/d%1/e/f%2.txt").arg(d).arg(f)));
        std::atomic<bool> done{false};
        std::thread remover([&] {
            // Deletes from the highest number down and looks at done before each folder, so it
            // stops soon after the walk has ended.
            for (int d = 149; d >= 0 && !done; --d)
                QDir(base + QString("/d%1").arg(d)).removeRecursively();
        });
        DirectoryScanner s;
        s.roots = {dirUrl(base)};
        const QStringList got = pathsOf(s.walk());
        done = true;
        // Joined before the first check, since a failing check returns and destroying a thread
        // that is still joinable ends the program.
        remover.join();
        // A set drops duplicates, so equal sizes mean that no path came twice. How many files were
        // found depends on timing and is not checked.
        QCOMPARE(QSet<QString>(got.begin(), got.end()).size(), got.size());
        for (const QString& p : got)
            QVERIFY2(made.contains(p), qPrintable(p));
    }

    void screenCapturesAsTheIndexSeesThem()
    {
        // One rule for both: the name, or an image directly in a "Screenshots" folder.
        const QString base = root("captures");
        const QStringList captures{
            TestSupport::writeFile(base + "/Desktop/Screenshot from 2024-05-01 10-00-00.png"),
            TestSupport::writeFile(base + "/Desktop/screenshot_2024.JPG"),
            TestSupport::writeFile(base + "/Pictures/Screenshots/window.png"),
            TestSupport::writeFile(base + "/Pictures/SCREENSHOTS/upper.webp"),
        };
        // Each misses the rule in one way: a fitting name that is not an image, an image with an
        // ordinary name, an image one folder too deep, and a text file directly in the right
        // folder.
        const QStringList others{
            TestSupport::writeFile(base + "/Desktop/Screenshot notes.pdf"),
            TestSupport::writeFile(base + "/Desktop/holiday.png"),
            TestSupport::writeFile(base + "/Pictures/Screenshots/deeper/other.png"),
            TestSupport::writeFile(base + "/Pictures/Screenshots/list.txt"),
        };
        DirectoryScanner s;
        s.roots = {dirUrl(base)};
        QStringList walked;
        for (const FileItem& i : s.walk()) {
            // The flag and the category state the same fact and must agree for every item,
            // including those that are not captures.
            QCOMPARE(i.isScreenCapture, i.categories.contains(FileCategory::screenshots));
            if (i.isScreenCapture)
                walked << i.path;
        }
        walked.sort();
        QStringList want = captures;
        want.sort();
        QCOMPARE(walked, want);
        // A folder's own listing and a single file read by path say the same.
        for (const QString& p : captures + others) {
            const auto item = FileItem::fromDisk(p);
            QVERIFY(item);
            QCOMPARE(item->isScreenCapture, captures.contains(p));
        }
        const QList<FileItem> listed = DirectoryScanner::listFolderNow(base + "/Pictures/Screenshots");
        for (const FileItem& i : listed)
            QCOMPARE(i.isScreenCapture, captures.contains(i.path));

        MetadataIndex index;
        MetadataQuery q(index);
        q.setPredicate(MetadataPredicate::equal("kMDItemIsScreenCapture", qint64(1)));
        q.setSearchScopes({base});
        // Connected before start(), so that a gathering which finishes quickly is not missed.
        QSignalSpy done(&q, &MetadataQuery::gatheringFinished);
        QVERIFY(q.start());
        QVERIFY(done.wait(TestSupport::kDeadlineMs));
        QStringList indexed;
        for (int i = 0; i < q.resultCount(); ++i)
            if (auto item = q.result(i))
                indexed << item->path();
        indexed.sort();
        QCOMPARE(indexed, want);
    }

    void scanRunsOffTheCallingThreadAndKeepsItsFields()
    {
        const QString base = root("async");
        TestSupport::writeFile(base + "/a.pdf");
        TestSupport::writeFile(base + "/b/c.png");
        DirectoryScanner s;
        s.roots = {dirUrl(base)};
        const QStringList want = pathsOf(s.walk());
        QCOMPARE(want.size(), 2);

        // The scanner is a temporary gone before the walk ends.
        auto task = DirectoryScanner{{dirUrl(base)}, 60000, 8}.scan(m_work);
        // The scanner that made this task was destroyed at the end of the statement above, so the
        // running scan can rely only on what it took over: the roots, the limit and the depth.
        QCOMPARE(pathsOf(QCoro::waitFor(task)), want);
    }

    void aStoppedWalkReadsNothing()
    {
        // A walk asked to stop before it begins reads no folder, whoever
        // asks: the caller, or the owner of the scan.
        const QString base = root("stopping");
        for (int i = 0; i < 20; ++i)
            TestSupport::writeFile(base + QStringLiteral("/d%1/f.pdf").arg(i));
        DirectoryScanner s;
        s.roots = {dirUrl(base)};
        // Shows that the tree does give 20 files, so the empty results below come from the stop
        // and not from a wrong root.
        QCOMPARE(s.walk().size(), 20);
        std::stop_source stop;
        stop.request_stop();
        QVERIFY(s.walk(stop.get_token()).isEmpty());
        QVERIFY(QCoro::waitFor(s.scan(m_work, stop.get_token())).isEmpty());
        Background::WorkGroup stopped;
        stopped.requestStop();
        QVERIFY(QCoro::waitFor(s.scan(stopped)).isEmpty());
        QVERIFY(QCoro::waitFor(DirectoryScanner::listFolder(dirUrl(base), stopped)).isEmpty());
        // Stopping the other group and the token leaves the scanner and m_work usable: the same
        // scan, owned by a group that was not stopped, gives all 20 again.
        QCOMPARE(QCoro::waitFor(s.scan(m_work)).size(), 20);
    }

    void listFolder()
    {
        const QString base = root("list");
        // Added in this order, so the later one has the later date added,
        // while its modification date is far older.
        const QString older = TestSupport::writeFile(base + "/added-first.pdf");
        // The pauses keep the time stamps of the two files apart, so that their order does not
        // hang on the clock's resolution.
        QTest::qWait(20);
        const QString newer = TestSupport::writeFile(base + "/added-second.pdf");
        QTest::qWait(20);
        // Moves the first file a day ahead and, below, the second a year back. Sorting by
        // modification date would put the first on top, while creation and last status change both
        // still favour the second.
        TestSupport::setTimes(older, QDateTime::currentSecsSinceEpoch() + 86400);
        QTest::qWait(20);
        TestSupport::setTimes(newer, QDateTime::currentSecsSinceEpoch() - 365 * 86400);
        QVERIFY(QDir().mkpath(base + "/subfolder"));
        TestSupport::writeFile(base + "/subfolder/not-listed.pdf");
        TestSupport::writeFile(base + "/.hidden.pdf");
        const QString plain = TestSupport::writeFile(base + "/NOCATEGORY");

        const QList<FileItem> items = QCoro::waitFor(DirectoryScanner::listFolder(dirUrl(base), m_work));
        const QStringList got = pathsOf(items);
        // Both PDFs, the subfolder and the file without a category. Unlike the walk, a folder
        // listing keeps plain folders and uncategorised files; hidden entries and the subfolder's
        // contents stay out.
        QCOMPARE(got.size(), 4);
        QVERIFY(got.contains(base + "/subfolder"));
        QVERIFY(got.contains(plain));
        QVERIFY(got.indexOf(newer) < got.indexOf(older));
        // Newest first over the whole list, with equal dates allowed next to each other.
        for (int i = 1; i < items.size(); ++i)
            QVERIFY(items[i - 1].effectiveDate() >= items[i].effectiveDate());

        QVERIFY(QCoro::waitFor(DirectoryScanner::listFolder(dirUrl(root("list-missing")), m_work)).isEmpty());
        // A path that names a file gives an empty list, just as the missing folder does.
        QVERIFY(DirectoryScanner::listFolderNow(plain).isEmpty());
    }
};

// Runs with a core application only: the coroutine waits and the signal spy need an event loop,
// but no display.
QTEST_GUILESS_MAIN(tst_DirectoryScanner)
#include "tst_directoryscanner.moc"
