#include "MetadataTestSupport.h"
#include "support/Deadline.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace MetadataTests;

namespace {

// Heap bytes in use (every arena, and large blocks mapped on their own).
qint64 heapInUse()
{
    const struct mallinfo2 m = ::mallinfo2();
    return qint64(m.uordblks + m.hblkhd);
}

// A recently-used list naming one file, last used on 1 March 2024 at 10:00 UTC.
QByteArray recentlyUsedList(const QString& file)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\">\n<bookmark href=\""
        + QUrl::fromLocalFile(file).toEncoded()
        + "\" added=\"2024-02-01T10:00:00Z\" modified=\"2024-03-01T10:00:00Z\"/>\n</xbel>\n";
}

// Makes each folder (encoded) with `files` empty files in it: seed0.txt,
// seed1.txt, ...
bool makeSeededFolders(const QList<QByteArray>& folders, int files)
{
    for (const QByteArray& folder : folders) {
        if (!QDir().mkpath(QFile::decodeName(folder)))
            return false;
        for (int i = 0; i < files; ++i) {
            const int fd = ::open((folder + "/seed" + QByteArray::number(i) + ".txt").constData(),
                                  O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd < 0 || ::close(fd) != 0)
                return false;
        }
    }
    return true;
}

// An index that learns of changes only through its watches: a re-check would
// come too late to pass.
MetadataIndex::Options watchedOnly()
{
    MetadataIndex::Options options;
    options.recheckIntervalMs = 3600 * 1000;
    options.notificationBatchingInterval = kTestBatchingMs;
    return options;
}

// Starts `q` and, at the same moment, `change` on a thread of its own; true
// once the query's first gather is over and `change` has returned.
bool gatherWhile(MetadataQuery& q, const std::function<void()>& change)
{
    std::atomic<bool> go{false};
    std::jthread maker([&] {
        while (!go.load())
            std::this_thread::yield();
        change();
    });
    const auto release = qScopeGuard([&] { go = true; }); // before the maker is joined, however this ends
    QSignalSpy done(&q, &MetadataQuery::gatheringFinished);
    if (!q.start())
        return false;
    go = true;
    return done.wait(TestSupport::kDeadlineMs);
}

} // namespace

class tst_MetadataIndex : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void everyFolderIsWatchedFromItsListing_data();
    void everyFolderIsWatchedFromItsListing();
    void filesMadeDuringTheFirstGatherAreKept();
    void foldersReplacedDuringTheFirstGatherAreListed_data();
    void foldersReplacedDuringTheFirstGatherAreListed();
    void watchLimitFallsBackToRechecks();
    void fullyWatchedIndexHasNoTimer();
    void whereFromsFromExtendedAttributes();
    void longWhereFromsAreKeptCutButMatchInFull();
    void whereFromsOfManyFilesStayWithinABudget();
    void textContentOfPlainTextFiles();
    void textSearchNeverWaitsOnAPipe();
    void pixelSizesArriveInALaterUpdate();
    void lastUsedFromTheRecentlyUsedList();
    void lastUsedInTheFirstAnswerOfAQueryStartedBeforeTheCrawl();
    void pathsFollowAFolderRenamedOrMoved();
};

void tst_MetadataIndex::initTestCase() { MetadataIndex::shared().setNotificationBatchingInterval(kTestBatchingMs); }

void tst_MetadataIndex::everyFolderIsWatchedFromItsListing_data()
{
    QTest::addColumn<bool>("throughLink"); // the scope is a symbolic link to the tree
    QTest::addColumn<QString>("folder");   // where files change, below the tree
    QTest::addColumn<bool>("madeLater");   // the folder is made after the first gather

    QTest::newRow("the scope itself") << false << "" << false;
    QTest::newRow("four levels down") << false << "a/b/c/d" << false;
    QTest::newRow("a scope reached through a link") << true << "a/b" << false;
    QTest::newRow("a folder made after the first gather") << false << "late/inner" << true;
}

