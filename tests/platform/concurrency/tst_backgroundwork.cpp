#include "platform/concurrency/BackgroundWork.h"

#include <QPointer>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QtTest>

#include <atomic>
#include <pthread.h>

using namespace Background;

namespace {
QString threadName()
{
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return QString::fromLatin1(name);
}
template <typename T> T resultOf(QFuture<T> f)
{
    f.waitForFinished();
    return f.result();
}
} // namespace

class tst_BackgroundWork : public QObject {
    Q_OBJECT
private slots:
    void namedPlaces()
    {
        QCOMPARE(queueName(Queue::metadata), QStringLiteral("com.mirovant.selvane.spotlight"));
        QThread* q = queue(Queue::metadata);
        QVERIFY(q->isRunning());
        QCOMPARE(q->objectName(), queueName(Queue::metadata));
        QCOMPARE(queue(Queue::metadata), q);
        QCOMPARE(&pool(Pool::disk), &pool(Pool::disk));
        QVERIFY(&pool(Pool::disk) != &pool(Pool::recognition));
        QCOMPARE(pool(Pool::recognition).maxThreadCount(), 1);
        QVERIFY(pool(Pool::disk).maxThreadCount() >= 2);
    }

    void runGivesTheResultOnThePool()
    {
        WorkGroup group;
        QFuture<QString> name = group.run(Pool::disk, [] { return threadName(); });
        QCOMPARE(resultOf(name), poolName(Pool::disk));
        QFuture<int> withToken = group.run(Pool::recognition, [](std::stop_token stop) { return stop.stop_possible() ? 7 : 0; });
        QCOMPARE(resultOf(withToken), 7);
        std::atomic<bool> ran{false};
        QFuture<void> v = group.run(Pool::disk, [&] { ran = true; });
        v.waitForFinished();
        QVERIFY(ran);
    }

    void piecesCoverTheRangeOnce_data()
    {
        QTest::addColumn<qsizetype>("count");
        QTest::addColumn<qsizetype>("pieceSize");
        QTest::addColumn<qsizetype>("pieces");
        QTest::newRow("nothing") << qsizetype(0) << qsizetype(8) << qsizetype(0);
        QTest::newRow("one short piece") << qsizetype(5) << qsizetype(8) << qsizetype(1);
        QTest::newRow("exact pieces") << qsizetype(64) << qsizetype(8) << qsizetype(8);
        QTest::newRow("last piece shorter") << qsizetype(1001) << qsizetype(10) << qsizetype(101);
        QTest::newRow("size 0 taken as 1") << qsizetype(3) << qsizetype(0) << qsizetype(3);
    }

    void piecesCoverTheRangeOnce()
    {
        QFETCH(qsizetype, count);
        QFETCH(qsizetype, pieceSize);
        QFETCH(qsizetype, pieces);
        std::vector<std::atomic<int>> seen(static_cast<size_t>(count));
        std::vector<std::atomic<int>> pieceSeen(static_cast<size_t>(pieces));
        std::atomic<bool> badBounds{false};
        const qsizetype size = std::max<qsizetype>(1, pieceSize);
        QCOMPARE(forEachPiece(Pool::compute, count, pieceSize,
                              [&](qsizetype index, qsizetype begin, qsizetype end) {
                                  if (index < 0 || index >= pieces || begin != index * size
                                      || end != std::min(count, begin + size))
                                      badBounds = true;
                                  else
                                      ++pieceSeen[size_t(index)];
                                  for (qsizetype i = begin; i < end && i < count; ++i)
                                      ++seen[size_t(i)];
                              }),
                 pieces);
        QVERIFY(!badBounds);
        for (qsizetype i = 0; i < count; ++i)
            QVERIFY2(seen[size_t(i)] == 1, qPrintable(QStringLiteral("item %1 seen %2 times").arg(i).arg(seen[size_t(i)].load())));
        for (qsizetype i = 0; i < pieces; ++i)
            QCOMPARE(pieceSeen[size_t(i)].load(), 1);
    }

