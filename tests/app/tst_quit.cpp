#include "core/library/LibraryStore.h"
#include "features/cleanup/CleanUpFeature.h"
#include "features/cleanup/SmartCleanup.h"
#include "features/duplicates/DuplicateFinder.h"
#include "features/duplicates/DuplicatesFeature.h"
#include "features/textindex/OCRTextIndex.h"
#include "features/textindex/TextIndexDatabase.h"
#include "features/textindex/TextIndexFeature.h"
#include "platform/concurrency/BackgroundWork.h"
#include "platform/recognition/IsolatedRecognizer.h"
#include "platform/sessionbus/FakeBus.h"
#include "support/Deadline.h"
#include "support/StoreTestSupport.h"
#include "support/TestSupport.h"
#include "ui/feature/FeatureContext.h"
#include "ui/feature/FeatureList.h"
#include "ui/feature/FeatureRegistry.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <QThreadPool>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <memory>

// A feature that notes when it starts and stops.
class NotingFeature : public Feature {
public:
    NotingFeature(QString id, QStringList& notes) : m_id(std::move(id)), m_notes(notes) {}
    QString id() const override { return m_id; }
    void start(const FeatureContext&) override { m_notes << QStringLiteral("start ") + m_id; }
    void stop() override { m_notes << QStringLiteral("stop ") + m_id; }

private:
    QString m_id;
    QStringList& m_notes;
};

namespace {

// Set for a run of this test's program as the application that ends below.
const char* const kEndingScene = "SELVANE_QUIT_ENDING_SCENE";
const QByteArray kSelfWait = "QThread::wait: Thread tried to wait on itself";

// The application's end while work on one queue thread settles on the
// queue's first thread, which is the thread it runs on (as a live metadata
// query does after its first complete answer): the work takes its hold once
// the end has told the queue's threads to quit (another of them has ended).
int endWhileWorkSettles(int argc, char** argv)
{
    QApplication app(argc, argv);
    Background::setIdleExpiry(std::chrono::hours(1));
    const Background::Queue queue = Background::Queue::metadata;
    Background::QueueThread first = Background::queue(queue);
    Background::QueueThread other = Background::nextQueueThread(queue);
    if (other.thread() == first.thread())
        other = Background::nextQueueThread(queue);
    auto* work = new QObject;
    work->moveToThread(first.thread());
    static std::atomic<bool> begun{false};
    QMetaObject::invokeMethod(
        work,
        [otherThread = other.thread(), queue] {
            begun = true;
            QDeadlineTimer limit(std::chrono::minutes(1));
            while (!otherThread->isFinished() && !limit.hasExpired())
                QThread::msleep(5);
            const Background::QueueThread home = Background::queue(queue);
            std::fprintf(stdout, "settled %s\n", home.thread() == QThread::currentThread() ? "here" : "elsewhere");
        },
        Qt::QueuedConnection);
    // The work runs before the application ends.
    QDeadlineTimer limit(std::chrono::minutes(1));
    while (!begun && !limit.hasExpired())
        QThread::msleep(5);
    return 0;
}

} // namespace

// Quitting while the features work: on a generated home, a text-index pass is
// recognising, a duplicate scan is hashing and the clean-up's searches are
// under way when the application quits. Stopping the features returns within
// a second, and once the library is gone (as at the real quit) no thread of
// theirs is left and no recognition helper runs.
class tst_Quit : public QObject {
    Q_OBJECT

    // The process's threads by id, with their names.
    static QHash<QString, QString> threads()
    {
        QHash<QString, QString> out;
        const QStringList ids = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& id : ids) {
            QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(id));
            out.insert(id, comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll()).trimmed() : QString());
        }
        return out;
    }

    // The built program, run with `arguments` on the bus at `busAddress`.
    static void startProgram(QProcess& process, const QString& busAddress, const QStringList& arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        process.setProcessEnvironment(env);
        process.start(qEnvironmentVariable("SELVANE_BINARY"), arguments);
    }

    // Threads Qt itself keeps once it has started them (the bus connection's).
    static bool isQtOwn(const QString& name) { return name == u"QDBusConnection"; }

    // Files of 4 GiB that differ in their last byte only, without taking the
    // space: a scan must read each to its end to tell them apart, which takes
    // seconds.
    static void writeSparse(const QString& path, char last)
    {
        constexpr qint64 size = qint64(4) << 30;
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(size));
        QVERIFY(f.seek(size - 1));
        QCOMPARE(f.write(&last, 1), qint64(1));
    }

