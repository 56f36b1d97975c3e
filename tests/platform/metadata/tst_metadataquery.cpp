#include "MetadataTestSupport.h"
#include "platform/contenttypes/ContentType.h"
#include "support/Deadline.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

using namespace MetadataTests;

namespace {

// The index's own batching (the queries' 500 ms) while it lives.
struct RealBatching {
    RealBatching() { MetadataIndex::shared().setNotificationBatchingInterval(-1); }
    ~RealBatching() { MetadataIndex::shared().setNotificationBatchingInterval(kTestBatchingMs); }
};

QString makeRaw(const QByteArray& encodedPath)
{
    const int fd = ::open(encodedPath.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0)
        return {};
    ::close(fd);
    return QFile::decodeName(encodedPath);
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
    void firstAnswerIsTheSameStartedBeforeDuringOrAfterTheCrawl();
    void crawlKeepsEachFileAtItsOwnPathWithItsOwnSize();
    void aScopeCrawledEarlierCountsInAWiderOne();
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
    void screenCaptureRule();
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

void tst_MetadataQuery::firstAnswerIsTheSameStartedBeforeDuringOrAfterTheCrawl()
{
    // The first answer is kept while the crawl lists the folders. A query
    // started before the crawl, one started while it brings records in and
    // one started after it each find every file once; so does one whose
    // answer needs the files' texts (read after the records are in).
    QTemporaryDir dir;
    const QString root = dir.path();
    QStringList images, worded;
    for (int f = 0; f < 150; ++f) {
        const QString folder = root + QStringLiteral("/d%1/e%2").arg(f % 6).arg(f);
        for (int i = 0; i < 6; ++i) {
            images << write(folder + QStringLiteral("/i%1-%2.png").arg(f).arg(i)).section('/', -1);
            const bool word = f % 10 == 0 && i % 2 == 0;
            const QString text = write(folder + QStringLiteral("/t%1-%2.txt").arg(f).arg(i), word ? "a word" : "none");
            if (word)
                worded << text.section('/', -1);
        }
    }
    images.sort();
    worded.sort();

    MetadataIndex index; // its own: its record count tells when the crawl has begun
    MetadataQuery before(index), words(index), during(index), after(index);
    setUp(before, kImages, {root});
    setUp(words, P::like("kMDItemTextContent", QStringLiteral("*word*"), P::none), {root});
    setUp(during, kImages, {root});
    setUp(after, kImages, {root});
    QSignalSpy beforeDone(&before, &MetadataQuery::gatheringFinished);
    QSignalSpy wordsDone(&words, &MetadataQuery::gatheringFinished);
    QSignalSpy duringDone(&during, &MetadataQuery::gatheringFinished);
    QVERIFY(before.start());
    QVERIFY(words.start());
    QElapsedTimer waited;
    waited.start();
    while (index.stats().files == 0 && waited.elapsed() < 20000)
        QThread::usleep(100);
    QVERIFY(during.start());
    QVERIFY(beforeDone.wait(TestSupport::kDeadlineMs));
    QVERIFY(wordsDone.count() == 1 || wordsDone.wait(TestSupport::kDeadlineMs));
    QVERIFY(duringDone.count() == 1 || duringDone.wait(TestSupport::kDeadlineMs));
    QVERIFY(gather(after));

    QCOMPARE(sortedNames(before), images);
    QCOMPARE(sortedNames(during), images);
    QCOMPARE(sortedNames(after), images);
    QTRY_VERIFY_WITH_TIMEOUT(!words.isResolving(), TestSupport::kDeadlineMs);
    QCOMPARE(sortedNames(words), worded);
}

void tst_MetadataQuery::crawlKeepsEachFileAtItsOwnPathWithItsOwnSize()
{
    // Folders side by side and below each other with different numbers of
    // files (none in some), and one folder larger than the crawl brings in
    // at once: every file is found once, at its own path with its own size;
    // a file made in a deep folder and one removed from the large folder
    // after the crawl reach the answer.
    QTemporaryDir dir;
    const QString root = dir.path();
    QMap<QString, qint64> made; // path -> size
    auto make = [&](const QString& path, int size) { made.insert(write(path, QByteArray(size, 'x')), size); };
    for (int f = 0; f < 120; ++f) {
        const QString folder = root + QStringLiteral("/t%1/m%2/f%3").arg(f % 4).arg(f % 11).arg(f);
        QVERIFY(QDir().mkpath(folder));
        for (int i = 0; i < f % 23; ++i)
            make(folder + QStringLiteral("/n%1-%2.dat").arg(f).arg(i), (f * 7 + i) % 97);
    }
    for (int i = 0; i < 5000; ++i)
        make(root + QStringLiteral("/big/b%1.dat").arg(i), i % 89);

    auto found = [](const MetadataQuery& q) {
        QMap<QString, qint64> out;
        for (int i = 0; i < q.resultCount(); ++i) {
            const std::optional<MetadataItem> item = q.result(i);
            if (!item)
                continue;
            const QString path = item->path();
            if (out.contains(path))
                out.insert(path, -1); // found twice
            else
                out.insert(path, item->value("kMDItemFSSize").toLongLong());
        }
        return out;
    };
    MetadataQuery q;
    setUp(q, kAnyData, {root});
    QVERIFY(gather(q));
    QCOMPARE(q.resultCount(), made.size());
    QCOMPARE(found(q), made);

    make(root + QStringLiteral("/t3/m7/f51/late.dat"), 5);
    QVERIFY(QFile::remove(root + QStringLiteral("/big/b4321.dat")));
    made.remove(root + QStringLiteral("/big/b4321.dat"));
    QTRY_COMPARE_WITH_TIMEOUT(found(q), made, TestSupport::kDeadlineMs);
}

void tst_MetadataQuery::aScopeCrawledEarlierCountsInAWiderOne()
{
    // A folder crawled first as a scope of its own is taken into the wider
    // scope's crawl whole: the wider answer, kept while that crawl lists,
    // holds the files already under it, as one started afterwards does.
    QTemporaryDir dir;
    const QString root = dir.path();
    write(root + "/top.png");
    write(root + "/top.txt");
    write(root + "/b/inner.png");
    write(root + "/b/inner.txt");
    write(root + "/b/c/deep.png");
    write(root + "/b/c/d/deeper.txt");

    MetadataIndex index;
    MetadataQuery inner(index);
    setUp(inner, kAnyData, {root + "/b"});
    QVERIFY(gather(inner));
    QCOMPARE(sortedNames(inner), QStringList({"deep.png", "deeper.txt", "inner.png", "inner.txt"}));

    MetadataQuery all(index), images(index);
    setUp(all, kAnyData, {root});
    setUp(images, kImages, {root});
    QSignalSpy imagesDone(&images, &MetadataQuery::gatheringFinished);
    QVERIFY(images.start());
    QVERIFY(gather(all));
    QVERIFY(imagesDone.count() == 1 || imagesDone.wait(TestSupport::kDeadlineMs));
    const QStringList everything({"deep.png", "deeper.txt", "inner.png", "inner.txt", "top.png", "top.txt"});
    QCOMPARE(sortedNames(all), everything);
    QCOMPARE(sortedNames(images), QStringList({"deep.png", "inner.png", "top.png"}));

    MetadataQuery allAfter(index), imagesAfter(index);
    setUp(allAfter, kAnyData, {root});
    setUp(imagesAfter, kImages, {root});
    QVERIFY(gather(allAfter));
    QVERIFY(gather(imagesAfter));
    QCOMPARE(sortedNames(allAfter), everything);
    QCOMPARE(imagesAfter.resultCount(), images.resultCount());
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
    QCOMPARE(item.value("kMDItemFSContentChangeDate").toDateTime(),
             QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC));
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
    QTRY_COMPARE_WITH_TIMEOUT(sortedNames(q), QStringList({"gone.txt", "keep.txt", "new.txt"}),
                              TestSupport::kDeadlineMs);
    QVERIFY(updates.count() >= 1);

    QVERIFY(QFile::remove(root + "/sub/gone.txt"));
    QTRY_COMPARE_WITH_TIMEOUT(sortedNames(q), QStringList({"keep.txt", "new.txt"}), TestSupport::kDeadlineMs);

    QVERIFY(QFile::rename(root + "/keep.txt", root + "/kept.txt"));
    QTRY_COMPARE_WITH_TIMEOUT(sortedNames(q), QStringList({"kept.txt", "new.txt"}), TestSupport::kDeadlineMs);

    // A folder moved in from outside the scope brings its contents along.
    QTemporaryDir outside;
    write(outside.path() + "/pack/one.txt");
    write(outside.path() + "/pack/inner/two.txt");
    QVERIFY(QDir().rename(outside.path() + "/pack", root + "/pack"));
    QTRY_COMPARE_WITH_TIMEOUT(sortedNames(q), QStringList({"kept.txt", "new.txt", "one.txt", "two.txt"}),
                              TestSupport::kDeadlineMs);

    // ...and a folder renamed within it keeps them.
    QVERIFY(QDir().rename(root + "/pack", root + "/renamed"));
    QTRY_VERIFY_WITH_TIMEOUT(q.resultCount() == 4 && q.result(2) && q.result(3), TestSupport::kDeadlineMs);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (int i = 0; i < q.resultCount(); ++i)
                if (auto it = q.result(i); it && it->path().startsWith(root + "/pack/"))
                    return false;
            return q.resultCount() == 4;
        }(),
        TestSupport::kDeadlineMs);

    // A changed file is reported even though the set of results stays the same.
    const int before = updates.count();
    write(root + "/kept.txt", "longer contents");
    QTRY_VERIFY_WITH_TIMEOUT(updates.count() > before, TestSupport::kDeadlineMs);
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
    QTRY_COMPARE_WITH_TIMEOUT(q.resultCount(), 10001, TestSupport::kDeadlineMs);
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
    QTRY_COMPARE_WITH_TIMEOUT(control.resultCount(), 2, TestSupport::kDeadlineMs);
    QTest::qWait(5 * kTestBatchingMs);
    QCOMPARE(updates.count(), 0);
    QCOMPARE(q.resultCount(), 1);
    q.enableUpdates();
    QTRY_COMPARE_WITH_TIMEOUT(q.resultCount(), 2, TestSupport::kDeadlineMs);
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
    QTRY_VERIFY_WITH_TIMEOUT(!q.result(0), TestSupport::kDeadlineMs);
    QCOMPARE(q.resultCount(), 2);
    QVERIFY(q.result(1));
    q.enableUpdates();
    QTRY_COMPARE_WITH_TIMEOUT(names(q), QStringList({"stays.txt"}), TestSupport::kDeadlineMs);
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
        base = reachableByAnyone(
            {QDir::tempPath(), QStringLiteral("/tmp"), QStringLiteral("/var/tmp"), QStringLiteral("/dev/shm")});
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
    QVERIFY(QFile::link(root, root + "/a/loop"));        // back to the top
    QVERIFY(QFile::link(root + "/a", root + "/a/self")); // to its own folder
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
    QTRY_COMPARE_WITH_TIMEOUT(sortedNames(q), QStringList({QStringLiteral("bad\uFFFD.txt"), "late.txt"}),
                              TestSupport::kDeadlineMs);
    for (int i = 0; i < q.resultCount(); ++i)
        QVERIFY(QFile::exists(q.result(i)->path()));

    // Names QDir cannot spell when it cleans up.
    ::unlink(invalid.constData());
    ::unlink((base + "/late\xfe.txt").constData());
    ::unlink((base + "/dir\xfe/inside.txt").constData());
    ::rmdir((base + "/dir\xfe").constData());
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
    QCOMPARE(sortedNames(q),
             QStringList({"Screenshot from 2024-05-01 10-00-00.png", "screenshot_2024.JPG", "window.png"}));
    QCOMPARE(q.result(0)->value("kMDItemIsScreenCapture"), QVariant(true));

    // A scope that is itself a screenshot folder.
    QTemporaryDir other;
    write(other.path() + "/Screenshots/grab.png");
    MetadataQuery scoped;
    setUp(scoped, P::equal("kMDItemIsScreenCapture", qint64(1)), {other.path() + "/Screenshots"});
    QVERIFY(gather(scoped));
    QCOMPARE(names(scoped), QStringList({"grab.png"}));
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
