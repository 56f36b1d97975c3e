/*
 * Tests the clean-up suggestions on made-up file records measured against one fixed moment, so
 * limits can be hit to the day, byte or second. A test fills the lists of an Inputs value, hands
 * it to SmartCleanup::compute() and reads back a Run: cards by their fixed position, and reasons
 * under the card's id, a bar and the file's path. Some tests skip compute() and check the stored
 * thresholds, the card texts or the age count directly. init() has to set up the private home and
 * the moment first, because the helpers take their paths and dates from them.
 */
#include "features/cleanup/CleanupThresholds.h"
#include "features/cleanup/SmartCleanup.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTest>

#include <limits>

// The suggestion engine's rules: thresholds, card boundaries, reasons.
class tst_CleanupEngine : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::PrivateHome> m_home;
    // Handed over as the present time in inputs() and also used to build the dates, so ages come
    // out exact whatever day the tests run.
    QDateTime m_now;

    // A file on disk whose record carries the given size and date added.
    FileItem item(const QString& relative, qint64 size, const QDateTime& added, FileCategorySet categories = {})
    {
        const QString path = m_home->filePath(relative);
        // A trailing slash asks for a folder. Nothing is written then, so the caller has to create
        // it first; cleanPath() below drops the slash again, as the name would otherwise be empty.
        if (!relative.endsWith(QLatin1Char('/')))
            TestSupport::writeFile(path, "x");
        FileItem i = FileItem::fromPath(QDir::cleanPath(path));
        i.name = QFileInfo(i.path).fileName();
        // The file holds one byte; the record claims what the test needs, so a 2 GB video costs no
        // disk space.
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
        // Keeps the card's order, so comparing with a list checks the sorting as well.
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
        // Whole numbers below 1 are raised to 1. Other types aren't converted: true doesn't become
        // 1, 12.5 doesn't become 12 and the text "12" isn't parsed; all three give the default of
        // 30.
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
        // About 9.2e15 MB, which times 1,000,000 is far beyond what qint64 holds. The result stops
        // at the maximum; a wrapped one could be negative and put every video on the card.
        t.bigVideoMB = std::numeric_limits<qint64>::max() / 1000;
        QCOMPARE(t.bigVideoBytes(), std::numeric_limits<qint64>::max());
    }

    // A card's threshold is a bound the user set: whole, without a ".0".
    void detailsReadTheirBounds_data()
    {
        QTest::addColumn<qint64>("bigVideoMB");
        QTest::addColumn<QString>("videos");
        QTest::newRow("default") << qint64(500)
                                 << "Videos larger than 500 MB. Consider moving keepers to an external drive.";
        QTest::newRow("a whole gigabyte")
            << qint64(2000) << "Videos larger than 2 GB. Consider moving keepers to an external drive.";
        QTest::newRow("a fraction") << qint64(1500)
                                    << "Videos larger than 1.5 GB. Consider moving keepers to an external drive.";
    }
    void detailsReadTheirBounds()
    {
        QFETCH(qint64, bigVideoMB);
        QFETCH(QString, videos);
        CleanupThresholds t;
        t.bigVideoMB = bigVideoMB;
        const QList<CleanupSuggestion> cards = SmartCleanup::emptyCards(t);
        QCOMPARE(cards[2].detail, videos);
        QCOMPARE(cards[3].detail, QStringLiteral("Files over 1 GB or untouched in Downloads for 90+ days."));
    }

    void ageInCompleteDays_data()
    {
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<qint64>("days");
        QTest::newRow("now") << qint64(0) << qint64(0);
        // 86340 of 86400 seconds is no complete day, so the age is 0 and not rounded up. A date
        // still to come also counts as 0 instead of -1.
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
        // The cards are there, in this order, even with nothing on them. Other tests rely on it
        // when they pick a card by number: 0 installers, 1 screenshots, 2 videos, 3 downloads.
        QCOMPARE(ids, QStringList({"installers", "screenshots", "videos", "downloads", "apps"}));
        QVERIFY(run.reasons.isEmpty());
    }

    void bigVideoBoundary()
    {
        SmartCleanup::Inputs in = inputs();
        // The limit is 500 * 1,000,000 bytes and a video has to exceed it: exactly 500000000 stays
        // off, one byte more is listed.
        in.videos = {item("Movies/exact.mp4", 500000000, daysAgo(1)), item("Movies/over.mp4", 500000001, daysAgo(1))};
        const SmartCleanup::Run run = SmartCleanup::compute(in);
        QCOMPARE(names(run.cards[2]), QStringList{"over.mp4"});
        QVERIFY(run.reasons.value("videos|" + in.videos[1].path).text(m_now).startsWith("Added "));
    }

    void downloadsBoundaries()
    {
        SmartCleanup::Inputs in = inputs();
        // Here both limits include their own value: 1000000000 bytes counts as large and 90 days
        // as old. The minute added to young.txt leaves 89 complete days, so it stays off.
        in.downloads = {
            item("Downloads/large.bin", 1000000000, m_now), item("Downloads/almost.bin", 999999999, m_now),
            item("Downloads/old.txt", 10, daysAgo(90)),     item("Downloads/young.txt", 10, daysAgo(90).addSecs(60)),
            item("Downloads/undated.txt", 10, QDateTime()),
        };
        in.downloads[4].dateAdded.reset();
        QDir().mkpath(m_home->filePath("Downloads/folder.iso"));
        // At 400 days it is past both age limits, so being a folder is all that keeps it off the
        // cards.
        in.downloads.append(item("Downloads/folder.iso/", 0, daysAgo(400)));
        const SmartCleanup::Run run = SmartCleanup::compute(in);
        QCOMPARE(names(run.cards[3]), QStringList({"large.bin", "old.txt", "undated.txt"}));
        QCOMPARE(run.reasons.value("downloads|" + in.downloads[0].path).text(m_now), "Large file");
        QCOMPARE(run.reasons.value("downloads|" + in.downloads[2].path).text(m_now),
                 "Sitting in Downloads for 90 days");
        // A folder named like an installer is on no card.
        QVERIFY(run.cards[0].items.isEmpty());
    }

    void installers()
    {
        SmartCleanup::Inputs in = inputs();
        in.installed = SmartCleanup::indexApps({"Zeta", "Zeta Notes", "Abc"});
        // Zero days old, so the installed application is the only ground for listing it. The name
        // fits both Zeta and Zeta Notes; the reason expected below gives the longer one.
        const FileItem matched = item("Downloads/ZetaNotes-3.0.dmg", 300, m_now);
        const FileItem oldDeb = item("Downloads/tool_1.0_amd64.deb", 200, daysAgo(30));
        const FileItem youngZip = item("Downloads/zeta-installer.zip", 100, daysAgo(29));
        // Nothing in this name hints at an installer, so even at 400 days it is left to the
        // downloads card.
        const FileItem plainZip = item("Downloads/photos.zip", 100, daysAgo(400));
        const FileItem oldZip = item("Downloads/thing-setup.zip", 50, daysAgo(31));
        in.downloads = {matched, oldDeb, youngZip, plainZip, oldZip};
        in.installers = {matched}; // listed twice: considered once
        // Archives in subfolders of Downloads are considered too, while one in Documents is passed
        // over at the same age.
        in.archives = {item("Downloads/sub/app-macos.zip", 10, daysAgo(60)),
                       item("Documents/setup.zip", 10, daysAgo(60))}; // outside Downloads
        const SmartCleanup::Run run = SmartCleanup::compute(in);
        QCOMPARE(names(run.cards[0]),
                 QStringList({"ZetaNotes-3.0.dmg", "tool_1.0_amd64.deb", "thing-setup.zip", "app-macos.zip"}));
        QCOMPARE(run.reasons.value("installers|" + matched.path).text(m_now), "Zeta Notes is already installed");
        QCOMPARE(run.reasons.value("installers|" + oldDeb.path).text(m_now), "Downloaded 30 days ago");
        // What is on the installers card is not on the downloads card.
        QVERIFY(!names(run.cards[3]).contains("tool_1.0_amd64.deb"));
        QVERIFY(names(run.cards[3]).contains("photos.zip"));
        QVERIFY(!run.reasons.contains("downloads|" + matched.path));
    }

    // Installers against the applications' desktop entries: a download is
    // "already installed" only by the application's own id or program, never
    // by a menu name; an AppImage a launcher runs is the program and stays.
    void installersAgainstDesktopEntries_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("days");
        QTest::addColumn<QString>("entryFile");
        QTest::addColumn<QString>("entry");  // $HOME: the home's path
        QTest::addColumn<QString>("reason"); // empty: not proposed

        // At one day the age rule can't apply, so the match alone gives the reason. It is made on
        // gimp; the menu name is used just for the wording.
        QTest::newRow("package of an installed app, by its id")
            << "gimp_2.10.34_amd64.deb" << 1 << "gimp.desktop"
            << "Name=GNU Image Manipulation Program\nExec=gimp-2.10 %U"
            << "GNU Image Manipulation Program is already installed";
        QTest::newRow("by the program the launcher runs") << "nautilus-43.1.deb" << 1 << "org.gnome.Nautilus.desktop"
                                                          << "Name=Files\nExec=nautilus --new-window %U"
                                                          << "Files is already installed";
        QTest::newRow("menu name Files") << "Files-backup.iso" << 1 << "org.gnome.Nautilus.desktop"
                                         << "Name=Files\nExec=nautilus --new-window %U"
                                         << "";
        QTest::newRow("menu name Videos") << "Videos 2024.img" << 1 << "org.gnome.Totem.desktop"
                                          << "Name=Videos\nGenericName=Videos\nExec=totem %U"
                                          << "";
        QTest::newRow("menu name Settings") << "Settings-export.iso" << 1 << "org.gnome.Settings.desktop"
                                            << "Name=Settings\nExec=gnome-control-center"
                                            << "";
        QTest::newRow("the flatpak runner is nobody's identity")
            << "flatpak_1.14_amd64.deb" << 1 << "org.example.Paint.desktop"
            << "Name=Paint\nExec=/usr/bin/flatpak run org.example.Paint"
            << "";
        QTest::newRow("old installer of nothing installed") << "other-setup.iso" << 40 << "org.gnome.Totem.desktop"
                                                            << "Name=Videos\nExec=totem %U"
                                                            << "Downloaded 40 days ago";
        // 400 days is far past the limit; being among the launched files overrules the age.
        QTest::newRow("AppImage a launcher runs, however old")
            << "Obsidian-1.4.AppImage" << 400 << "obsidian.desktop"
            << "Name=Obsidian\nExec=$HOME/Downloads/Obsidian-1.4.AppImage %u"
            << "";
        // The id matches, yet an AppImage isn't called already installed: it is a program itself,
        // not a package for one. At one day its age gives no reason either.
        QTest::newRow("AppImage named like an installed app") << "Obsidian-1.5.AppImage" << 1 << "obsidian.desktop"
                                                              << "Name=Obsidian\nExec=/opt/Obsidian/obsidian %u"
                                                              << "";
        // The launcher points to another AppImage in the same folder. Only that exact file is
        // spared, so this one goes by its age.
        QTest::newRow("old AppImage no launcher runs") << "Tool.AppImage" << 400 << "obsidian.desktop"
                                                       << "Name=Obsidian\nExec=$HOME/Downloads/Obsidian-1.4.AppImage"
                                                       << "Downloaded 400 days ago";
    }
    void installersAgainstDesktopEntries()
    {
        QFETCH(QString, file);
        QFETCH(int, days);
        QFETCH(QString, entryFile);
        QFETCH(QString, entry);
        QFETCH(QString, reason);
        // The entry has to be on disk before installedAppKeys() looks for it. $HOME is filled in
        // here, as the private home's path is known only while the test runs.
        TestSupport::writeFile(m_home->filePath(".local/share/applications/" + entryFile),
                               "[Desktop Entry]\nType=Application\n" + entry.replace("$HOME", m_home->path()).toUtf8()
                                   + "\n");
        SmartCleanup::Inputs in = inputs();
        SmartCleanup::InstalledApps apps = SmartCleanup::installedAppKeys();
        in.installed = apps.index;
        in.launchedFiles = apps.launchedFiles;
        const FileItem download = item("Downloads/" + file, 100, daysAgo(days));
        in.downloads = {download};
        const SmartCleanup::Run run = SmartCleanup::compute(in);
        // For a file not proposed, value() finds no entry and gives a default reason, whose text
        // is empty like the expected one.
        QCOMPARE(run.reasons.value("installers|" + download.path).text(m_now), reason);
        QCOMPARE(names(run.cards[0]), reason.isEmpty() ? QStringList() : QStringList{file});
    }

    void screenshotsAgeAndCategory()
    {
        SmartCleanup::Inputs in = inputs();
        const FileCategorySet shot{FileCategory::images, FileCategory::screenshots};
        // plain.png is the oldest at 60 days but lacks the screenshots category, so being in this
        // list isn't enough; s2.png is a day short of 30.
        in.screenshots = {item("Desktop/s1.png", 1, daysAgo(30), shot), item("Desktop/s2.png", 1, daysAgo(29), shot),
                          item("Desktop/plain.png", 1, daysAgo(60), {FileCategory::images}),
                          item("Desktop/s0.png", 1, daysAgo(45), shot)};
        const SmartCleanup::Run run = SmartCleanup::compute(in);
        QCOMPARE(names(run.cards[1]), QStringList({"s0.png", "s1.png"})); // oldest first
        QCOMPARE(run.reasons.value("screenshots|" + in.screenshots[0].path).text(m_now), "Taken 30 days ago");
        QVERIFY(run.stamps.contains(in.screenshots[0].path));
    }

    // A big video in Downloads stands on both cards, each with its own reason.
    void reasonsPerCard()
    {
        SmartCleanup::Inputs in = inputs();
        // 2000000000 bytes is over both the 500 MB and the 1 GB limit, and two days rule out age
        // as the ground. Because the key starts with the card's id, one path can keep two reasons.
        const FileItem video = item("Downloads/huge.mov", 2000000000, daysAgo(2));
        in.downloads = {video};
        in.videos = {video};
        const SmartCleanup::Run run = SmartCleanup::compute(in);
        QCOMPARE(run.reasons.value("downloads|" + video.path).text(m_now), "Large file");
        QVERIFY(run.reasons.value("videos|" + video.path).text(m_now).startsWith("Added "));
    }
};

QTEST_GUILESS_MAIN(tst_CleanupEngine)
#include "tst_cleanupengine.moc"
