#include "core/spotlight/SpotlightQuery.h"
#include "platform/concurrency/BackgroundWork.h"
#include "platform/metadata/MetadataIndex.h"
#include "platform/metadata/MetadataItem.h"
#include "support/TestSupport.h"

#include <QSemaphore>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

namespace {

using P = MetadataPredicate;
const P kImages = P::equal("kMDItemContentTypeTree", QStringLiteral("public.image"));
const P kAnyData = P::equal("kMDItemContentTypeTree", QStringLiteral("public.data"));

QString write(const QString& path, qint64 bytes, qint64 mtime)
{
    TestSupport::writeFile(path, QByteArray(int(bytes), 'x'));
    TestSupport::setTimes(path, mtime);
    return path;
}

std::optional<SpotlightSnapshot> next(const std::shared_ptr<SpotlightQuery::Stream>& stream)
{
    return QCoro::waitFor(stream->next());
}

QStringList namesOf(const SpotlightSnapshot& s)
{
    QStringList out;
    for (const FileItem& f : s.items)
        out << f.name;
    return out;
}

SpotlightQuery::Filter inCategory(FileCategory c)
{
    return [c](const FileItem& f) { return f.categories.contains(c); };
}

// Holds the queue busy until released, so that queued work waits in line.
//
// Nothing the queue touches lives in the blocker: the anchor object lives on
// the queue and deletes itself there once the wait is over, and the semaphore
// is shared with the waiting call. (A blocker that kept both on the test's
// stack let the queue thread wake inside an object and a semaphore the test
// had already destroyed: the queue then wrote into the test's stack or waited
// forever.) Releasing waits until the queue has let go of the anchor.
class QueueBlocker {
public:
    explicit QueueBlocker(QThread* queue)
        : m_release(std::make_shared<QSemaphore>()), m_done(std::make_shared<QSemaphore>())
    {
        auto* anchor = new QObject;
        anchor->moveToThread(queue);
        QMetaObject::invokeMethod(
            anchor,
            [anchor, release = m_release, done = m_done] {
                release->acquire();
                anchor->deleteLater();
                done->release();
            },
            Qt::QueuedConnection);
    }
    ~QueueBlocker() { release(); }
    void release()
    {
        if (m_released)
            return;
        m_released = true;
        m_release->release();
        m_done->acquire();
    }

private:
    std::shared_ptr<QSemaphore> m_release;
    std::shared_ptr<QSemaphore> m_done;
    bool m_released = false;
};

} // namespace

class tst_SpotlightQuery : public QObject {
    Q_OBJECT
private slots:
    // Queue threads end soon after their last query: every test finds them
    // gone and starts them again.
    void initTestCase() { Background::setIdleExpiry(std::chrono::milliseconds(100)); }
    // Every test releases its queries: their contexts are gone soon after.
    void cleanup() { QTRY_COMPARE(SpotlightQuery::liveContexts(), 0); }

    void queueIsNamed();
    void everyQueryShareTheQueue();
    void manyQueriesReleasedWhileTheQueueIsBusy();
    void liveStreamGathersThenUpdates();
    void liveQueriesSettleOnTheFirstThread();
    void countsAllBeyondTheLimit();
    void countsAllOfManyResults_data();
    void countsAllOfManyResults();
    void categoryCountsEqualCountingEveryRecord_data();
    void categoryCountsEqualCountingEveryRecord();
    void stopsWalkingAtTheLimitWhenNotCountingAll();
    void noisePathsAreLeftOut();
    void foldersCountWithNoBytes();
    void recordFromResultAttributes();
    void oneShotGivesOneSnapshot();
    void firstResultTimesOut();
    void firstAnswerDoesNotWaitForFileReads();
    void firstResultStopsWhenAsked();
    void failedStartGivesOneEmptyCompleteSnapshot();
    void cancellingAStreamStopsItsQuery();
    void releasingEverythingWhileRunning();
};

void tst_SpotlightQuery::queueIsNamed()
{
    auto q = SpotlightQuery::create(kImages, {}, 10, nullptr, false);
    QCOMPARE(q->queue()->objectName(), QStringLiteral("com.mirovant.selvane.spotlight"));
    QVERIFY(!q->isRunning());
}