    void piecesAreDoneWhenTheCallReturns()
    {
        // Slow pieces on every thread, and calls from several threads at
        // once: each call returns only once its own pieces are all done.
        std::atomic<int> failures{0};
        auto call = [&] {
            std::atomic<int> running{0}, finished{0};
            forEachPiece(Pool::compute, 32, 1, [&](qsizetype, qsizetype, qsizetype) {
                ++running;
                QThread::usleep(500);
                ++finished;
            });
            if (finished != 32 || running != 32)
                ++failures;
        };
        QThreadPool callers;
        callers.setMaxThreadCount(4);
        for (int i = 0; i < 4; ++i)
            callers.start(call);
        call();
        callers.waitForDone();
        QCOMPARE(failures.load(), 0);
        QVERIFY(pool(Pool::compute).maxThreadCount() >= 1);
    }

    void piecesWithinPiecesDoNotWaitForThePool()
    {
        // Every pool thread busy with an outer piece that splits its work
        // again: the inner calls do their pieces themselves rather than wait
        // for pool threads that only free up when they return.
        const int outer = 4 * pool(Pool::compute).maxThreadCount();
        std::atomic<int> inner{0};
        forEachPiece(Pool::compute, outer, 1, [&](qsizetype, qsizetype, qsizetype) {
            forEachPiece(Pool::compute, 8, 1, [&](qsizetype, qsizetype, qsizetype) {
                QThread::usleep(200);
                ++inner;
            });
        });
        QCOMPARE(inner.load(), outer * 8);
    }

    void appliesOnTheContextThread()
    {
        WorkGroup group;
        QObject context;
        QThread* applied = nullptr;
        int value = 0;
        group.run(Pool::disk, &context, [] { return 42; }, [&](int v) {
            applied = QThread::currentThread();
            value = v;
        });
        QTRY_COMPARE(value, 42);
        QCOMPARE(applied, QThread::currentThread());
    }

    void aGoneContextGetsNothing()
    {
        WorkGroup group;
        QSemaphore go;
        bool applied = false;
        auto* context = new QObject;
        group.run(Pool::disk, context, [&] { go.acquire(); return 1; }, [&](int) { applied = true; });
        delete context;
        go.release();
        group.waitForRunning();
        QTest::qWait(50);
        QVERIFY(!applied);
    }

    void destroyingTheGroupStopsAndWaits()
    {
        QSemaphore started;
        std::atomic<bool> sawStop{false};
        std::atomic<bool> finished{false};
        std::atomic<bool> queuedRan{false};
        bool applied = false;
        QObject context;
        QFuture<int> queued;
        {
            WorkGroup group;
            group.run(Pool::recognition, &context, [&](std::stop_token stop) {
                started.release();
                while (!stop.stop_requested())
                    QThread::msleep(1);
                sawStop = true;
                QThread::msleep(50);
                finished = true;
                return 1;
            }, [&](int) { applied = true; });
            // Behind the running one on the one-thread pool: never begins.
            queued = group.run(Pool::recognition, [&] { queuedRan = true; return 5; });
            started.acquire();
            QCOMPARE(group.runningCount(), 1);
        }
        // The destructor asked for the stop and waited for the running work.
        QVERIFY(sawStop);
        QVERIFY(finished);
        QCOMPARE(resultOf(queued), 0);
        QVERIFY(!queuedRan);
        QTest::qWait(50);
        QVERIFY(!applied);
    }

    void stoppedGroupAppliesNothing()
    {
        WorkGroup group;
        QObject context;
        QSemaphore go;
        bool applied = false;
        group.run(Pool::disk, &context, [&] { go.acquire(); return 3; }, [&](int) { applied = true; });
        QTRY_COMPARE(group.runningCount(), 1);
        group.requestStop();
        QVERIFY(group.isStopping());
        go.release();
        group.waitForRunning();
        QTest::qWait(50);
        QVERIFY(!applied);
    }
};

QTEST_GUILESS_MAIN(tst_BackgroundWork)
#include "tst_backgroundwork.moc"
