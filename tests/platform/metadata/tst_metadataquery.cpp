#include "platform/contenttypes/ContentType.h"
#include "platform/metadata/MetadataIndex.h"
#include "platform/metadata/MetadataQuery.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <grp.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <optional>

namespace {

using P = MetadataPredicate;

const P kAnyData = P::equal("kMDItemContentTypeTree", QStringLiteral("public.data"));
const P kImages = P::equal("kMDItemContentTypeTree", QStringLiteral("public.image"));

// The batching interval the index imposes on the queries of these tests, so
// that waiting for an update does not mean waiting for the application's 0.5 s.
constexpr int kTestBatchingMs = 10;

// The index's own batching (the queries' 500 ms) while it lives.
struct RealBatching {
    RealBatching() { MetadataIndex::shared().setNotificationBatchingInterval(-1); }
    ~RealBatching() { MetadataIndex::shared().setNotificationBatchingInterval(kTestBatchingMs); }
};

// Heap bytes in use (every arena, and large blocks mapped on their own).
qint64 heapInUse()
{
    const struct mallinfo2 m = ::mallinfo2();
    return qint64(m.uordblks + m.hblkhd);
}

QString makeRaw(const QByteArray& encodedPath)
{
    const int fd = ::open(encodedPath.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0)
        return {};
    ::close(fd);
    return QFile::decodeName(encodedPath);
}

bool setAttribute(const QString& path, const char* name, const QByteArray& value)
{
    return ::setxattr(QFile::encodeName(path).constData(), name, value.constData(), size_t(value.size()), 0) == 0;
}

QString write(const QString& path, const QByteArray& contents = "x", qint64 mtime = 0)
{
    TestSupport::writeFile(path, contents);
    if (mtime)
        TestSupport::setTimes(path, mtime);
    return path;
}

// Starts a query and waits for its first gathering.
bool gather(MetadataQuery& q)
{
    QSignalSpy done(&q, &MetadataQuery::gatheringFinished);
    if (!q.start())
        return false;
    return done.wait(20000);
}

QStringList names(const MetadataQuery& q)
{
    QStringList out;
    for (int i = 0; i < q.resultCount(); ++i)
        if (auto item = q.result(i))
            out << item->value(MetadataAttribute::fsName).toString();
    return out;
}

QStringList sortedNames(const MetadataQuery& q)
{
    QStringList n = names(q);
    n.sort();
    return n;
}

void setUp(MetadataQuery& q, const P& predicate, const QStringList& scopes)
{
    q.setPredicate(predicate);
    q.setSearchScopes(scopes);
    q.setSortByContentChangeDate(true);
    q.setNotificationBatchingInterval(500);
}

bool chmodTree(const QString& root, mode_t dirs, mode_t files)
{
    bool ok = ::chmod(QFile::encodeName(root).constData(), dirs) == 0;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        ok = ::chmod(QFile::encodeName(p).constData(), it.fileInfo().isDir() ? dirs : files) == 0 && ok;
    }
    return ok;
}

// The first of the folders that every user can reach: it and every folder
// above it let others pass. Empty when there is none.
QString reachableByAnyone(const QStringList& candidates)
{
    for (const QString& candidate : candidates) {
        bool open = !candidate.isEmpty();
        for (QString p = QDir::cleanPath(QFileInfo(candidate).absoluteFilePath()); open; p = QFileInfo(p).path()) {
            struct stat st {};
            open = ::stat(QFile::encodeName(p).constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_IXOTH);
            if (p == QLatin1String("/"))
                break;
        }
        if (open)
            return candidate;
    }
    return {};
}

} // namespace

class tst_MetadataQuery : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void crawlsAndAnswersInDateOrder();
    void attributesOfAResult();
    void scopesAreSubtreesAndNoiseIsLeftOut();
    void followsCreationRemovalAndRename();
    void batchesABurstOfCreations();
    void holdsStillWhileUpdatesAreDisabled();
    void fileVanishingAfterTheQueryIsNoResult();
    void permissionDeniedFolders();
    void symlinkLoopsEndAndLinkedFilesCount();
    void oddNames();
    void namesThatAreNotUtf8AreLeftOut();
    void watchLimitFallsBackToRechecks();
    void fullyWatchedIndexHasNoTimer();
    void screenCaptureRule();
    void whereFromsFromExtendedAttributes();
    void longWhereFromsAreKeptCutButMatchInFull();
    void whereFromsOfManyFilesStayWithinABudget();
    void textContentOfPlainTextFiles();
    void textSearchNeverWaitsOnAPipe();
    void pixelSizesArriveInALaterUpdate();
    void lastUsedFromTheRecentlyUsedList();
    void startCanFail();
};

