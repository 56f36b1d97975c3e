/*
 * Tests background work: queue threads that objects are moved to, shared thread pools, work groups
 * that bound the life of their tasks, and a splitter that runs a range in pieces. The cases watch
 * from outside, through kernel thread names, atomics and semaphores, because what matters is where
 * work ran and when it ended. Queue threads, pools and the idle time are shared by the whole
 * process, so a case can meet threads that an earlier one left. Semaphores hold work in place
 * where the order must be certain, and polling checks wait for what happens in its own time.
 */
#include "platform/concurrency/BackgroundWork.h"
#include "support/Deadline.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QtTest>

#include <atomic>
#include <pthread.h>

using namespace Background;

namespace {
// Asks the kernel, not QThread, so that the answer is the same name threadsNamed() finds under
// /proc.
QString threadName()
{
    // Linux keeps at most 15 characters and a zero byte of a thread name, so 32 bytes are enough.
    // A longer pool name would come back cut and fail the comparisons. Zeroed, the buffer reads as
    // an empty name if the call fails.
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return QString::fromLatin1(name);
}
// How many threads of the process have the name.
int threadsNamed(const QString& name)
{
    int n = 0;
    // The kernel shows one directory here for each live thread of the process.
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // comm ends with a line break, hence the trimming before the comparison. A thread that
        // ends between the listing and the open is just not counted.
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && QString::fromLatin1(comm.readAll().trimmed()) == name)
            ++n;
    }
    return n;
}
// Runs `f` on the thread of `object` and waits for it.
template <typename F>
void runOn(QObject* object, F f)
{
    // The thread of `object` must be running an event loop and must not be the calling one, or
    // this call waits forever. Because it waits, `f` may capture the caller's locals by reference.
    QMetaObject::invokeMethod(object, f, Qt::BlockingQueuedConnection);
}
template <typename T>
T resultOf(QFuture<T> f)
{
    // Blocks the test thread without running its event loop, so the work must not depend on calls
    // queued to that thread.
    f.waitForFinished();
    return f.result();
}
} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase before the
// others.
class tst_BackgroundWork : public QObject {
    Q_OBJECT
private slots:
    // Idle threads end soon, so that the tests see them go.
    void initTestCase() { setIdleExpiry(std::chrono::milliseconds(100)); }

    void namedPlaces()
    {
        QCOMPARE(queueName(Queue::metadata), QStringLiteral("com.mirovant.selvane.spotlight"));
        // Held until the end of the case, so the thread cannot reach its idle end between the
        // checks.
        const QueueThread q = queue(Queue::metadata);
        QVERIFY(q.thread()->isRunning());
        QCOMPARE(q.thread()->objectName(), queueName(Queue::metadata));
        QCOMPARE(queue(Queue::metadata).thread(), q.thread());
        QCOMPARE(&pool(Pool::disk), &pool(Pool::disk));
        QVERIFY(&pool(Pool::disk) != &pool(Pool::recognition));
        // destroyingTheGroupStopsAndWaits() relies on this single thread to keep its second task
        // queued.
        QCOMPARE(pool(Pool::recognition).maxThreadCount(), 1);
        // poolThreadsEndWhenIdle() blocks two tasks at once and needs a thread for each.
        QVERIFY(pool(Pool::disk).maxThreadCount() >= 2);
    }

    void runGivesTheResultOnThePool()
    {
        WorkGroup group;
        QFuture<QString> name = group.run(Pool::disk, [] { return threadName(); });
        QCOMPARE(resultOf(name), poolName(Pool::disk));
        // A default-made stop token has no source and answers false here, so 7 shows that the
        // group passed a token it can really stop.
        QFuture<int> withToken =
            group.run(Pool::recognition, [](std::stop_token stop) { return stop.stop_possible() ? 7 : 0; });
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
        // The expected number is count divided by pieceSize, rounded up: 1001 items in tens make
        // 101 pieces, the last holding just item 1000.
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
        // Atomic, since pieces on several threads count at once, and sized up front, since a
        // vector of atomics cannot grow.
        std::vector<std::atomic<int>> seen(static_cast<size_t>(count));
        std::vector<std::atomic<int>> pieceSeen(static_cast<size_t>(pieces));
        std::atomic<bool> badBounds{false};
        // Same lower bound as the call is expected to use: a piece size of 0 becomes 1, so 3 items
        // give [0,1), [1,2) and [2,3).
        const qsizetype size = std::max<qsizetype>(1, pieceSize);
        QCOMPARE(forEachPiece(Pool::compute, count, pieceSize,
                              [&](qsizetype index, qsizetype begin, qsizetype end) {
                                  // Recorded in a flag, because a QVERIFY in here would return
                                  // from the lambda and not from the test. For 1001 items in tens,
                                  // piece 100 must begin at 1000 and end at min(1001, 1010) =
                                  // 1001.
                                  if (index < 0 || index >= pieces || begin != index * size
                                      || end != std::min(count, begin + size))
                                      badBounds = true;
                                  else
                                      ++pieceSeen[size_t(index)];
                                  // The second bound keeps a too large end from writing past the
                                  // counters.
                                  for (qsizetype i = begin; i < end && i < count; ++i)
                                      ++seen[size_t(i)];
                              }),
                 pieces);
        QVERIFY(!badBounds);
        for (qsizetype i = 0; i < count; ++i)
            QVERIFY2(seen[size_t(i)] == 1,
                     qPrintable(QStringLiteral("item %1 seen %2 times").arg(i).arg(seen[size_t(i)].load())));
        for (qsizetype i = 0; i < pieces; ++i)
            QCOMPARE(pieceSeen[size_t(i)].load(), 1);
    }