void tst_SpotlightQuery::everyQueryShareTheQueue()
{
    const int before = 0; // see cleanup()
    // Many queries, a fixed few threads: each query's thread is one of the
    // queue's, and queries made together are spread over them.
    const int lanes = Background::queueThreadCount(Background::Queue::metadata);
    QList<std::shared_ptr<SpotlightQuery>> queries;
    QSet<QThread*> threads;
    for (int i = 0; i < 3 * lanes; ++i) {
        queries << SpotlightQuery::create(i % 2 ? kImages : kAnyData, {}, 10, nullptr, i % 2 == 0);
        QCOMPARE(queries.last()->queue()->objectName(), Background::queueName(Background::Queue::metadata));
        QVERIFY(queries.last()->queue()->isRunning());
        threads << queries.last()->queue();
    }
    QCOMPARE(int(threads.size()), lanes);
    QCOMPARE(SpotlightQuery::liveContexts(), before + 3 * lanes);
    queries.clear();
    QTRY_COMPARE(SpotlightQuery::liveContexts(), before);
    // Without queries the threads end.
    QTRY_COMPARE(Background::runningQueueThreads(Background::Queue::metadata), 0);
}

void tst_SpotlightQuery::manyQueriesReleasedWhileTheQueueIsBusy()
{
    // Queries, streams and their pending starts and stops pile up behind a
    // busy queue and are all released before it gets to them: each context
    // is deleted by its query's last event, after every other event for it.
    QTemporaryDir dir;
    write(dir.path() + "/a.png", 1, 1'600'000'000);
    const int before = 0;
    // Every thread of the queue is kept busy.
    std::vector<Background::QueueThread> lanes;
    for (int i = 0; i < Background::queueThreadCount(Background::Queue::metadata); ++i)
        lanes.push_back(Background::nextQueueThread(Background::Queue::metadata));
    for (int round = 0; round < 20; ++round) {
        std::vector<std::unique_ptr<QueueBlocker>> blockers;
        for (const Background::QueueThread& lane : lanes)
            blockers.push_back(std::make_unique<QueueBlocker>(lane.thread()));
        QList<std::shared_ptr<SpotlightQuery::Stream>> streams;
        for (int i = 0; i < 10; ++i) {
            auto q = SpotlightQuery::create(kImages, {QUrl::fromLocalFile(dir.path())}, 10, nullptr, i % 2 == 0);
            streams << q->updates(i % 3 != 0);
            if (i % 4 == 0)
                streams.last()->cancel();
        }
        streams.clear();
    }
    QTRY_COMPARE(SpotlightQuery::liveContexts(), before);
    // The queue still serves new queries.
    auto q = SpotlightQuery::create(kImages, {QUrl::fromLocalFile(dir.path())}, 10, nullptr, false);
    QCOMPARE(namesOf(QCoro::waitFor(q->firstResult(60))), QStringList{"a.png"});
}

void tst_SpotlightQuery::liveStreamGathersThenUpdates()
{
    QTemporaryDir dir;
    write(dir.path() + "/old.png", 10, 1'600'000'000);
    write(dir.path() + "/new.jpg", 20, 1'700'000'000);
    write(dir.path() + "/notes.txt", 5, 1'650'000'000);
    auto q =
        SpotlightQuery::create(kImages, {QUrl::fromLocalFile(dir.path())}, 100, inCategory(FileCategory::images), true);
    auto stream = q->updates(true);
    const std::optional<SpotlightSnapshot> first = next(stream);
    QVERIFY(first);
    QVERIFY(first->isComplete);
    QCOMPARE(namesOf(*first), QStringList({"new.jpg", "old.png"}));
    QCOMPARE(first->totalCount, 2);
    QCOMPARE(first->totalBytes, 30);

    write(dir.path() + "/sub/newest.gif", 7, 1'750'000'000);
    const std::optional<SpotlightSnapshot> second = next(stream);
    QVERIFY(second);
    QVERIFY(second->isComplete);
    QCOMPARE(namesOf(*second), QStringList({"newest.gif", "new.jpg", "old.png"}));
    QCOMPARE(second->totalBytes, 37);
    stream->cancel();
}

void tst_SpotlightQuery::liveQueriesSettleOnTheFirstThread()
{
    // Live queries made together gather side by side, then wait for changes
    // on the queue's first thread, the others ending; they still follow
    // changes there, and a new query starts another thread again.
    QTemporaryDir dir;
    write(dir.path() + "/a.png", 1, 1'600'000'000);
    const int lanes = Background::queueThreadCount(Background::Queue::metadata);
    QList<std::shared_ptr<SpotlightQuery::Stream>> streams;
    QSet<QThread*> gatheredOn;
    for (int i = 0; i < lanes; ++i) {
        auto q = SpotlightQuery::create(kImages, {QUrl::fromLocalFile(dir.path())}, 10, nullptr, i % 2 == 0);
        gatheredOn << q->queue();
        streams << q->updates(true);
    }
    QCOMPARE(int(gatheredOn.size()), lanes);
    for (const auto& stream : std::as_const(streams)) {
        const std::optional<SpotlightSnapshot> first = next(stream);
        QVERIFY(first);
        QCOMPARE(namesOf(*first), QStringList{"a.png"});
    }
    const Background::QueueThread home = Background::queue(Background::Queue::metadata);
    QTRY_COMPARE(Background::runningQueueThreads(Background::Queue::metadata), 1);
    QVERIFY(home.thread()->isRunning());

    write(dir.path() + "/b.png", 1, 1'700'000'000);
    for (const auto& stream : std::as_const(streams)) {
        const std::optional<SpotlightSnapshot> second = next(stream);
        QVERIFY(second);
        QCOMPARE(namesOf(*second), QStringList({"b.png", "a.png"}));
    }
    auto oneShot = SpotlightQuery::create(kImages, {QUrl::fromLocalFile(dir.path())}, 10, nullptr, false);
    QCOMPARE(namesOf(QCoro::waitFor(oneShot->firstResult(60))), QStringList({"b.png", "a.png"}));
    for (const auto& stream : std::as_const(streams))
        stream->cancel();
}

void tst_SpotlightQuery::countsAllBeyondTheLimit()
{
    QTemporaryDir dir;
    qint64 bytes = 0;
    for (int i = 0; i < 50; ++i) {
        write(dir.path() + QStringLiteral("/p%1.png").arg(i, 2, 10, QLatin1Char('0')), i + 1, 1'600'000'000 + i);
        bytes += i + 1;
    }
    // Rejected by the filter: neither listed nor counted.
    write(dir.path() + "/rejected.png", 1000, 1'700'000'000);
    auto filter = [](const FileItem& f) { return f.name != QLatin1String("rejected.png"); };
    auto q = SpotlightQuery::create(kImages, {QUrl::fromLocalFile(dir.path())}, 10, filter, true);
    const SpotlightSnapshot s = QCoro::waitFor(q->firstResult(60));
    QVERIFY(s.isComplete);
    QCOMPARE(s.items.size(), 10);
    QCOMPARE(s.items.first().name, QStringLiteral("p49.png"));
    QCOMPARE(s.items.last().name, QStringLiteral("p40.png"));
    QCOMPARE(s.totalCount, 50);
    QCOMPARE(s.totalBytes, bytes);
}

void tst_SpotlightQuery::countsAllOfManyResults_data()
{
    QTest::addColumn<int>("limit");
    QTest::newRow("limit within the first piece") << 10;
    QTest::newRow("limit across pieces") << 3000;
    QTest::newRow("limit beyond every result") << 6000;
}

void tst_SpotlightQuery::countsAllOfManyResults()
{
    // Enough results that they are taken in pieces side by side: the
    // snapshot still lists the newest that pass, in order, and counts all.
    QFETCH(int, limit);
    static QTemporaryDir dir;
    constexpr int files = 5000;
    if (!QFileInfo::exists(dir.path() + "/p4999.png")) {
        for (int i = 0; i < files; ++i)
            write(dir.path() + QStringLiteral("/p%1.png").arg(i, 4, 10, QLatin1Char('0')), i % 13 + 1,
                  1'600'000'000 + i);
    }
    auto passes = [](int i) { return i % 7 != 0; };
    auto filter = [](const FileItem& f) { return f.name.mid(1, 4).toInt() % 7 != 0; };
    QStringList expected;
    qint64 count = 0, bytes = 0;
    for (int i = files - 1; i >= 0; --i) {
        if (!passes(i))
            continue;
        if (expected.size() < limit)
            expected << QStringLiteral("p%1.png").arg(i, 4, 10, QLatin1Char('0'));
        ++count;
        bytes += i % 13 + 1;
    }

    auto q = SpotlightQuery::create(kImages, {QUrl::fromLocalFile(dir.path())}, limit, filter, true);
    const SpotlightSnapshot s = QCoro::waitFor(q->firstResult(60));
    QVERIFY(s.isComplete);
    const QStringList names = namesOf(s);
    QCOMPARE(names.size(), expected.size());
    for (qsizetype i = 0; i < names.size(); ++i)
        QVERIFY2(names[i] == expected[i],
                 qPrintable(QStringLiteral("item %1 is %2, not %3").arg(i).arg(names[i], expected[i])));
    QCOMPARE(s.totalCount, count);
    QCOMPARE(s.totalBytes, bytes);
}

void tst_SpotlightQuery::categoryCountsEqualCountingEveryRecord_data()
{
    QTest::addColumn<FileCategory>("category");
    for (FileCategory c : FileCategory::allCases())
        QTest::newRow(qPrintable(c.rawValue())) << c;
}

void tst_SpotlightQuery::categoryCountsEqualCountingEveryRecord()
{
    // A category counts its results by their kind, without making records of
    // them: the same count, bytes and list as making each result a record
    // and asking it for its categories. Among the files, some the category's
    // predicate takes but its classification gives to another (a package is
    // an installer, not an archive) and names whose case or extension only
    // the classification looks at.
    QFETCH(FileCategory, category);
    static QTemporaryDir dir;
    if (!QFileInfo::exists(dir.path() + "/z/last.txt")) {
        qint64 t = 1'600'000'000;
        int bytes = 1;
        for (const char* name :
             {"a.zip", "b.ZIP",        "c.deb",  "d.rpm",  "e.iso", "f.png", "g.JPG",     "Screenshot from 2024.png",
              "h.pdf", "i.txt",        "j.md",   "k.mp3",  "l.mp4", "m.mkv", "n.desktop", "o.tar.gz",
              "p",     "q.unknownext", "r.docx", "s.xlsx", "t.dmg", "u.pkg", "v.epub",    "w.Mp3"}) {
            for (const char* folder : {"", "/sub", "/sub/deeper"})
                write(dir.path() + QLatin1String(folder) + '/' + QLatin1String(name), bytes++, t++);
        }
        QVERIFY(QDir().mkpath(dir.path() + "/folder.app"));
        write(dir.path() + "/z/last.txt", 1, t);
    }
    const QList<QUrl> scopes{QUrl::fromLocalFile(dir.path())};
    auto byKind = SpotlightQuery::forCategory(category, scopes, 20);
    auto byRecord = SpotlightQuery::create(category.spotlightPredicate(), scopes, 20, inCategory(category), true);
    const SpotlightSnapshot kinds = QCoro::waitFor(byKind->firstResult(60));
    const SpotlightSnapshot records = QCoro::waitFor(byRecord->firstResult(60));
    QVERIFY(kinds.isComplete && records.isComplete);
    QCOMPARE(kinds.totalCount, records.totalCount);
    QCOMPARE(kinds.totalBytes, records.totalBytes);
    QCOMPARE(namesOf(kinds), namesOf(records));
}

void tst_SpotlightQuery::stopsWalkingAtTheLimitWhenNotCountingAll()
{
    QTemporaryDir dir;
    for (int i = 0; i < 20; ++i)
        write(dir.path() + QStringLiteral("/f%1.txt").arg(i), 3, 1'600'000'000 + i);
    auto limited = SpotlightQuery::create(kAnyData, {QUrl::fromLocalFile(dir.path())}, 5, nullptr, false);
    const SpotlightSnapshot s = QCoro::waitFor(limited->firstResult(60));
    QCOMPARE(s.items.size(), 5);
    QCOMPARE(s.totalCount, 5);
    QCOMPARE(s.totalBytes, 15);

    auto none = SpotlightQuery::create(kAnyData, {QUrl::fromLocalFile(dir.path())}, 0, nullptr, false);
    const SpotlightSnapshot empty = QCoro::waitFor(none->firstResult(60));
    QVERIFY(empty.isComplete);
    QCOMPARE(empty.items.size(), 0);
    QCOMPARE(empty.totalCount, 0);
}

void tst_SpotlightQuery::noisePathsAreLeftOut()
{
    QTemporaryDir dir;
    write(dir.path() + "/kept.png", 1, 1'600'000'000);
    write(dir.path() + "/Album.photoslibrary/inside.png", 1, 1'600'000'000);
    write(dir.path() + "/.cache/thumb.png", 1, 1'600'000'000);
    MetadataIndex::shared().setNoiseRule(
        [](QStringView path) { return MetadataIndex::isHiddenPath(path) || path.contains(u".photoslibrary/"); });
    auto q = SpotlightQuery::create(kImages, {QUrl::fromLocalFile(dir.path())}, 10, nullptr, true);
    const SpotlightSnapshot s = QCoro::waitFor(q->firstResult(60));
    MetadataIndex::shared().setNoiseRule({});
    QCOMPARE(namesOf(s), QStringList({"kept.png"}));
    QCOMPARE(s.totalCount, 1);
}

void tst_SpotlightQuery::foldersCountWithNoBytes()
{
    QTemporaryDir dir;
    write(dir.path() + "/Project/file.txt", 9, 1'600'000'000);
    auto q = SpotlightQuery::create(P::like("kMDItemFSName", QStringLiteral("project*"), P::caseInsensitive),
                                    {QUrl::fromLocalFile(dir.path())}, 10, nullptr, true);
    const SpotlightSnapshot s = QCoro::waitFor(q->firstResult(60));
    QCOMPARE(namesOf(s), QStringList({"Project"}));
    QCOMPARE(s.items.first().size, 0);
    QCOMPARE(s.totalBytes, 0);
    QCOMPARE(s.items.first().contentType, std::optional<QString>("public.folder"));
}

void tst_SpotlightQuery::recordFromResultAttributes()
{
    QTemporaryDir dir;
    const QString path = write(dir.path() + "/Screenshot from 2024-05-01.png", 42, 1'700'000'000);
    auto q = SpotlightQuery::create(kImages, {QUrl::fromLocalFile(dir.path())}, 10, nullptr, false);
    const SpotlightSnapshot s = QCoro::waitFor(q->firstResult(60));
    QCOMPARE(s.items.size(), 1);
    const FileItem& f = s.items.first();
    QCOMPARE(f.path, path);
    QCOMPARE(f.name, QStringLiteral("Screenshot from 2024-05-01.png"));
    QCOMPARE(f.size, 42);
    QCOMPARE(f.contentType, std::optional<QString>("public.png"));
    QCOMPARE(f.modified, std::optional<QDateTime>(QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC)));
    QVERIFY(f.dateAdded);
    QVERIFY(f.isScreenCapture);
    QVERIFY(f.whereFroms.isEmpty());
    QVERIFY(!f.durationSeconds);
    QVERIFY(f.categories.contains(FileCategory::screenshots));
    QVERIFY(f.categories.contains(FileCategory::images));
}

void tst_SpotlightQuery::oneShotGivesOneSnapshot()
{
    QTemporaryDir dir;
    write(dir.path() + "/a.png", 1, 1'600'000'000);
    auto q = SpotlightQuery::create(kImages, {QUrl::fromLocalFile(dir.path())}, 10, nullptr, false);
    auto stream = q->updates(false);
    const std::optional<SpotlightSnapshot> first = next(stream);
    QVERIFY(first);
    QCOMPARE(namesOf(*first), QStringList({"a.png"}));
    // The stream ends with its one snapshot, and later changes are not followed.
    write(dir.path() + "/b.png", 1, 1'600'000'000);
    QVERIFY(!next(stream));
    QVERIFY(stream->isFinished());
    QTRY_VERIFY(!q->isRunning());
}

void tst_SpotlightQuery::firstResultTimesOut()
{
    QTemporaryDir dir;
    write(dir.path() + "/a.png", 1, 1'600'000'000);
    auto q = SpotlightQuery::create(kImages, {QUrl::fromLocalFile(dir.path())}, 10, nullptr, false);
    QueueBlocker blocker(q->queue()); // the query cannot even start before the time-out
    const SpotlightSnapshot s = QCoro::waitFor(q->firstResult(0.2));
    QVERIFY(!s.isComplete);
    QCOMPARE(s.items.size(), 0);
    QCOMPARE(s.totalCount, 0);
    QCOMPARE(s.totalBytes, 0);
    blocker.release();
    // The late start is followed by the stop that the time-out queued.
    QTRY_VERIFY(!q->isRunning());
}

void tst_SpotlightQuery::firstAnswerDoesNotWaitForFileReads()
{
    // A search by name or text over 300 text files: their contents are not
    // read yet, and the first answer comes without reading them all. The
    // stream then gives the complete answer and ends.
    QTemporaryDir dir;
    for (int i = 0; i < 300; ++i)
        TestSupport::writeFile(dir.path() + QStringLiteral("/note%1.txt").arg(i), "a needle in the hay");
    TestSupport::writeFile(dir.path() + "/needle.png", "no text here");
    const P byNameOrText = P::orOf({P::like("kMDItemFSName", QStringLiteral("*needle*"), P::caseInsensitive),
                                    P::like("kMDItemTextContent", QStringLiteral("*needle*"), P::caseInsensitive)});
    auto q = SpotlightQuery::create(byNameOrText, {QUrl::fromLocalFile(dir.path())}, 1000, nullptr, false);
    std::shared_ptr<SpotlightQuery::Stream> rest;
    const SpotlightSnapshot first = QCoro::waitFor(q->firstResult(60, {}, &rest));
    QVERIFY(!first.isComplete);
    QVERIFY(rest);
    QVERIFY(namesOf(first).contains("needle.png")); // known without a read
    QVERIFY(first.items.size() < 301);
    const std::optional<SpotlightSnapshot> complete = next(rest);
    QVERIFY(complete);
    QVERIFY(complete->isComplete);
    QCOMPARE(complete->items.size(), 301);
    QVERIFY(!next(rest));
    QTRY_VERIFY(!q->isRunning());
}

void tst_SpotlightQuery::firstResultStopsWhenAsked()
{
    QTemporaryDir dir;
    auto q = SpotlightQuery::create(kImages, {QUrl::fromLocalFile(dir.path())}, 10, nullptr, false);
    QueueBlocker blocker(q->queue());
    std::stop_source stop;
    QTimer::singleShot(50, [&] { stop.request_stop(); });
    const SpotlightSnapshot s = QCoro::waitFor(q->firstResult(3600, stop.get_token()));
    QVERIFY(!s.isComplete);

    std::stop_source already;
    already.request_stop();
    const SpotlightSnapshot t = QCoro::waitFor(q->firstResult(3600, already.get_token()));
    QVERIFY(!t.isComplete);
}

void tst_SpotlightQuery::failedStartGivesOneEmptyCompleteSnapshot()
{
    QTemporaryDir dir;
    write(dir.path() + "/a.png", 1, 1'600'000'000);
    const P unknown = P::equal("kMDItemNoSuchAttribute", 1);
    auto q = SpotlightQuery::create(unknown, {QUrl::fromLocalFile(dir.path())}, 10, nullptr, true);
    auto stream = q->updates(true);
    const std::optional<SpotlightSnapshot> only = next(stream);
    QVERIFY(only);
    QVERIFY(only->isComplete);
    QCOMPARE(only->items.size(), 0);
    QCOMPARE(only->totalCount, 0);
    QVERIFY(!next(stream));

    // Not held up by the time-out either.
    auto again = SpotlightQuery::create(unknown, {QUrl::fromLocalFile(dir.path())}, 10, nullptr, false);
    const SpotlightSnapshot s = QCoro::waitFor(again->firstResult(3600));
    QVERIFY(s.isComplete);
    QCOMPARE(s.items.size(), 0);
}

void tst_SpotlightQuery::cancellingAStreamStopsItsQuery()
{
    QTemporaryDir dir;
    write(dir.path() + "/a.png", 1, 1'600'000'000);
    auto q = SpotlightQuery::create(kImages, {QUrl::fromLocalFile(dir.path())}, 10, nullptr, true);
    auto stream = q->updates(true);
    QVERIFY(next(stream));
    QTRY_VERIFY(q->isRunning());
    // A consumer waiting for the next snapshot is woken by the cancel with the end of the stream.
    QTimer::singleShot(100, [s = stream.get()] { s->cancel(); });
    QVERIFY(!next(stream));
    QTRY_VERIFY(!q->isRunning());
    write(dir.path() + "/b.png", 1, 1'600'000'000);
    QVERIFY(!next(stream));
}

void tst_SpotlightQuery::releasingEverythingWhileRunning()
{
    QTemporaryDir dir;
    for (int i = 0; i < 200; ++i)
        write(dir.path() + QStringLiteral("/d%1/f.png").arg(i), 1, 1'600'000'000);
    const int before = 0;
    {
        auto q = SpotlightQuery::create(kImages, {QUrl::fromLocalFile(dir.path())}, 10, nullptr, true);
        auto stream = q->updates(true);
        QCOMPARE(SpotlightQuery::liveContexts(), before + 1);
    }
    // The context goes on the queue once query and stream are gone; the
    // queue serves the next query.
    QTRY_COMPARE(SpotlightQuery::liveContexts(), before);
    auto q = SpotlightQuery::create(kImages, {QUrl::fromLocalFile(dir.path())}, 10, nullptr, false);
    QCOMPARE(QCoro::waitFor(q->firstResult(60)).items.size(), 10);
}

QTEST_GUILESS_MAIN(tst_SpotlightQuery)
#include "tst_spotlightquery.moc"
