#include "support/TestSupport.h"
#include "features/cleanup/CleanupThresholds.h"
#include "features/cleanup/SmartCleanup.h"

#include <QDir>
#include <QTest>

#include <limits>

// The suggestion engine's rules: thresholds, card boundaries, reasons.
class tst_CleanupEngine : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::PrivateHome> m_home;
    QDateTime m_now;

    // A file on disk whose record carries the given size and date added.
    FileItem item(const QString& relative, qint64 size, const QDateTime& added, FileCategorySet categories = {})
    {
        const QString path = m_home->filePath(relative);
        if (!relative.endsWith(QLatin1Char('/')))
            TestSupport::writeFile(path, "x");
        FileItem i = FileItem::fromPath(QDir::cleanPath(path));
        i.name = QFileInfo(i.path).fileName();
        i.size = size;
        i.dateAdded = added;
        i.categories = categories;
        return i;
    }
    SmartCleanup::Inputs inputs() const
    {
        SmartCleanup::Inputs in;
        in.home = m_home->path();
        in.downloadsFolder = m_home->filePath(QStringLiteral("Downloads"));
        in.now = m_now;
        return in;
    }
    static QStringList names(const CleanupSuggestion& card)
    {
        QStringList n;
        for (const FileItem& i : card.items)
            n << i.name;
        return n;
    }
    QDateTime daysAgo(qint64 days) const { return m_now.addDays(-days); }