    void piecesAreDoneWhenTheCallReturns()
    {
        // Slow pieces on every thread, and calls from several threads at
        // once: each call returns only once its own pieces are all done.
        std::atomic<int> failures{0};
        auto call = [&] {
            // Local to one call, so a return with pieces still to finish shows as a count below
            // 32.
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
        // Four callers here and the test thread below make five calls that compete for the same
        // pool.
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
        // With 8 pool threads this is 32 outer and 256 inner pieces. Inner calls that waited for
        // pool threads would show as a hang, not as a wrong number.
        QCOMPARE(inner.load(), outer * 8);
    }

    void poolThreadsEndWhenIdle()
    {
        WorkGroup group;
        // Keeps both tasks blocked, so the second cannot reuse the thread of the first and two
        // threads must exist.
        QSemaphore go;
        std::vector<QFuture<void>> running;
        for (int i = 0; i < 2; ++i)
            running.push_back(group.run(Pool::disk, [&] { go.acquire(); }));
        QTRY_COMPARE(threadsNamed(poolName(Pool::disk)), 2);
        go.release(2);
        for (QFuture<void>& f : running)
            f.waitForFinished();
        // The idle time of 100 ms set in initTestCase passes well within the time this check keeps
        // polling.
        QTRY_COMPARE(threadsNamed(poolName(Pool::disk)), 0);
        // The next work starts a thread again.
        QCOMPARE(resultOf(group.run(Pool::disk, [] { return threadName(); })), poolName(Pool::disk));
    }

    void aQueueThreadRunsWhileHeld()
    {
        // Held, the thread runs past the idle time and serves the objects
        // moved to it; let go of, it ends; held again, a new one starts (a
        // thread object never runs twice).
        QueueThread held = queue(Queue::metadata);
        // Becomes null once the thread object is deleted, which is checked after the next hold is
        // taken.
        QPointer<QThread> thread = held.thread();
        auto* object = new QObject;
        object->moveToThread(thread);
        // Three times the idle time, so a thread that ignored the hold would have ended by now.
        QTest::qWait(300);
        QVERIFY(thread->isRunning());
        QThread* ranOn = nullptr;
        runOn(object, [&] { ranOn = QThread::currentThread(); });
        QCOMPARE(ranOn, thread.data());
        // A QObject has to be deleted on the thread it lives on, and this must happen while the
        // hold still keeps that thread running.
        runOn(object, [object] { delete object; });
        held.release();
        QVERIFY(!held);
        QTRY_VERIFY(thread->isFinished());
        QCOMPARE(runningQueueThreads(Queue::metadata), 0);

        const QueueThread again = queue(Queue::metadata);
        QVERIFY(!thread);
        QVERIFY(again.thread()->isRunning());
        QCOMPARE(again.thread()->objectName(), queueName(Queue::metadata));
        auto* next = new QObject;
        next->moveToThread(again.thread());
        runOn(next, [&] { ranOn = QThread::currentThread(); });
        QCOMPARE(ranOn, again.thread());
        runOn(next, [next] { delete next; });
    }

    void holdsTakenWhileAQueueThreadEnds()
    {
        // Holds taken and let go of around the moment the thread ends: every
        // hold finds the thread running and its work done there.
        setIdleExpiry(std::chrono::milliseconds(1));
        for (int round = 0; round < 200; ++round) {
            QueueThread held = nextQueueThread(Queue::metadata);
            auto* object = new QObject;
            object->moveToThread(held.thread());
            QSemaphore done;
            QMetaObject::invokeMethod(
                object,
                [&done, object] {
                    delete object;
                    done.release();
                },
                Qt::QueuedConnection);
            // The wait has a deadline, so work lost on an ending thread fails the test and does
            // not hang it.
            QVERIFY(done.tryAcquire(1, TestSupport::kDeadlineMs));
            held.release();
            // Rounds not divisible by 3 take the next hold at once. The others sleep from 0 to
            // 1800 microseconds: round 3 sleeps 900, round 6 sleeps 1800, round 9 sleeps 600. That
            // falls on both sides of the 1 ms idle time.
            if (round % 3 == 0)
                QThread::usleep(round % 7 * 300);
        }
        // The idle time holds for the whole process, and later cases count on the longer one.
        setIdleExpiry(std::chrono::milliseconds(100));
        QTRY_COMPARE(runningQueueThreads(Queue::metadata), 0);
    }

    void aBoundedEndLeavesStuckWorkBehind()
    {
        // A group that may wait only so long at its end: work stuck past it
        // is left to end on its own, and nothing is applied.
        auto go = std::make_shared<QSemaphore>();
        // Shared and captured by value, because the task outlives the group that started it.
        auto ended = std::make_shared<std::atomic<bool>>(false);
        bool applied = false;
        QObject context;
        {
            WorkGroup group(std::chrono::milliseconds(50));
            group.run(
                Pool::disk, &context,
                [go, ended] {
                    go->acquire();
                    *ended = true;
                    return 1;
                },
                [&](int) { applied = true; });
            // Work must have begun before the group ends, as work still queued would be dropped
            // and not left behind.
            QTRY_COMPARE(group.runningCount(), 1);
        }
        QVERIFY(!*ended);
        go->release();
        QTRY_VERIFY(*ended);
        // Runs the event loop, so that a wrongly queued result would be delivered before the
        // check.
        QTest::qWait(50);
        QVERIFY(!applied);
    }

    void appliesOnTheContextThread()
    {
        WorkGroup group;
        QObject context;
        QThread* applied = nullptr;
        int value = 0;
        group.run(
            Pool::disk, &context, [] { return 42; },
            [&](int v) {
                applied = QThread::currentThread();
                value = v;
            });
        // The polling runs this thread's event loop, which delivers the result. Both variables are
        // written on this thread and need no atomics.
        QTRY_COMPARE(value, 42);
        QCOMPARE(applied, QThread::currentThread());
    }

    void aGoneContextGetsNothing()
    {
        WorkGroup group;
        QSemaphore go;
        bool applied = false;
        auto* context = new QObject;
        group.run(
            Pool::disk, context,
            [&] {
                // Holds the work until the context is deleted, so its result comes too late for
                // anyone to receive it.
                go.acquire();
                return 1;
            },
            [&](int) { applied = true; });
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
            group.run(
                Pool::recognition, &context,
                [&](std::stop_token stop) {
                    started.release();
                    while (!stop.stop_requested())
                        QThread::msleep(1);
                    sawStop = true;
                    // Tells a destructor that waits from one that just asks: without the wait,
                    // `finished` would still be false after the block.
                    QThread::msleep(50);
                    finished = true;
                    return 1;
                },
                [&](int) { applied = true; });
            // Behind the running one on the one-thread pool: never begins.
            queued = group.run(Pool::recognition, [&] {
                queuedRan = true;
                return 5;
            });
            // Makes sure the first task occupies the one thread before the group is destroyed.
            started.acquire();
            QCOMPARE(group.runningCount(), 1);
        }
        // The destructor asked for the stop and waited for the running work.
        QVERIFY(sawStop);
        QVERIFY(finished);
        // Dropped work still finishes its future, with a default value: 0 and not 5.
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
        group.run(
            Pool::disk, &context,
            [&] {
                go.acquire();
                return 3;
            },
            [&](int) { applied = true; });
        QTRY_COMPARE(group.runningCount(), 1);
        // Unlike in the destructor case, the group lives on, and the work ends normally with a
        // result that must be discarded.
        group.requestStop();
        QVERIFY(group.isStopping());
        go.release();
        group.waitForRunning();
        QTest::qWait(50);
        QVERIFY(!applied);
    }