void tst_MetadataQuery::initTestCase()
{
    // The unprivileged run of permissionDeniedFolders (see there).
    if (qEnvironmentVariableIsSet("SELVANE_TEST_AS_NOBODY") && ::geteuid() == 0) {
        QVERIFY(::setgroups(0, nullptr) == 0);
        QVERIFY(::setgid(65534) == 0);
        QVERIFY(::setuid(65534) == 0);
    }
    MetadataIndex::shared().setNotificationBatchingInterval(kTestBatchingMs);
}

void tst_MetadataQuery::crawlsAndAnswersInDateOrder()
{
    QTemporaryDir dir;
    const QString root = dir.path();
    write(root + "/old.png", "x", 1'600'000'000);
    write(root + "/a/mid.jpg", "x", 1'650'000'000);
    write(root + "/a/b/c/new.gif", "x", 1'700'000'000);
    write(root + "/a/report.pdf", "x", 1'690'000'000);
    MetadataQuery q;
    setUp(q, kImages, {root});
    QVERIFY(gather(q));
    QCOMPARE(names(q), QStringList({"new.gif", "mid.jpg", "old.png"}));

    MetadataQuery all;
    setUp(all, kAnyData, {root});
    QVERIFY(gather(all));
    QCOMPARE(sortedNames(all), QStringList({"mid.jpg", "new.gif", "old.png", "report.pdf"}));
}

void tst_MetadataQuery::attributesOfAResult()
{
    QTemporaryDir dir;
    const QString path = write(dir.path() + "/Notes/plan.md", QByteArray(1234, 'a'), 1'700'000'000);
    MetadataQuery q;
    setUp(q, P::equal("kMDItemFSName", QStringLiteral("plan.md")), {dir.path()});
    QVERIFY(gather(q));
    QCOMPARE(q.resultCount(), 1);
    const MetadataItem item = *q.result(0);
    QCOMPARE(item.path(), path);
    QCOMPARE(item.value("kMDItemPath").toString(), path);
    QCOMPARE(item.value("kMDItemFSName").toString(), QStringLiteral("plan.md"));
    QCOMPARE(item.value("kMDItemFSSize").toLongLong(), 1234);
    QCOMPARE(item.value("kMDItemFSContentChangeDate").toDateTime(), QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC));
    QCOMPARE(item.value("kMDItemContentType").toString(), QStringLiteral("net.daringfireball.markdown"));
    QVERIFY(item.value("kMDItemContentTypeTree").toStringList().contains("public.text"));
    QVERIFY(item.value("kMDItemDateAdded").toDateTime().isValid());
    QVERIFY(!item.value("kMDItemIsScreenCapture").isValid());
    QVERIFY(!item.value("kMDItemWhereFroms").isValid());
    QVERIFY(!item.value("kMDItemDurationSeconds").isValid());
    QVERIFY(!item.value("kMDItemNoSuchAttribute").isValid());
    struct statx st {};
    QVERIFY(::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_BTIME, &st) == 0);
    QCOMPARE(item.value("kMDItemFSCreationDate").toDateTime().isValid(), bool(st.stx_mask & STATX_BTIME));
}

void tst_MetadataQuery::scopesAreSubtreesAndNoiseIsLeftOut()
{
    QTemporaryDir dir;
    const QString root = dir.path();
    write(root + "/top.txt");
    write(root + "/Work/inner.txt");
    write(root + "/Work/deep/deeper.txt");
    write(root + "/Other/other.txt");
    write(root + "/.hidden/secret.txt");
    write(root + "/Work/.dotfile.txt");

    MetadataQuery whole;
    setUp(whole, kAnyData, {root});
    QVERIFY(gather(whole));
    QCOMPARE(sortedNames(whole), QStringList({"deeper.txt", "inner.txt", "other.txt", "top.txt"}));

    // A scope inside a crawled folder needs no crawl of its own.
    MetadataQuery work;
    setUp(work, kAnyData, {root + "/Work"});
    QVERIFY(gather(work));
    QCOMPARE(sortedNames(work), QStringList({"deeper.txt", "inner.txt"}));

    MetadataQuery two;
    setUp(two, kAnyData, {root + "/Work/deep", root + "/Other", root + "/Missing"});
    QVERIFY(gather(two));
    QCOMPARE(sortedNames(two), QStringList({"deeper.txt", "other.txt"}));

    MetadataQuery none;
    setUp(none, kAnyData, {});
    QVERIFY(gather(none));
    QCOMPARE(none.resultCount(), 0);
}

void tst_MetadataQuery::followsCreationRemovalAndRename()
{
    QTemporaryDir dir;
    const QString root = dir.path();
    write(root + "/keep.txt");
    write(root + "/sub/gone.txt");
    MetadataQuery q;
    setUp(q, kAnyData, {root});
    QVERIFY(gather(q));
    QCOMPARE(sortedNames(q), QStringList({"gone.txt", "keep.txt"}));
    QSignalSpy updates(&q, &MetadataQuery::updated);

    write(root + "/sub/new.txt");
    QTRY_COMPARE_WITH_TIMEOUT(sortedNames(q), QStringList({"gone.txt", "keep.txt", "new.txt"}), 10000);
    QVERIFY(updates.count() >= 1);

    QVERIFY(QFile::remove(root + "/sub/gone.txt"));
    QTRY_COMPARE_WITH_TIMEOUT(sortedNames(q), QStringList({"keep.txt", "new.txt"}), 10000);

    QVERIFY(QFile::rename(root + "/keep.txt", root + "/kept.txt"));
    QTRY_COMPARE_WITH_TIMEOUT(sortedNames(q), QStringList({"kept.txt", "new.txt"}), 10000);

    // A folder moved in from outside the scope brings its contents along.
    QTemporaryDir outside;
    write(outside.path() + "/pack/one.txt");
    write(outside.path() + "/pack/inner/two.txt");
    QVERIFY(QDir().rename(outside.path() + "/pack", root + "/pack"));
    QTRY_COMPARE_WITH_TIMEOUT(sortedNames(q), QStringList({"kept.txt", "new.txt", "one.txt", "two.txt"}), 10000);

    // ...and a folder renamed within it keeps them.
    QVERIFY(QDir().rename(root + "/pack", root + "/renamed"));
    QTRY_VERIFY_WITH_TIMEOUT(q.resultCount() == 4 && q.result(2) && q.result(3), 10000);
    QTRY_VERIFY_WITH_TIMEOUT([&] {
        for (int i = 0; i < q.resultCount(); ++i)
            if (auto it = q.result(i); it && it->path().startsWith(root + "/pack/"))
                return false;
        return q.resultCount() == 4;
    }(), 10000);

    // A changed file is reported even though the set of results stays the same.
    const int before = updates.count();
    write(root + "/kept.txt", "longer contents");
    QTRY_VERIFY_WITH_TIMEOUT(updates.count() > before, 10000);
}

void tst_MetadataQuery::batchesABurstOfCreations()
{
    const RealBatching batching;
    QTemporaryDir dir;
    const QString root = dir.path();
    write(root + "/seed.txt");
    MetadataQuery q;
    setUp(q, kAnyData, {root});
    QVERIFY(gather(q));
    QSignalSpy updates(&q, &MetadataQuery::updated);
    const QByteArray base = QFile::encodeName(root + "/burst");
    QVERIFY(::mkdir(base.constData(), 0755) == 0);
    for (int i = 0; i < 10000; ++i) {
        const QByteArray p = base + "/f" + QByteArray::number(i) + ".txt";
        const int fd = ::open(p.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    QTRY_COMPARE_WITH_TIMEOUT(q.resultCount(), 10001, 30000);
    // Each update covers a batching interval's worth of changes, not one file.
    QVERIFY2(updates.count() <= 20, qPrintable(QString::number(updates.count())));
}

void tst_MetadataQuery::holdsStillWhileUpdatesAreDisabled()
{
    QTemporaryDir dir;
    write(dir.path() + "/a.txt");
    MetadataQuery q;
    setUp(q, kAnyData, {dir.path()});
    QVERIFY(gather(q));
    MetadataQuery control; // sees the same change, with its updates on
    setUp(control, kAnyData, {dir.path()});
    QVERIFY(gather(control));
    QSignalSpy updates(&q, &MetadataQuery::updated);
    q.disableUpdates();
    write(dir.path() + "/b.txt");
    // The change has reached both queries and the batching interval has run
    // out: the held query has not moved.
    QTRY_COMPARE_WITH_TIMEOUT(control.resultCount(), 2, 10000);
    QTest::qWait(5 * kTestBatchingMs);
    QCOMPARE(updates.count(), 0);
    QCOMPARE(q.resultCount(), 1);
    q.enableUpdates();
    QTRY_COMPARE_WITH_TIMEOUT(q.resultCount(), 2, 10000);
    QCOMPARE(updates.count(), 1);
}

void tst_MetadataQuery::fileVanishingAfterTheQueryIsNoResult()
{
    QTemporaryDir dir;
    write(dir.path() + "/stays.txt", "x", 1'600'000'000);
    write(dir.path() + "/goes.txt", "x", 1'700'000'000);
    MetadataQuery q;
    setUp(q, kAnyData, {dir.path()});
    QVERIFY(gather(q));
    QCOMPARE(names(q), QStringList({"goes.txt", "stays.txt"}));
    q.disableUpdates();
    QVERIFY(QFile::remove(dir.path() + "/goes.txt"));
    // The results hold still, but the index has dropped the file: its slot reads as nothing.
    QTRY_VERIFY_WITH_TIMEOUT(!q.result(0), 10000);
    QCOMPARE(q.resultCount(), 2);
    QVERIFY(q.result(1));
    q.enableUpdates();
    QTRY_COMPARE_WITH_TIMEOUT(names(q), QStringList({"stays.txt"}), 10000);
}

void tst_MetadataQuery::permissionDeniedFolders()
{
    // Root reads every folder: as root, this case runs again in a child that
    // drops to an unprivileged user (see initTestCase), on a tree made here.
    // That user must reach the tree, so it is made in a folder that it and
    // every folder above it let others pass.
    const QString given = qEnvironmentVariable("SELVANE_TEST_TREE");
    const bool asRoot = ::geteuid() == 0 && !qEnvironmentVariableIsSet("SELVANE_TEST_AS_NOBODY");
    QString base = QDir::tempPath();
    if (asRoot) {
        base = reachableByAnyone({QDir::tempPath(), QStringLiteral("/tmp"), QStringLiteral("/var/tmp"), QStringLiteral("/dev/shm")});
        if (base.isEmpty())
            QSKIP("no temporary folder that an unprivileged user can reach; root itself reads every folder");
    }
    std::optional<QTemporaryDir> dir;
    QString root = given;
    if (root.isEmpty()) {
        dir.emplace(base + QStringLiteral("/tst_metadataquery-XXXXXX"));
        QVERIFY(dir->isValid());
        root = dir->path();
        write(root + "/open/visible.txt");
        write(root + "/closed/hidden-by-mode.txt");
        write(root + "/closed/inner/deeper.txt");
        QVERIFY(chmodTree(root, 0755, 0644));
        QVERIFY(::chmod(QFile::encodeName(root + "/closed").constData(), 0) == 0);
    }
    // Open again at the end, so that the tree can be removed.
    const auto reopen = qScopeGuard([&] {
        if (dir)
            ::chmod(QFile::encodeName(root + "/closed").constData(), 0755);
    });
    if (asRoot) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SELVANE_TEST_AS_NOBODY", "1");
        env.insert("SELVANE_TEST_TREE", root);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"permissionDeniedFolders"});
        QVERIFY(child.waitForFinished(120000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        return;
    }
    MetadataQuery q;
    setUp(q, kAnyData, {root});
    QVERIFY(gather(q));
    QCOMPARE(sortedNames(q), QStringList({"visible.txt"}));
    // The walk went on past the folder it could not read, and the folder itself is known.
    MetadataQuery folders;
    setUp(folders, P::equal("kMDItemFSName", QStringLiteral("closed")), {root});
    QVERIFY(gather(folders));
    QCOMPARE(folders.resultCount(), 1);
}

void tst_MetadataQuery::symlinkLoopsEndAndLinkedFilesCount()
{
    QTemporaryDir dir;
    const QString root = dir.path();
    write(root + "/a/file.txt");
    QVERIFY(QFile::link(root, root + "/a/loop"));          // back to the top
    QVERIFY(QFile::link(root + "/a", root + "/a/self"));   // to its own folder
    QVERIFY(QFile::link(root + "/a/file.txt", root + "/link.txt"));
    QVERIFY(QFile::link(root + "/nowhere", root + "/dangling.txt"));
    MetadataQuery q;
    setUp(q, kAnyData, {root});
    QVERIFY(gather(q));
    QCOMPARE(sortedNames(q), QStringList({"file.txt", "link.txt"}));
}

void tst_MetadataQuery::oddNames()
{
    QTemporaryDir dir;
    const QString root = dir.path();
    write(root + "/two\nlines.txt");
    write(root + "/  spaced  .txt");
    const QByteArray invalid = QFile::encodeName(root) + "/bad\xff\xfe.txt";
    const int fd = ::open(invalid.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);
    MetadataQuery q;
    setUp(q, P::like("kMDItemFSName", QStringLiteral("*.txt"), P::caseInsensitive), {root});
    QVERIFY(gather(q));
    // The name that is not valid UTF-8 is left out (see namesThatAreNotUtf8AreLeftOut).
    const QStringList found = sortedNames(q);
    QCOMPARE(found.size(), 2);
    QVERIFY(found.contains("two\nlines.txt"));
    QVERIFY(found.contains("  spaced  .txt"));

    MetadataQuery byLine;
    setUp(byLine, P::like("kMDItemFSName", QStringLiteral("*\nlines*"), 0), {root});
    QVERIFY(gather(byLine));
    QCOMPARE(byLine.resultCount(), 1);
    QCOMPARE(byLine.result(0)->path(), root + "/two\nlines.txt");
    ::unlink(invalid.constData()); // a name QDir cannot spell when it cleans up
}

void tst_MetadataQuery::namesThatAreNotUtf8AreLeftOut()
{
    // "bad\xff.txt" would read as "bad\uFFFD.txt", the name of another file
    // that really holds U+FFFD: acting on the one found (moving it to the
    // Trash, say) would act on the other.
    QTemporaryDir dir;
    const QString root = dir.path();
    const QByteArray base = QFile::encodeName(root);
    const QByteArray invalid = base + "/bad\xff.txt";
    QVERIFY(!makeRaw(invalid).isEmpty());
    const QString replacement = write(root + QStringLiteral("/bad\uFFFD.txt"));
    QVERIFY(::mkdir((base + "/dir\xfe").constData(), 0755) == 0); // with everything below it
    QVERIFY(!makeRaw(base + "/dir\xfe/inside.txt").isEmpty());

    MetadataQuery q;
    setUp(q, kAnyData, {root});
    QVERIFY(gather(q));
    QCOMPARE(q.resultCount(), 1);
    QCOMPARE(q.result(0)->path(), replacement);
    QCOMPARE(QFile::encodeName(q.result(0)->path()), base + "/bad\xef\xbf\xbd.txt");

    // Nor does a change bring one in.
    QVERIFY(!makeRaw(base + "/late\xfe.txt").isEmpty());
    write(root + "/late.txt");
    QTRY_COMPARE_WITH_TIMEOUT(sortedNames(q), QStringList({QStringLiteral("bad\uFFFD.txt"), "late.txt"}), 10000);
    for (int i = 0; i < q.resultCount(); ++i)
        QVERIFY(QFile::exists(q.result(i)->path()));

    // Names QDir cannot spell when it cleans up.
    ::unlink(invalid.constData());
    ::unlink((base + "/late\xfe.txt").constData());
    ::unlink((base + "/dir\xfe/inside.txt").constData());
    ::rmdir((base + "/dir\xfe").constData());
}

void tst_MetadataQuery::watchLimitFallsBackToRechecks()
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
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("inotify watch limit is reached.*re-checked every 0.2 s.*"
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
        QTRY_COMPARE_WITH_TIMEOUT(q.resultCount(), 10, 15000);
        QVERIFY(QFile::remove(root + "/e/seed.txt"));
        QVERIFY(QFile::remove(root + "/a/seed.txt"));
        QTRY_COMPARE_WITH_TIMEOUT(q.resultCount(), 8, 15000);
        QCOMPARE(index.stats().watchedFolders, 2);
    }
}

void tst_MetadataQuery::fullyWatchedIndexHasNoTimer()
{
    // Every folder has a watch and the recently-used list's folder does not
    // exist yet: nothing is left for a timer to re-check, and the list is
    // still read once it appears.
    QTemporaryDir dir;
    const QString root = dir.path() + "/files";
    const QString used = write(root + "/a/used.txt", "x", 1'500'000'000);
    write(root + "/b/unused.txt", "x", 1'500'000'000);
    const QString list = dir.path() + "/share/later/recently-used.xbel";
    MetadataIndex::Options options;
    options.recheckIntervalMs = 3600 * 1000; // a re-check would come too late to pass
    options.recentlyUsedPath = list;
    options.notificationBatchingInterval = kTestBatchingMs;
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
    const QByteArray xbel = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\">\n<bookmark href=\""
        + QUrl::fromLocalFile(used).toEncoded() + "\" added=\"2024-02-01T10:00:00Z\" modified=\"2024-03-01T10:00:00Z\"/>\n</xbel>\n";
    TestSupport::writeFile(list + ".tmp", xbel);
    QVERIFY(QFile::rename(list + ".tmp", list));
    QTRY_COMPARE_WITH_TIMEOUT(names(q), QStringList({"used.txt"}), 10000);
    QVERIFY(!index.stats().rechecking);
}

void tst_MetadataQuery::screenCaptureRule()
{
    QTemporaryDir dir;
    const QString root = dir.path();
    write(root + "/Screenshot from 2024-05-01 10-00-00.png");
    write(root + "/screenshot_2024.JPG");
    write(root + "/Pictures/Screenshots/window.png");
    write(root + "/Screenshot notes.pdf");
    write(root + "/holiday.png");
    write(root + "/Pictures/Screenshots/deeper/other.png");
    MetadataQuery q;
    setUp(q, P::equal("kMDItemIsScreenCapture", qint64(1)), {root});
    QVERIFY(gather(q));
    QCOMPARE(sortedNames(q), QStringList({"Screenshot from 2024-05-01 10-00-00.png", "screenshot_2024.JPG", "window.png"}));
    QCOMPARE(q.result(0)->value("kMDItemIsScreenCapture"), QVariant(true));

    // A scope that is itself a screenshot folder.
    QTemporaryDir other;
    write(other.path() + "/Screenshots/grab.png");
    MetadataQuery scoped;
    setUp(scoped, P::equal("kMDItemIsScreenCapture", qint64(1)), {other.path() + "/Screenshots"});
    QVERIFY(gather(scoped));
    QCOMPARE(names(scoped), QStringList({"grab.png"}));
}

void tst_MetadataQuery::whereFromsFromExtendedAttributes()
{
    QTemporaryDir dir;
    const QString file = write(dir.path() + "/download.zip");
    write(dir.path() + "/plain.zip");
    const QByteArray path = QFile::encodeName(file);
    const QByteArray origin = "https://github.com/owner/repo/archive.zip";
    const QByteArray referrer = "https://github.com/owner/repo";
    if (::setxattr(path.constData(), "user.xdg.origin.url", origin.constData(), size_t(origin.size()), 0) != 0)
        QSKIP("the file system keeps no user extended attributes");
    QVERIFY(::setxattr(path.constData(), "user.xdg.referrer.url", referrer.constData(), size_t(referrer.size()), 0) == 0);
    MetadataQuery q;
    setUp(q, P::like("kMDItemWhereFroms", QStringLiteral("*GITHUB.COM/owner*"), P::caseInsensitive | P::diacriticInsensitive),
          {dir.path()});
    QVERIFY(gather(q));
    QCOMPARE(names(q), QStringList({"download.zip"}));
    QCOMPARE(q.result(0)->value("kMDItemWhereFroms").toStringList(),
             QStringList({QString::fromLatin1(origin), QString::fromLatin1(referrer)}));

    // Attributes written later are seen through the file's change event.
    const QByteArray other = QFile::encodeName(dir.path() + "/plain.zip");
    QVERIFY(::setxattr(other.constData(), "user.xdg.origin.url", origin.constData(), size_t(origin.size()), 0) == 0);
    QTRY_COMPARE_WITH_TIMEOUT(sortedNames(q), QStringList({"download.zip", "plain.zip"}), 10000);
}

void tst_MetadataQuery::longWhereFromsAreKeptCutButMatchInFull()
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
    QTRY_VERIFY_WITH_TIMEOUT(!kept().isEmpty(), 10000);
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

void tst_MetadataQuery::whereFromsOfManyFilesStayWithinABudget()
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
            QTRY_VERIFY_WITH_TIMEOUT(!q.isResolving(), 20000);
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
            QTRY_VERIFY_WITH_TIMEOUT(!one.isResolving(), 20000);
            QCOMPARE(names(one), QStringList({"file2499.zip"}));
        }
    }
}

void tst_MetadataQuery::textSearchNeverWaitsOnAPipe()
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

void tst_MetadataQuery::textContentOfPlainTextFiles()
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
    QTRY_COMPARE_WITH_TIMEOUT(sortedNames(q), QStringList({"letter.txt", "other.txt"}), 10000);
}

void tst_MetadataQuery::pixelSizesArriveInALaterUpdate()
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
    QTRY_COMPARE_WITH_TIMEOUT(widthOf("picture.png"), QVariant(37), 15000);
    QCOMPARE(q.result(0)->value("kMDItemPixelHeight").isValid() || q.result(1)->value("kMDItemPixelHeight").isValid(), true);
    QVERIFY(!widthOf("broken.png").isValid());
}

void tst_MetadataQuery::lastUsedFromTheRecentlyUsedList()
{
    QTemporaryDir dir;
    const QString used = write(dir.path() + "/used.txt", "x", 1'500'000'000);
    write(dir.path() + "/unused.txt", "x", 1'500'000'000);
    const QDateTime cut(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    MetadataQuery q;
    setUp(q, P::comparison("kMDItemLastUsedDate", MetadataPredicate::Operator::greaterOrEqual, cut), {dir.path()});
    QVERIFY(gather(q));
    QCOMPARE(q.resultCount(), 0);

    const QString list = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath("recently-used.xbel");
    QDir().mkpath(QFileInfo(list).absolutePath());
    const QByteArray xbel = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\">\n"
                            "<bookmark href=\"" + QUrl::fromLocalFile(used).toEncoded()
        + "\" added=\"2024-02-01T10:00:00Z\" modified=\"2024-03-01T10:00:00.123456Z\" visited=\"2024-02-15T10:00:00Z\"/>\n"
          "<bookmark href=\"https://example.org/\" added=\"2024-02-01T10:00:00Z\"/>\n"
          "<bookmark href=\"file:///no/such/file\" added=\"2024-02-01T10:00:00Z\"/>\n</xbel>\n";
    TestSupport::writeFile(list + ".tmp", xbel);
    QVERIFY(QFile::rename(list + ".tmp", list)); // the way GTK replaces the list
    QTRY_COMPARE_WITH_TIMEOUT(names(q), QStringList({"used.txt"}), 10000);
    QCOMPARE(q.result(0)->value("kMDItemLastUsedDate").toDateTime(),
             QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0, 123), Qt::UTC));
    QFile::remove(list);
}

void tst_MetadataQuery::startCanFail()
{
    QTemporaryDir dir;
    MetadataQuery unknown;
    setUp(unknown, P::equal("kMDItemNoSuchAttribute", 1), {dir.path()});
    QVERIFY(!unknown.start());
    QVERIFY(!unknown.isStarted());

    MetadataQuery twice;
    setUp(twice, kAnyData, {dir.path()});
    QVERIFY(twice.start());
    QVERIFY(!twice.start());
    twice.stop();
    QVERIFY(twice.isStopped());
}

QTEST_GUILESS_MAIN(tst_MetadataQuery)
#include "tst_metadataquery.moc"