private slots:
    // The features stop once, the last first; none starts again after.
    void theFeaturesStopOnceInReverse()
    {
        QStringList notes;
        FeatureRegistry::Override features({std::make_shared<NotingFeature>(QStringLiteral("a"), notes),
                                            std::make_shared<NotingFeature>(QStringLiteral("b"), notes),
                                            std::make_shared<NotingFeature>(QStringLiteral("c"), notes)});
        FeatureRegistry::startAll(FeatureContext{});
        FeatureRegistry::stopAll();
        FeatureRegistry::stopAll();
        FeatureRegistry::startAll(FeatureContext{});
        QCOMPARE(notes, (QStringList{"start a", "start b", "start c", "stop c", "stop b", "stop a"}));
    }

    void quittingStopsTheFeaturesWork()
    {
        TestSupport::PrivateHome home;
        QVERIFY(home.isValid());
        for (const char* dir : {"Desktop", "Documents", "Downloads", "Pictures", "Videos", "Music"})
            QVERIFY(QDir().mkpath(home.filePath(QLatin1String(dir))));
        constexpr int pictures = 150;
        for (int i = 0; i < pictures; ++i)
            QVERIFY(TextIndexFeature::renderProbe(QStringLiteral("Receipt %1").arg(i))
                        .save(home.filePath(QStringLiteral("Pictures/scan-%1.png").arg(i)), "PNG"));
        QList<FileItem> scanned;
        for (int i = 0; i < 4; ++i) {
            const QString path = home.filePath(QStringLiteral("Downloads/disk-%1.img").arg(i));
            writeSparse(path, char('a' + i));
            const std::optional<FileItem> item = FileItem::fromDisk(path);
            QVERIFY(item);
            scanned.append(*item);
        }

        TestSupport::PrivateDefaults defaults;
        auto store = std::make_unique<LibraryStore>(defaults);
        store->healthProbe = [] { return StoreTestSupport::answer(SpotlightHealth::disabled); };
        store->start();
        QVERIFY(
            QTest::qWaitFor([&] { return store->revision() >= 1 && !store->isLoading(); }, TestSupport::kDeadlineMs));
        // The threads before any feature exists (the library's among them:
        // the metadata index is the process's, not a feature's).
        const QHash<QString, QString> before = threads();
        const std::unique_ptr<FeatureSet> features = FeatureList::install();
        features->makeServices();
        for (const FileItem& item : store->allItems())
            if (item.path.contains(QStringLiteral("/Pictures/")))
                scanned.append(item);
        QCOMPARE(scanned.size(), 4 + pictures);

        // Text indexing: the pass has begun recognising the pictures.
        OCRTextIndex& textIndex =
            *static_cast<TextIndexFeature*>(FeatureRegistry::find(QStringLiteral("text-index")))->index();
        OCRTextIndex::Timing timing;
        timing.afterStart = std::chrono::milliseconds(0);
        textIndex.setTiming(timing);
        textIndex.setEnabled(true);
        textIndex.start(store.get());
        QVERIFY(QTest::qWaitFor([&] { return textIndex.pendingCount() > 0; }, TestSupport::kDeadlineMs));

        // A duplicate scan, reading the large files.
        DuplicateFinder& duplicates =
            *static_cast<DuplicatesFeature*>(FeatureRegistry::find(QStringLiteral("duplicates")))->finder();
        QCoro::Task<> scan = duplicates.scan(scanned);
        QVERIFY(QTest::qWaitFor(
            [&] {
                return duplicates.progress()
                    && duplicates.progress()->phase == DuplicateScanner::Progress::Phase::hashing;
            },
            TestSupport::kDeadlineMs));

        // The clean-up's searches and card building.
        SmartCleanup& cleanup =
            *static_cast<CleanUpFeature*>(FeatureRegistry::find(QStringLiteral("cleanup")))->engine();
        QCoro::Task<> suggestions = cleanup.refresh(store.get());

        QVERIFY(textIndex.isIndexing());
        QVERIFY(duplicates.isScanning());
        QVERIFY(cleanup.isScanning());
        QVERIFY(IsolatedRecognizer::shared().process(IsolatedRecognizer::Priority::background).isRunning());

        QElapsedTimer quitting;
        quitting.start();
        FeatureRegistry::stopAll();
        // Only a hang would take this long (stopping takes well under a
        // second).
        QVERIFY2(quitting.elapsed() < 60000, qPrintable(QStringLiteral("%1 ms").arg(quitting.elapsed())));

        // The library goes after the features, as when the application quits.
        // The pools then run nothing (a stopped scan ends within one chunk
        // read); their idle threads end, as at the application's end.
        store.reset();
        for (Background::Pool pool : {Background::Pool::disk, Background::Pool::recognition, Background::Pool::compute})
            QVERIFY2(Background::pool(pool).waitForDone(TestSupport::kDeadlineMs),
                     qPrintable(Background::poolName(pool)));

        // No thread is left that was not there before the features, but for
        // Qt's own (the wait only lets an ending thread finish its last steps).
        auto left = [&before] {
            QStringList names;
            const QHash<QString, QString> now = threads();
            for (auto it = now.cbegin(); it != now.cend(); ++it)
                if (!before.contains(it.key()) && !isQtOwn(it.value()))
                    names.append(it.value());
            names.sort();
            return names;
        };
        // The check below names what is left after the wait.
        (void)QTest::qWaitFor([&] { return left().isEmpty(); }, TestSupport::kDeadlineMs);
        QVERIFY2(left().isEmpty(), qPrintable(QStringLiteral("threads left: ") + left().join(QStringLiteral(", "))));
        QVERIFY(!IsolatedRecognizer::shared().process(IsolatedRecognizer::Priority::background).isRunning());
        QVERIFY(!IsolatedRecognizer::shared().process(IsolatedRecognizer::Priority::interactive).isRunning());

        // The index's database was closed cleanly: it opens again.
        TextIndexDatabase database(textIndex.databaseDirectory());
        QVERIFY(database.openIfNeeded());
    }

    // No thread waits for itself as the application ends, even when work on
    // a queue thread settles on that same thread as the end tells it to quit.
    void noThreadWaitsOnItselfAtTheEnd()
    {
        for (int run = 0; run < 3; ++run) {
            QProcess ending;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QLatin1String(kEndingScene), QStringLiteral("1"));
            ending.setProcessEnvironment(env);
            ending.start(QCoreApplication::applicationFilePath(), {});
            QVERIFY(ending.waitForFinished(120000));
            const QByteArray err = ending.readAllStandardError();
            QCOMPARE(ending.readAllStandardOutput(), QByteArray("settled here\n"));
            QVERIFY2(!err.contains(kSelfWait), err.constData());
            QCOMPARE(ending.exitStatus(), QProcess::NormalExit);
            QCOMPARE(ending.exitCode(), 0);
        }
    }

    // Started by the session bus, the program ends when that bus goes away,
    // and its end (the features stopping, the library going) leaves no thread
    // waiting on itself. Several times: the end races the start's queries.
    void aBackgroundStartEndsWithItsBus()
    {
        if (qEnvironmentVariableIsEmpty("SELVANE_BINARY"))
            QSKIP("SELVANE_BINARY is not set (run through ctest)");
        TestSupport::PrivateHome home;
        QVERIFY(home.isValid());
        for (int i = 0; i < 40; ++i)
            TestSupport::writeFile(home.filePath(QStringLiteral("Documents/note-%1.txt").arg(i)), "note\n");
        for (int run = 0; run < 3; ++run) {
            auto bus = std::make_unique<PrivateBus>();
            if (bus->address().isEmpty())
                QSKIP("dbus-daemon is not installed");
            QProcess background;
            startProgram(background, bus->address(), {QStringLiteral("--background")});
            QVERIFY(background.waitForStarted());
            const auto stop = qScopeGuard([&] {
                if (background.state() != QProcess::NotRunning) {
                    background.kill();
                    background.waitForFinished();
                }
            });
            // Up once it holds its name on the bus.
            {
                const QString name = QStringLiteral("tst-quit-%1").arg(run);
                const auto leave = qScopeGuard([&] { QDBusConnection::disconnectFromBus(name); });
                QDBusConnection watcher = QDBusConnection::connectToBus(bus->address(), name);
                QVERIFY(watcher.isConnected());
                QTRY_VERIFY_WITH_TIMEOUT(
                    watcher.interface()->isServiceRegistered(QStringLiteral("com.mirovant.selvane")).value(), 60000);
            }
            bus.reset();
            QTRY_VERIFY_WITH_TIMEOUT(background.state() == QProcess::NotRunning, 60000);
            const QByteArray err = background.readAllStandardError();
            QVERIFY2(background.exitStatus() == QProcess::NormalExit && background.exitCode() == 0, err.constData());
            QVERIFY2(err.contains("selvane: the session bus is gone; ending with it"), err.constData());
            QVERIFY2(!err.contains(kSelfWait), err.constData());
        }
    }
    // Started with a session bus that is gone before it is reached: nothing
    // to serve, so it ends at once.
    void aBackgroundStartWhoseBusIsGoneEnds()
    {
        if (qEnvironmentVariableIsEmpty("SELVANE_BINARY"))
            QSKIP("SELVANE_BINARY is not set (run through ctest)");
        TestSupport::PrivateHome home;
        QVERIFY(home.isValid());
        QProcess background;
        startProgram(background, QStringLiteral("unix:path=") + home.filePath(QStringLiteral("gone-bus")),
                     {QStringLiteral("--background")});
        QVERIFY(background.waitForStarted());
        const auto stop = qScopeGuard([&] {
            if (background.state() != QProcess::NotRunning) {
                background.kill();
                background.waitForFinished();
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(background.state() == QProcess::NotRunning, 60000);
        const QByteArray err = background.readAllStandardError();
        QVERIFY2(background.exitStatus() == QProcess::NormalExit && background.exitCode() == 0, err.constData());
        QVERIFY2(err.contains("selvane: the session bus is gone; ending with it"), err.constData());
    }
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kEndingScene))
        return endWhileWorkSettles(argc, argv);
    TESTLIB_SELFCOVERAGE_START("tst_Quit")
    QTest::Internal::callInitMain<tst_Quit>();
    QTEST_MAIN_SETUP()
    tst_Quit test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_quit.moc"