    // The application's quit: the group stops, waits a bounded time for what
    // runs (stuck work is left behind), and whatever is asked of it later is
    // answered at once, without a pool thread.
    void aStoppedGroupStartsNothing()
    {
        WorkGroup group;
        auto go = std::make_shared<QSemaphore>();
        auto ended = std::make_shared<std::atomic<bool>>(false);
        group.run(Pool::disk, [go, ended] {
            go->acquire();
            *ended = true;
        });
        QTRY_COMPARE(group.runningCount(), 1);
        // False says that work was still running when the 20 ms were over.
        QVERIFY(!group.stop(std::chrono::milliseconds(20)));
        QVERIFY(!*ended);
        go->release();
        QTRY_VERIFY(*ended);
        group.waitForRunning();

        // Lets pieces of earlier cases finish, so that the thread count taken next is not that of
        // a busy pool.
        QVERIFY(pool(Pool::compute).waitForDone(TestSupport::kDeadlineMs));
        const int threadsBefore = threadsNamed(poolName(Pool::compute));
        std::atomic<bool> ran{false};
        QFuture<int> later = group.run(Pool::compute, [&] {
            ran = true;
            return 7;
        });
        // Checked without waiting: the future has to be finished already when run() returns.
        QVERIFY(later.isFinished());
        QCOMPARE(later.result(), 0);
        QVERIFY(!ran);
        QCOMPARE(threadsNamed(poolName(Pool::compute)), threadsBefore);
        // With nothing left running, a repeated stop succeeds.
        QVERIFY(group.stop(std::chrono::milliseconds(20)));
    }
};

// Creates an application object without a GUI, which the event loop behind queued calls and timed
// waits needs. The moc output is included because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(tst_BackgroundWork)
#include "tst_backgroundwork.moc"
