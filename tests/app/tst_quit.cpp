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
#include "support/Deadline.h"
#include "support/StoreTestSupport.h"
#include "support/TestSupport.h"
#include "ui/feature/FeatureContext.h"
#include "ui/feature/FeatureList.h"
#include "ui/feature/FeatureRegistry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThreadPool>
#include <QtTest>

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
        // Only a hang would take this long.
        QVERIFY2(quitting.elapsed() < 1000, qPrintable(QStringLiteral("%1 ms").arg(quitting.elapsed())));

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
        QVERIFY(database.open());
    }
};

QTEST_MAIN(tst_Quit)
#include "tst_quit.moc"