private slots:
    void init()
    {
        m_home = std::make_unique<TestSupport::PrivateHome>();
        QVERIFY(m_home->isValid());
        m_now = QDateTime(QDate(2026, 6, 15), QTime(12, 0));
    }
    void cleanup() { m_home.reset(); }

    void thresholds_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<qint64>("read");
        QTest::newRow("absent") << QVariant() << qint64(30);
        QTest::newRow("zero") << QVariant(qint64(0)) << qint64(1);
        QTest::newRow("negative") << QVariant(qint64(-5)) << qint64(1);
        QTest::newRow("text") << QVariant(QStringLiteral("12")) << qint64(30);
        QTest::newRow("Boolean") << QVariant(true) << qint64(30);
        QTest::newRow("double") << QVariant(12.5) << qint64(30);
        QTest::newRow("integer") << QVariant(qint64(45)) << qint64(45);
    }
    void thresholds()
    {
        QFETCH(QVariant, stored);
        QFETCH(qint64, read);
        TestSupport::PrivateDefaults defaults;
        defaults.setValue(CleanupThresholds::installerDaysKey, stored);
        QCOMPARE(CleanupThresholds::current(defaults).installerDays, read);
    }

    void bigVideoBytesSaturates()
    {
        CleanupThresholds t;
        QCOMPARE(t.bigVideoBytes(), qint64(500000000));
        t.bigVideoMB = std::numeric_limits<qint64>::max() / 1000;
        QCOMPARE(t.bigVideoBytes(), std::numeric_limits<qint64>::max());
    }

    void ageInCompleteDays_data()
    {
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<qint64>("days");
        QTest::newRow("now") << qint64(0) << qint64(0);
        QTest::newRow("a minute short of a day") << qint64(86340) << qint64(0);
        QTest::newRow("one day") << qint64(86400) << qint64(1);
        QTest::newRow("thirty days") << qint64(30 * 86400) << qint64(30);
        QTest::newRow("in the future") << qint64(-86400) << qint64(0);
    }
    void ageInCompleteDays()
    {
        QFETCH(qint64, secondsAgo);
        QFETCH(qint64, days);
        // Midday, away from any change of clocks.
        QCOMPARE(SmartCleanup::ageInDays(m_now.addSecs(-secondsAgo), m_now), days);
    }

    void emptyLibrary()
    {
        const SmartCleanup::Run run = SmartCleanup::compute(inputs());
        QStringList ids;
        for (const CleanupSuggestion& c : run.cards) {
            ids << c.id;
            QVERIFY(c.items.isEmpty());
        }
        QCOMPARE(ids, QStringList({"installers", "screenshots", "videos", "downloads", "apps"}));
        QVERIFY(run.reasons.isEmpty());
    }

    void bigVideoBoundary()
    {
        SmartCleanup::Inputs in = inputs();
        in.videos = {item("Movies/exact.mp4", 500000000, daysAgo(1)), item("Movies/over.mp4", 500000001, daysAgo(1))};
        const SmartCleanup::Run run = SmartCleanup::compute(in);
        QCOMPARE(names(run.cards[2]), QStringList{"over.mp4"});
        QVERIFY(run.reasons.value("videos|" + in.videos[1].path).startsWith("Added "));
    }

    void downloadsBoundaries()
    {
        SmartCleanup::Inputs in = inputs();
        in.downloads = {
            item("Downloads/large.bin", 1000000000, m_now),
            item("Downloads/almost.bin", 999999999, m_now),
            item("Downloads/old.txt", 10, daysAgo(90)),
            item("Downloads/young.txt", 10, daysAgo(90).addSecs(60)),
            item("Downloads/undated.txt", 10, QDateTime()),
        };
        in.downloads[4].dateAdded.reset();
        QDir().mkpath(m_home->filePath("Downloads/folder.iso"));
        in.downloads.append(item("Downloads/folder.iso/", 0, daysAgo(400)));
        const SmartCleanup::Run run = SmartCleanup::compute(in);
        QCOMPARE(names(run.cards[3]), QStringList({"large.bin", "old.txt", "undated.txt"}));
        QCOMPARE(run.reasons.value("downloads|" + in.downloads[0].path), "Large file");
        QCOMPARE(run.reasons.value("downloads|" + in.downloads[2].path), "Sitting in Downloads for 90 days");
        // A folder named like an installer is on no card.
        QVERIFY(run.cards[0].items.isEmpty());
    }

    void installers()
    {
        SmartCleanup::Inputs in = inputs();
        in.installed = SmartCleanup::indexApps({"Zeta", "Zeta Notes", "Abc"});
        const FileItem matched = item("Downloads/ZetaNotes-3.0.dmg", 300, m_now);
        const FileItem oldDeb = item("Downloads/tool_1.0_amd64.deb", 200, daysAgo(30));
        const FileItem youngZip = item("Downloads/zeta-installer.zip", 100, daysAgo(29));
        const FileItem plainZip = item("Downloads/photos.zip", 100, daysAgo(400));
        const FileItem oldZip = item("Downloads/thing-setup.zip", 50, daysAgo(31));
        in.downloads = {matched, oldDeb, youngZip, plainZip, oldZip};
        in.installers = {matched};                                // listed twice: considered once
        in.archives = {item("Downloads/sub/app-macos.zip", 10, daysAgo(60)),
                       item("Documents/setup.zip", 10, daysAgo(60))}; // outside Downloads
        const SmartCleanup::Run run = SmartCleanup::compute(in);
        QCOMPARE(names(run.cards[0]), QStringList({"ZetaNotes-3.0.dmg", "tool_1.0_amd64.deb", "thing-setup.zip",
                                                   "app-macos.zip"}));
        QCOMPARE(run.reasons.value("installers|" + matched.path), "Zeta Notes is already in Applications");
        QCOMPARE(run.reasons.value("installers|" + oldDeb.path), "Downloaded 30 days ago");
        // What is on the installers card is not on the downloads card.
        QVERIFY(!names(run.cards[3]).contains("tool_1.0_amd64.deb"));
        QVERIFY(names(run.cards[3]).contains("photos.zip"));
        QVERIFY(!run.reasons.contains("downloads|" + matched.path));
    }

    void screenshotsAgeAndCategory()
    {
        SmartCleanup::Inputs in = inputs();
        const FileCategorySet shot{FileCategory::images, FileCategory::screenshots};
        in.screenshots = {item("Desktop/s1.png", 1, daysAgo(30), shot), item("Desktop/s2.png", 1, daysAgo(29), shot),
                          item("Desktop/plain.png", 1, daysAgo(60), {FileCategory::images}),
                          item("Desktop/s0.png", 1, daysAgo(45), shot)};
        const SmartCleanup::Run run = SmartCleanup::compute(in);
        QCOMPARE(names(run.cards[1]), QStringList({"s0.png", "s1.png"})); // oldest first
        QCOMPARE(run.reasons.value("screenshots|" + in.screenshots[0].path), "Taken 30 days ago");
        QVERIFY(run.stamps.contains(in.screenshots[0].path));
    }

    // A big video in Downloads stands on both cards, each with its own reason.
    void reasonsPerCard()
    {
        SmartCleanup::Inputs in = inputs();
        const FileItem video = item("Downloads/huge.mov", 2000000000, daysAgo(2));
        in.downloads = {video};
        in.videos = {video};
        const SmartCleanup::Run run = SmartCleanup::compute(in);
        QCOMPARE(run.reasons.value("downloads|" + video.path), "Large file");
        QVERIFY(run.reasons.value("videos|" + video.path).startsWith("Added "));
    }
};

QTEST_GUILESS_MAIN(tst_CleanupEngine)
#include "tst_cleanupengine.moc"
