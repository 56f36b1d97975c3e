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