void tst_MetadataIndex::everyFolderIsWatchedFromItsListing()
{
    // Each folder's watch is taken from the folder the crawl opened, before
    // its entries are read. With no re-check to fall back on, a file added
    // or rewritten in place anywhere is seen only through that watch; the
    // process's working folder stays where it was.
    QFETCH(bool, throughLink);
    QFETCH(QString, folder);
    QFETCH(bool, madeLater);
    QTemporaryDir dir;
    const QString tree = dir.path() + "/tree";
    write(tree + "/top.txt");
    write(tree + "/a/b/c/d/deep.txt");
    write(tree + "/a/side/other.txt");
    QString scope = tree;
    if (throughLink) {
        scope = dir.path() + "/link";
        QVERIFY(QFile::link(tree, scope));
    }
    const QString workingFolder = QDir::currentPath();
    MetadataIndex index(watchedOnly());
    MetadataQuery q(index);
    setUp(q, kAnyData, {scope});
    QVERIFY(gather(q));
    QCOMPARE(q.resultCount(), 3);
    const MetadataIndex::Stats s = index.stats();
    QCOMPARE(s.watchedFolders, 6); // the scope, a, a/b, a/b/c, a/b/c/d, a/side
    QCOMPARE(s.polledFolders, 0);
    QVERIFY(!s.rechecking);
    QCOMPARE(QDir::currentPath(), workingFolder);

    const QString target = folder.isEmpty() ? tree : tree + "/" + folder;
    if (madeLater) {
        QVERIFY(QDir().mkpath(target));
        QTRY_COMPARE_WITH_TIMEOUT(index.stats().watchedFolders, 8, TestSupport::kDeadlineMs);
    }
    write(target + "/added.txt");
    QTRY_COMPARE_WITH_TIMEOUT(q.resultCount(), 4, TestSupport::kDeadlineMs);
    QVERIFY(names(q).contains("added.txt"));

    // Rewritten in place: the folder's own listing stays the same.
    write(target + "/added.txt", "longer contents");
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (int i = 0; i < q.resultCount(); ++i)
                if (auto item = q.result(i); item && item->path().endsWith("/added.txt"))
                    return item->size() == qint64(15);
            return false;
        }(),
        TestSupport::kDeadlineMs);
    QCOMPARE(QDir::currentPath(), workingFolder);
    QCOMPARE(index.stats().polledFolders, 0);
}

