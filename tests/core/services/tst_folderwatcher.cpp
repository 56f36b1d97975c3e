#include "core/services/FolderWatcher.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <memory>

// Debounce tests wait in real time: a burst is a series of events closer
// together than kDebounce, which is far above how late a busy machine may run
// the event loop, so that a burst is never cut in two. A call that is due is
// waited for until it comes; a check that no call comes leaves well over
// kDebounce of quiet after the last event before counting.
class tst_FolderWatcher : public QObject {
    Q_OBJECT

    static constexpr int kDebounce = 1000;

    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_dir;
    int m_calls = 0;
    QList<QThread*> m_threads;

    std::unique_ptr<FolderWatcher> watch(const QString& path, QObject* context = nullptr)
    {
        return FolderWatcher::create(
            QUrl::fromLocalFile(path), context,
            [this] {
                ++m_calls;
                m_threads << QThread::currentThread();
            },
            kDebounce);
    }
    // Lets the event loop run long enough for a pending notification to arrive
    // (before checking that none did).
    static void settle() { QTest::qWait(kDebounce + 350); }

private slots:
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        m_dir = m_tmp->path() + "/Downloads";
        QVERIFY(QDir().mkpath(m_dir));
        m_calls = 0;
        m_threads.clear();
    }

    void cannotWatchWhatIsNotThere()
    {
        QVERIFY(!watch(m_dir + "/missing"));
        QVERIFY(!FolderWatcher::create(QUrl("https://example.org/"), nullptr, [] {}));
    }

    void theDefaultIntervalIsSixTenthsOfASecond()
    {
        auto w = FolderWatcher::create(QUrl::fromLocalFile(m_dir), nullptr, [] {});
        QVERIFY(w);
        QCOMPARE(w->debounceMs(), 600);
        QCOMPARE(watch(m_dir)->debounceMs(), kDebounce);
    }

    void aBurstOfSavesIsOneCall()
    {
        auto w = watch(m_dir);
        QVERIFY(w);
        // Ten saves over longer than the interval, each closer to the last than it.
        for (int i = 0; i < 10; ++i) {
            TestSupport::writeFile(m_dir + QString("/file%1.pdf").arg(i), "x");
            QTest::qWait(kDebounce / 6);
        }
        QCOMPARE(m_calls, 0); // still inside the burst
        QTRY_COMPARE(m_calls, 1);
        settle();
        QCOMPARE(m_calls, 1);
        QCOMPARE(m_threads.first(), QCoreApplication::instance()->thread());
    }

    void changesFarApartAreTwoCalls()
    {
        auto w = watch(m_dir);
        QVERIFY(w);
        TestSupport::writeFile(m_dir + "/a.pdf");
        QTRY_COMPARE(m_calls, 1);
        QVERIFY(QFile::rename(m_dir + "/a.pdf", m_dir + "/b.pdf"));
        QTRY_COMPARE(m_calls, 2);
        QVERIFY(QFile::remove(m_dir + "/b.pdf"));
        QTRY_COMPARE(m_calls, 3);
    }

    void subfoldersAreNotWatched()
    {
        QVERIFY(QDir().mkpath(m_dir + "/sub"));
        auto w = watch(m_dir);
        QVERIFY(w);
        TestSupport::writeFile(m_dir + "/sub/inner.pdf");
        settle();
        QCOMPARE(m_calls, 0);
    }

    void deletingTheFolderIsOneCallThenSilence()
    {
        TestSupport::writeFile(m_dir + "/a.pdf");
        auto w = watch(m_dir);
        QVERIFY(w);
        QVERIFY(QDir(m_dir).removeRecursively());
        QTRY_COMPARE(m_calls, 1);
        QVERIFY(!w->isWatching());

        // A new folder at the same path is not the watched one.
        QVERIFY(QDir().mkpath(m_dir));
        TestSupport::writeFile(m_dir + "/new.pdf");
        settle();
        QCOMPARE(m_calls, 1);

        // A new watcher can be made for it.
        auto again = watch(m_dir);
        QVERIFY(again);
        TestSupport::writeFile(m_dir + "/newer.pdf");
        QTRY_COMPARE(m_calls, 2);
        w.reset();
        again.reset();
    }

    void movingTheFolderIsACallAndItStaysWatched()
    {
        auto w = watch(m_dir);
        QVERIFY(w);
        const QString moved = m_tmp->path() + "/Moved";
        QVERIFY(QDir().rename(m_dir, moved));
        QTRY_COMPARE(m_calls, 1);
        QVERIFY(w->isWatching());
        TestSupport::writeFile(moved + "/still-seen.pdf");
        QTRY_COMPARE(m_calls, 2);
    }

    void releasingDeliversThePendingCallOnce()
    {
        auto w = watch(m_dir);
        QVERIFY(w);
        TestSupport::writeFile(m_dir + "/a.pdf");
        QTest::qWait(kDebounce / 3); // the event has been read; the delay runs
        QCOMPARE(m_calls, 0);
        w.reset();
        QTRY_COMPARE(m_calls, 1);
        TestSupport::writeFile(m_dir + "/b.pdf");
        settle();
        QCOMPARE(m_calls, 1);
    }

    void nothingAfterTheContextIsGone()
    {
        auto context = std::make_unique<QObject>();
        auto w = watch(m_dir, context.get());
        QVERIFY(w);
        TestSupport::writeFile(m_dir + "/a.pdf");
        QTest::qWait(kDebounce / 3);
        context.reset();
        settle();
        QCOMPARE(m_calls, 0);
        // Also when the watcher is released with a call pending.
        auto context2 = std::make_unique<QObject>();
        auto w2 = watch(m_dir, context2.get());
        TestSupport::writeFile(m_dir + "/b.pdf");
        QTest::qWait(kDebounce / 3);
        w2.reset();
        context2.reset();
        settle();
        QCOMPARE(m_calls, 0);
    }

    void madeOnAnotherThreadDeliversOnTheGuiThread()
    {
        std::unique_ptr<FolderWatcher> w(QtConcurrent::run([this] { return watch(m_dir).release(); }).result());
        QVERIFY(w);
        QCOMPARE(w->thread(), QCoreApplication::instance()->thread());
        TestSupport::writeFile(m_dir + "/a.pdf");
        QTRY_COMPARE(m_calls, 1);
        QCOMPARE(m_threads.first(), QCoreApplication::instance()->thread());
    }

    void manyWatchersComeAndGo()
    {
        // Each watcher gives its descriptor back.
        for (int i = 0; i < 300; ++i) {
            auto w = watch(m_dir);
            QVERIFY(w);
        }
    }
};

QTEST_GUILESS_MAIN(tst_FolderWatcher)
#include "tst_folderwatcher.moc"