void tst_MetadataIndex::filesMadeDuringTheFirstGatherAreKept()
{
    // Files appear in every folder while the first crawl lists them: each is
    // either listed or heard of through its folder's watch, whichever comes
    // first, and none is lost (no re-check would find it in time).
    QTemporaryDir dir;
    const QString root = dir.path();
    constexpr int kFolders = 40, kSeeds = 50, kLate = 10;
    QList<QByteArray> folders;
    for (int f = 0; f < kFolders; ++f)
        folders << QFile::encodeName(root + QStringLiteral("/f%1/g%2").arg(f / 8).arg(f));
    QVERIFY(makeSeededFolders(folders, kSeeds));
    MetadataIndex index(watchedOnly());
    MetadataQuery q(index);
    setUp(q, kAnyData, {root});
    QVERIFY(gatherWhile(q, [&] {
        for (int i = 0; i < kLate; ++i)
            for (const QByteArray& folder : std::as_const(folders))
                ::close(::open((folder + "/late" + QByteArray::number(i) + ".txt").constData(),
                               O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    }));
    QTRY_COMPARE_WITH_TIMEOUT(q.resultCount(), kFolders * (kSeeds + kLate), TestSupport::kDeadlineMs);
}

void tst_MetadataIndex::foldersReplacedDuringTheFirstGatherAreListed_data()
{
    QTest::addColumn<bool>("deleted"); // else moved aside
    QTest::newRow("moved aside") << false;
    QTest::newRow("deleted") << true;
}

void tst_MetadataIndex::foldersReplacedDuringTheFirstGatherAreListed()
{
    // While the first crawl runs, folders it found but may not have listed
    // yet are moved aside or deleted, and made again under their old name
    // with another file. What a folder's job learnt of it when the folder was
    // found goes stale with it: the new folder under the old name is listed
    // (possibly in the deleted one's place in the index), and so is the one
    // moved aside, under its new name.
    QFETCH(bool, deleted);
    QTemporaryDir dir;
    const QString root = dir.path();
    constexpr int kFolders = 64, kFiles = 20;
    QList<QByteArray> found; // the folders the maker replaces
    for (int f = 0; f < kFolders; ++f)
        found << QFile::encodeName(root + QStringLiteral("/f%1/g%2/inner").arg(f % 6).arg(f));
    QVERIFY(makeSeededFolders(found, kFiles));
    MetadataIndex::Options options = watchedOnly();
    options.walkerThreads = 2;
    MetadataIndex index(options);
    MetadataQuery q(index);
    setUp(q, kAnyData, {root});
    QVERIFY(gatherWhile(q, [&] {
        for (const QByteArray& folder : std::as_const(found)) {
            // The new folder is made before the old one is deleted, so it
            // never has the old one's inode.
            const QByteArray made = folder + "-new";
            ::mkdir(made.constData(), 0755);
            ::close(::open((made + "/new.txt").constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
            if (deleted) {
                for (int i = 0; i < kFiles; ++i)
                    ::unlink((folder + "/seed" + QByteArray::number(i) + ".txt").constData());
                ::rmdir(folder.constData());
            } else {
                ::rename(folder.constData(), (folder + "-moved").constData());
            }
            ::rename(made.constData(), folder.constData());
        }
    }));
    // The last renames can reach the index after the count is right (a new
    // folder listed under its first name, and moved after): what is missing
    // is asked until nothing is or the deadline passes.
    const auto missing = [&] {
        QStringList paths;
        for (int i = 0; i < q.resultCount(); ++i)
            if (auto item = q.result(i))
                paths << item->path();
        for (const QByteArray& folder : std::as_const(found)) {
            const QString f = QFile::decodeName(folder);
            if (!paths.contains(f + "/new.txt"))
                return f + "/new.txt";
            if (!deleted && !paths.contains(f + "-moved/seed0.txt"))
                return f + "-moved/seed0.txt";
        }
        return QString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(missing(), QString(), TestSupport::kDeadlineMs);
    QTRY_COMPARE_WITH_TIMEOUT(q.resultCount(), kFolders * (deleted ? 1 : kFiles + 1), TestSupport::kDeadlineMs);
}

void tst_MetadataIndex::watchLimitFallsBackToRechecks()
{
    QTemporaryDir dir;
    const QString root = dir.path();
    for (const char* sub : {"a", "b", "c", "d", "e"})
        write(root + "/" + sub + "/seed.txt");
    MetadataIndex::Options options;
    options.watchBudget = 2;
    options.recheckIntervalMs = 200;
    options.notificationBatchingInterval = kTestBatchingMs;
    // Said once in the log, with the remedy.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("inotify watch limit is reached.*re-checked every 0.2 s.*"
                                            "fs\\.inotify\\.max_user_watches="));
    MetadataIndex index(options);
    {
        MetadataQuery q(index);
        setUp(q, kAnyData, {root});
        QVERIFY(gather(q));
        QCOMPARE(q.resultCount(), 5);
        const MetadataIndex::Stats s = index.stats();
        QCOMPARE(s.watchedFolders, 2);
        QCOMPARE(s.polledFolders, 4); // the scope folder and five subfolders, two of them watched
        QVERIFY(index.watchLimitReached());
        // The index's thread turns the re-check on once it has taken in the
        // walk, which may be just after the query hears of the gather.
        QTRY_VERIFY(index.stats().rechecking);
        // A change in every folder is seen, watched or not.
        for (const char* sub : {"a", "b", "c", "d", "e"})
            write(root + "/" + sub + "/added.txt");
        QTRY_COMPARE_WITH_TIMEOUT(q.resultCount(), 10, TestSupport::kDeadlineMs);
        QVERIFY(QFile::remove(root + "/e/seed.txt"));
        QVERIFY(QFile::remove(root + "/a/seed.txt"));
        QTRY_COMPARE_WITH_TIMEOUT(q.resultCount(), 8, TestSupport::kDeadlineMs);
        QCOMPARE(index.stats().watchedFolders, 2);
    }
}

void tst_MetadataIndex::fullyWatchedIndexHasNoTimer()
{
    // Every folder has a watch and the recently-used list's folder does not
    // exist yet: nothing is left for a timer to re-check, and the list is
    // still read once it appears.
    QTemporaryDir dir;
    const QString root = dir.path() + "/files";
    const QString used = write(root + "/a/used.txt", "x", 1'500'000'000);
    write(root + "/b/unused.txt", "x", 1'500'000'000);
    const QString list = dir.path() + "/share/later/recently-used.xbel";
    MetadataIndex::Options options = watchedOnly();
    options.recentlyUsedPath = list;
    MetadataIndex index(options);
    MetadataQuery q(index);
    const QDateTime cut(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    setUp(q, P::comparison("kMDItemLastUsedDate", MetadataPredicate::Operator::greaterOrEqual, cut), {root});
    QVERIFY(gather(q));
    QCOMPARE(q.resultCount(), 0);
    QCOMPARE(index.stats().polledFolders, 0);
    QVERIFY(!index.stats().rechecking);
    QVERIFY(!index.watchLimitReached());

    QVERIFY(QDir().mkpath(QFileInfo(list).absolutePath()));
    TestSupport::writeFile(list + ".tmp", recentlyUsedList(used));
    QVERIFY(QFile::rename(list + ".tmp", list));
    QTRY_COMPARE_WITH_TIMEOUT(names(q), QStringList({"used.txt"}), TestSupport::kDeadlineMs);
    QVERIFY(!index.stats().rechecking);
}

void tst_MetadataIndex::whereFromsFromExtendedAttributes()
{
    QTemporaryDir dir;
    const QString file = write(dir.path() + "/download.zip");
    write(dir.path() + "/plain.zip");
    const QByteArray path = QFile::encodeName(file);
    const QByteArray origin = "https://github.com/owner/repo/archive.zip";
    const QByteArray referrer = "https://github.com/owner/repo";
    if (::setxattr(path.constData(), "user.xdg.origin.url", origin.constData(), size_t(origin.size()), 0) != 0)
        QSKIP("the file system keeps no user extended attributes");
    QVERIFY(::setxattr(path.constData(), "user.xdg.referrer.url", referrer.constData(), size_t(referrer.size()), 0)
            == 0);
    MetadataQuery q;
    setUp(q,
          P::like("kMDItemWhereFroms", QStringLiteral("*GITHUB.COM/owner*"),
                  P::caseInsensitive | P::diacriticInsensitive),
          {dir.path()});
    QVERIFY(gather(q));
    QCOMPARE(names(q), QStringList({"download.zip"}));
    QCOMPARE(q.result(0)->value("kMDItemWhereFroms").toStringList(),
             QStringList({QString::fromLatin1(origin), QString::fromLatin1(referrer)}));

    // Attributes written later are seen through the file's change event.
    const QByteArray other = QFile::encodeName(dir.path() + "/plain.zip");
    QVERIFY(::setxattr(other.constData(), "user.xdg.origin.url", origin.constData(), size_t(origin.size()), 0) == 0);
    QTRY_COMPARE_WITH_TIMEOUT(sortedNames(q), QStringList({"download.zip", "plain.zip"}), TestSupport::kDeadlineMs);
}

void tst_MetadataIndex::longWhereFromsAreKeptCutButMatchInFull()
{
    QTemporaryDir dir;
    const QString file = write(dir.path() + "/signed.zip");
    const QByteArray origin = "https://downloads.example.org/" + QByteArray(2900, 'a') + "/needle.zip";
    const QByteArray referrer = "https://example.org/page";
    if (!setAttribute(file, "user.xdg.origin.url", origin))
        QSKIP("the file system keeps no user extended attributes this long");
    QVERIFY(setAttribute(file, "user.xdg.referrer.url", referrer));

    // A predicate sees the whole value...
    MetadataQuery q;
    setUp(q, P::like("kMDItemWhereFroms", QStringLiteral("*needle*"), 0), {dir.path()});
    QVERIFY(gather(q));
    QCOMPARE(names(q), QStringList({"signed.zip"}));
    // ...while the index keeps the start of each URL, within its bound.
    auto kept = [&] { return q.result(0)->value("kMDItemWhereFroms").toStringList(); };
    QTRY_VERIFY_WITH_TIMEOUT(!kept().isEmpty(), TestSupport::kDeadlineMs);
    const QStringList values = kept();
    QCOMPARE(values.size(), 2);
    QVERIFY(values[0].startsWith("https://downloads.example.org/aaa"));
    QVERIFY2(values[0].toUtf8().size() <= 1024, qPrintable(QString::number(values[0].size())));
    QCOMPARE(values[1], QString::fromLatin1(referrer));

    // Asked again, the predicate still matches past the cut.
    MetadataQuery again;
    setUp(again, P::like("kMDItemWhereFroms", QStringLiteral("*needle*"), 0), {dir.path()});
    QVERIFY(gather(again));
    QCOMPARE(names(again), QStringList({"signed.zip"}));
}

void tst_MetadataIndex::whereFromsOfManyFilesStayWithinABudget()
{
    // 2,500 files carrying 1.9 KB of origin and referrer URLs each: held as
    // read they take about 10 MB; the index keeps at most its budget of them
    // (1 MiB here, 16 MiB unless set).
    QTemporaryDir dir;
    const QString root = dir.path();
    const QByteArray origin = "https://cdn.example.org/" + QByteArray(950, 'o');
    const QByteArray referrer = "https://www.example.org/" + QByteArray(900, 'r');
    const int files = 2500;
    for (int d = 0; d < files / 500; ++d)
        QVERIFY(QDir().mkpath(root + QStringLiteral("/d%1").arg(d)));
    for (int i = 0; i < files; ++i) {
        const QByteArray path = QFile::encodeName(root + QStringLiteral("/d%1/file%2.zip").arg(i / 500).arg(i));
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        const QByteArray own = origin + QByteArray::number(i);
        const bool set = ::fsetxattr(fd, "user.xdg.origin.url", own.constData(), size_t(own.size()), 0) == 0
            && ::fsetxattr(fd, "user.xdg.referrer.url", referrer.constData(), size_t(referrer.size()), 0) == 0;
        ::close(fd);
        if (!set && i == 0)
            QSKIP("the file system keeps no user extended attributes");
        QVERIFY(set);
    }

    ::malloc_trim(0);
    const qint64 before = heapInUse();
    {
        MetadataIndex::Options options;
        options.whereFromsBudget = 1 << 20;
        MetadataIndex index(options);
        {
            // Testing where-froms reads every file's: the first answer does
            // not wait for 2,500 files' reads, the rest follows in one update.
            MetadataQuery q(index);
            setUp(q, P::like("kMDItemWhereFroms", QStringLiteral("*cdn.example.org*"), 0), {root});
            QVERIFY(gather(q));
            QVERIFY(q.isResolving());
            QVERIFY(q.resultCount() < files);
            QSignalSpy updated(&q, &MetadataQuery::updated);
            QTRY_VERIFY_WITH_TIMEOUT(!q.isResolving(), TestSupport::kDeadlineMs);
            QCOMPARE(updated.count(), 1);
            QCOMPARE(q.resultCount(), files);
            // The background reader has had its turn at them too.
            QTest::qWait(1500);
            const qint64 grown = heapInUse() - before;
            // The budget, the records (a 1 MiB block of names among them) and the results.
            QVERIFY2(grown < 6'000'000, qPrintable(QStringLiteral("%1 MB").arg(grown / 1e6)));
            // The index counts what it keeps.
            QVERIFY(index.stats().memoryBytes < 4'000'000);

            // A file past the budget is still found by its origins.
            MetadataQuery one(index);
            setUp(one, P::like("kMDItemWhereFroms", QStringLiteral("*o2499"), 0), {root});
            QVERIFY(gather(one));
            QTRY_VERIFY_WITH_TIMEOUT(!one.isResolving(), TestSupport::kDeadlineMs);
            QCOMPARE(names(one), QStringList({"file2499.zip"}));
        }
    }
}

void tst_MetadataIndex::textContentOfPlainTextFiles()
{
    QTemporaryDir dir;
    write(dir.path() + "/letter.txt", "Dear friend, the Needle is in the haystack.");
    write(dir.path() + "/other.txt", "nothing to see");
    write(dir.path() + "/binary.txt", QByteArray("needle\0\0\0", 9));
    write(dir.path() + "/image.png", "needle");
    MetadataQuery q;
    setUp(q, P::like("kMDItemTextContent", QStringLiteral("*needle*"), P::caseInsensitive | P::diacriticInsensitive),
          {dir.path()});
    QVERIFY(gather(q));
    QCOMPARE(names(q), QStringList({"letter.txt"}));
    QVERIFY(q.result(0)->value("kMDItemTextContent").toString().contains("haystack"));

    // New contents are read anew.
    write(dir.path() + "/other.txt", "now a needle too");
    QTRY_COMPARE_WITH_TIMEOUT(sortedNames(q), QStringList({"letter.txt", "other.txt"}), TestSupport::kDeadlineMs);
}

void tst_MetadataIndex::textSearchNeverWaitsOnAPipe()
{
    // A text file replaced by a pipe in a folder without a watch: the index
    // still takes it for the file, and a text search reads it on the query
    // thread that every search shares. That read must not wait for a writer.
    QTemporaryDir dir;
    const QString notes = write(dir.path() + "/notes.txt", "a needle");
    write(dir.path() + "/letter.txt", "another needle");
    MetadataIndex::Options options;
    options.watchBudget = 0;
    options.recheckIntervalMs = 600000;
    options.notificationBatchingInterval = kTestBatchingMs;
    MetadataIndex index(options);
    {
        MetadataQuery all(index);
        setUp(all, kAnyData, {dir.path()});
        QVERIFY(gather(all));
        QCOMPARE(all.resultCount(), 2);
    }
    QVERIFY(QFile::remove(notes));
    QCOMPARE(::mkfifo(QFile::encodeName(notes).constData(), 0600), 0);
    // Should the read wait after all, a writer comes and goes at the end, so
    // that the test fails instead of hanging.
    const auto release = qScopeGuard([&] {
        const int fd = ::open(QFile::encodeName(notes).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    });

    MetadataQuery q(index);
    setUp(q, P::like("kMDItemTextContent", QStringLiteral("*needle*"), P::caseInsensitive), {dir.path()});
    QVERIFY(gather(q));
    // The index may have read the notes ahead, before they became a pipe, and
    // answer from what it read then (the record has not changed); either way
    // the search ends and finds the letter.
    QVERIFY(names(q).contains(QStringLiteral("letter.txt")));
    // The next search is served too.
    MetadataQuery next(index);
    setUp(next, P::like("kMDItemTextContent", QStringLiteral("*another*"), P::caseInsensitive), {dir.path()});
    QVERIFY(gather(next));
    QCOMPARE(names(next), QStringList({"letter.txt"}));
}

void tst_MetadataIndex::pixelSizesArriveInALaterUpdate()
{
    QTemporaryDir dir;
    QImage image(37, 21, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(dir.path() + "/picture.png"));
    write(dir.path() + "/broken.png", "not an image");
    MetadataQuery q;
    setUp(q, kImages, {dir.path()});
    q.setSortByContentChangeDate(false);
    QVERIFY(gather(q));
    QCOMPARE(q.resultCount(), 2);
    auto widthOf = [&](const QString& name) {
        for (int i = 0; i < q.resultCount(); ++i)
            if (auto it = q.result(i); it && it->value(MetadataAttribute::fsName) == name)
                return it->value(MetadataAttribute::pixelWidth);
        return QVariant();
    };
    QTRY_COMPARE_WITH_TIMEOUT(widthOf("picture.png"), QVariant(37), TestSupport::kDeadlineMs);
    QCOMPARE(q.result(0)->value("kMDItemPixelHeight").isValid() || q.result(1)->value("kMDItemPixelHeight").isValid(),
             true);
    QVERIFY(!widthOf("broken.png").isValid());
}

void tst_MetadataIndex::lastUsedFromTheRecentlyUsedList()
{
    QTemporaryDir dir;
    const QString used = write(dir.path() + "/used.txt", "x", 1'500'000'000);
    write(dir.path() + "/unused.txt", "x", 1'500'000'000);
    const QDateTime cut(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    MetadataQuery q;
    setUp(q, P::comparison("kMDItemLastUsedDate", MetadataPredicate::Operator::greaterOrEqual, cut), {dir.path()});
    QVERIFY(gather(q));
    QCOMPARE(q.resultCount(), 0);

    const QString list =
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath("recently-used.xbel");
    QDir().mkpath(QFileInfo(list).absolutePath());
    const QByteArray xbel = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\">\n"
                            "<bookmark href=\""
        + QUrl::fromLocalFile(used).toEncoded()
        + "\" added=\"2024-02-01T10:00:00Z\" modified=\"2024-03-01T10:00:00.123456Z\" "
          "visited=\"2024-02-15T10:00:00Z\"/>\n"
          "<bookmark href=\"https://example.org/\" added=\"2024-02-01T10:00:00Z\"/>\n"
          "<bookmark href=\"file:///no/such/file\" added=\"2024-02-01T10:00:00Z\"/>\n</xbel>\n";
    TestSupport::writeFile(list + ".tmp", xbel);
    QVERIFY(QFile::rename(list + ".tmp", list)); // the way GTK replaces the list
    QTRY_COMPARE_WITH_TIMEOUT(names(q), QStringList({"used.txt"}), TestSupport::kDeadlineMs);
    QCOMPARE(q.result(0)->value("kMDItemLastUsedDate").toDateTime(),
             QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0, 123), Qt::UTC));
    QFile::remove(list);
}

void tst_MetadataIndex::lastUsedInTheFirstAnswerOfAQueryStartedBeforeTheCrawl()
{
    // The recently-used list is read before the crawl; the file it names is
    // brought in by the crawl. The first answer of a query started before
    // the crawl already holds it.
    QTemporaryDir dir;
    const QString root = dir.path() + "/files";
    const QString used = write(root + "/a/used.txt", "x", 1'500'000'000);
    write(root + "/b/unused.txt", "x", 1'500'000'000);
    const QString list = dir.path() + "/share/recently-used.xbel";
    QVERIFY(QDir().mkpath(QFileInfo(list).absolutePath()));
    TestSupport::writeFile(list, recentlyUsedList(used));
    MetadataIndex::Options options;
    options.recentlyUsedPath = list;
    options.notificationBatchingInterval = kTestBatchingMs;
    MetadataIndex index(options);
    MetadataQuery q(index);
    const QDateTime cut(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    setUp(q, P::comparison("kMDItemLastUsedDate", MetadataPredicate::Operator::greaterOrEqual, cut), {root});
    QVERIFY(gather(q));
    QCOMPARE(names(q), QStringList({"used.txt"}));
}

void tst_MetadataIndex::pathsFollowAFolderRenamedOrMoved()
{
    // Renaming or moving a folder changes the path of every file below it; a
    // result keeping its old folder's path would name a file that is gone.
    QTemporaryDir dir;
    const QString tree = dir.path() + "/tree";
    write(tree + "/a/top.txt");
    write(tree + "/a/b/c/deep.txt");
    write(tree + "/other/keep.txt");
    MetadataIndex::Options options;
    options.notificationBatchingInterval = kTestBatchingMs;
    MetadataIndex index(options);
    MetadataQuery q(index);
    setUp(q, kAnyData, {tree});
    QVERIFY(gather(q));
    const auto paths = [&] {
        QStringList out;
        for (int i = 0; i < q.resultCount(); ++i)
            if (auto item = q.result(i))
                out << item->path();
        out.sort();
        return out;
    };
    QCOMPARE(paths(), QStringList({tree + "/a/b/c/deep.txt", tree + "/a/top.txt", tree + "/other/keep.txt"}));

    QVERIFY(QDir().rename(tree + "/a", tree + "/z"));
    QTRY_COMPARE_WITH_TIMEOUT(paths(),
                              QStringList({tree + "/other/keep.txt", tree + "/z/b/c/deep.txt", tree + "/z/top.txt"}),
                              TestSupport::kDeadlineMs);
    QVERIFY(QDir().rename(tree + "/z/b", tree + "/other/b"));
    QTRY_COMPARE_WITH_TIMEOUT(
        paths(), QStringList({tree + "/other/b/c/deep.txt", tree + "/other/keep.txt", tree + "/z/top.txt"}),
        TestSupport::kDeadlineMs);
    // A folder made where the renamed one was is a new folder with its own files.
    write(tree + "/a/b/c/new.txt");
    QTRY_COMPARE_WITH_TIMEOUT(paths(),
                              QStringList({tree + "/a/b/c/new.txt", tree + "/other/b/c/deep.txt",
                                           tree + "/other/keep.txt", tree + "/z/top.txt"}),
                              TestSupport::kDeadlineMs);
    for (const QString& path : paths())
        QVERIFY2(QFile::exists(path), qPrintable(path));
}

QTEST_GUILESS_MAIN(tst_MetadataIndex)
#include "tst_metadataindex.moc"
