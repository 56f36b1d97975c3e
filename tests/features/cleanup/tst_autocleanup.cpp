// The automatic clean-up: its loop with short waits, a pass against a private
// home, Trash and library, the activity log and the notification.
#include "core/library/LibraryEvents.h"
#include "core/library/LibraryStore.h"
#include "core/model/Fmt.h"
#include "features/cleanup/AutoCleanup.h"
#include "features/cleanup/SmartCleanup.h"
#include "support/TestSupport.h"
#include "support/WindowFixture.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

// QObject comes first because moc needs it there; the fixture base is private and supplies the
// home, settings and store the tests use. One object serves all the tests, so whatever a test
// leaves behind has to be undone in init() or cleanup().
class tst_AutoCleanup : public QObject, TestSupport::WindowFixture {
    Q_OBJECT

    QList<std::pair<QString, QString>> m_notes;

    QString write(const QString& relative, const QByteArray& contents = "data")
    {
        return TestSupport::writeFile(m_home->filePath(relative), contents);
    }
    // The object is handed a bare pointer to the fixture's settings and a notifier bound to this
    // test object, so it has to go before cleanup() drops the fixture; as a local of the test it
    // does.
    std::unique_ptr<AutoCleanup> make(LibraryStore* store = nullptr)
    {
        auto a = std::make_unique<AutoCleanup>();
        a->setContext(store, m_defaults.get(), std::nullopt);
        a->notifier = [this](const QString& title, const QString& body) { m_notes.append({title, body}); };
        // Files are written with today's date, so the clock moves instead: 40 days ahead, a file
        // made a moment ago counts as 40 days old and passes the default limit of 30.
        a->clock = [] { return QDateTime::currentDateTime().addDays(40); };
        return a;
    }
    QStringList log() const { return m_defaults->stringArray(AutoCleanup::logKey).value_or(QStringList{}); }
    // Takes everything after the first dash, not just the next part, so a message with a dash of
    // its own stays whole: "time — Checked — nothing to clean up" gives "Checked — nothing to
    // clean up".
    static QString message(const QString& line) { return line.section(QStringLiteral(" \u2014 "), 1); }
    static QStringList names(const QList<CleanupTrash::Candidate>& found)
    {
        QStringList n;
        for (const auto& c : found)
            n << c.item.name;
        return n;
    }

private slots:
    void init()
    {
        QVERIFY(makeHome());
        QDir().mkpath(m_home->filePath("Downloads"));
        QDir().mkpath(m_home->filePath("Desktop"));
        makeWindow({.state = false});
        m_notes.clear();
    }
    void cleanup()
    {
        dropWindow();
        m_home.reset();
    }

    // With both switches off the loop wakes and does nothing; with one on,
    // each wake-up runs a pass, which moves the old installer, tells the
    // library where it landed, logs and notifies.
    void loopAndPass()
    {
        const QString dmg = write("Downloads/Old.DMG", "1234");
        write("Downloads/photos.zip", "zip");
        LibraryStore& store = *m_store;
        QSignalSpy trashed(&store.events(), &LibraryEvents::filesTrashed);
        auto automatic = make(&store);
        automatic->intervals = {20ms, 40ms};
        QSignalSpy passes(automatic.get(), &AutoCleanup::passFinished);
        automatic->start();
        QVERIFY(automatic->hasLoop());
        // The wait spans several wake-ups at these intervals. A wake-up with both switches off
        // reports no pass and writes no log line, not even the "nothing to clean up" one.
        QTest::qWait(200);
        QCOMPARE(passes.size(), 0);
        QVERIFY(log().isEmpty());

        // The switch changes while the loop is already running, so the loop has to read the
        // setting afresh.
        m_defaults->setBool(AutoCleanup::installersKey, true);
        QTRY_VERIFY(passes.size() >= 1);
        QVERIFY(!QFile::exists(dmg));
        // Each pass adds one line, whether or not it moved something. More than one may have run
        // by now, hence the comparison with the spy and the use of last(), the oldest line, for
        // the first pass's message.
        QCOMPARE(log().size(), passes.size());
        QCOMPARE(message(log().last()), "Moved 1 file (" + Fmt::bytes(4) + ") to the Trash: Old.DMG");
        QCOMPARE(m_notes.size(), 1);
        QCOMPARE(m_notes[0].first, QStringLiteral("Selvane cleaned up"));
        QCOMPARE(m_notes[0].second,
                 "Moved 1 file (" + Fmt::bytes(4) + ") to the Trash. Restore them from the Trash if needed.");
        QCOMPARE(trashed.size(), 1);
        const auto files = trashed[0][0].value<QList<LibraryEvents::Trashed>>();
        QCOMPARE(files.size(), 1);
        QCOMPARE(files[0].url, QUrl::fromLocalFile(dmg));
        QVERIFY(QFile::exists(files[0].trashedPath));

        // The next wake-ups find nothing old enough any more.
        QTRY_VERIFY(passes.size() >= 2);
        QCOMPARE(message(log().first()), QStringLiteral("Checked \u2014 nothing to clean up"));
        // Still the single note from the first pass: a pass that moves nothing is logged but
        // doesn't notify.
        QCOMPARE(m_notes.size(), 1);
        // Starting again makes no second loop.
        automatic->start();
        QVERIFY(automatic->hasLoop());
    }

    // Stopped (the application quits): the loop wakes no more and a pass
    // asked for afterwards moves nothing.
    void stopEndsTheLoop()
    {
        const QString dmg = write("Downloads/Old.DMG", "1234");
        // The switch is on and the file is old enough, so nothing but stop() can keep it in place.
        m_defaults->setBool(AutoCleanup::installersKey, true);
        auto automatic = make(nullptr);
        automatic->intervals = {20ms, 20ms};
        QSignalSpy passes(automatic.get(), &AutoCleanup::passFinished);
        automatic->start();
        automatic->stop();
        QTest::qWait(200);
        // waitFor() turns the event loop until the coroutine ends, so the checks below see the
        // final state.
        QCoro::waitFor(automatic->runNow());
        QCOMPARE(passes.size(), 0);
        QVERIFY(QFile::exists(dmg));
        QVERIFY(log().isEmpty());
    }

    void notifySetting_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("notified");
        // An invalid QVariant stands for no stored choice, and notes are then on. Of these values
        // only a stored false turns them off; the text "no" counts as no choice either.
        QTest::newRow("absent") << QVariant() << true;
        QTest::newRow("on") << QVariant(true) << true;
        QTest::newRow("off") << QVariant(false) << false;
        QTest::newRow("not a Boolean") << QVariant(QStringLiteral("no")) << true;
    }
    void notifySetting()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, notified);
        write("Downloads/a.pkg");
        m_defaults->setValue(AutoCleanup::notifyKey, stored);
        m_defaults->setBool(AutoCleanup::installersKey, true);
        auto automatic = make();
        QSignalSpy passes(automatic.get(), &AutoCleanup::passFinished);
        automatic->runNow();
        QTRY_COMPARE(passes.size(), 1);
        QCOMPARE(m_notes.size(), notified ? 1 : 0);
    }

    // What a pass would move: old installers directly in Downloads (by their
    // extension in any case) and old screenshots directly in a screenshot
    // folder; never folders, archives, young files or files in subfolders.
    void candidates()
    {
        write("Downloads/tool.DMG");
        write("Downloads/tool.iso");
        write("Downloads/app_1.0_amd64.deb");
        write("Downloads/archive.zip");
        write("Downloads/sub/deep.dmg");
        QDir().mkpath(m_home->filePath("Downloads/folder.pkg"));
        const QString shot = write("Desktop/Screenshot from 2026-01-01.png", "png");
        write("Desktop/inner/Screenshot from 2026-01-02.png", "png");
        write("Desktop/holiday.png", "png");
        CleanupThresholds t;
        // findCandidates() takes the thresholds, switches and time as arguments, so no object from
        // make() is needed. 31 days is one past the default of 30.
        const QDateTime later = QDateTime::currentDateTime().addDays(31);
        const QList<CleanupTrash::Candidate> none = AutoCleanup::findCandidates(t, false, false, later);
        QVERIFY(none.isEmpty());
        // A day short of the threshold: nothing.
        QVERIFY(AutoCleanup::findCandidates(t, true, true, QDateTime::currentDateTime().addDays(29)).isEmpty());

        QStringList found = names(AutoCleanup::findCandidates(t, true, false, later));
        found.sort();
        QCOMPARE(found, QStringList({"app_1.0_amd64.deb", "tool.DMG", "tool.iso"}));
        // Screenshots need a creation time, which some file systems don't report. The installer
        // checks above have already run by then, so the skip loses only the screenshot part.
        if (!FileItem::fromDisk(shot)->created)
            QSKIP("the file system keeps no creation time: screenshots are never moved on their own");
        const QList<CleanupTrash::Candidate> both = AutoCleanup::findCandidates(t, true, true, later);
        QCOMPARE(names(both).last(), QFileInfo(shot).fileName());
        // Three installers and one screenshot: holiday.png and the one in the inner folder stay
        // out.
        QCOMPARE(both.size(), 4);
        // Installers first, each file once, each allowed by the safety rule.
        QVERIFY(names(both).first() != QFileInfo(shot).fileName());
    }

    void logLines_data()
    {
        QTest::addColumn<int>("moved");
        QTest::addColumn<int>("failed");
        QTest::addColumn<QString>("expected");
        const QString zero = Fmt::bytes(0);
        QTest::newRow("one") << 1 << 0 << "Moved 1 file (" + Fmt::bytes(10) + ") to the Trash: f0.dmg";
        QTest::newRow("five") << 5 << 0
                              << "Moved 5 files (" + Fmt::bytes(50)
                + ") to the Trash: f0.dmg, f1.dmg, f2.dmg, f3.dmg, f4.dmg";
        // Names stop after five, and the ellipsis tells there are more. The skipped count comes
        // from the failed number and doesn't alter the 6 moved.
        QTest::newRow("six, one skipped") << 6 << 1
                                          << "Moved 6 files (" + Fmt::bytes(60)
                + ") to the Trash, 1 skipped: f0.dmg, f1.dmg, f2.dmg, f3.dmg, f4.dmg\u2026";
        // With nothing moved the list of names is empty, but the colon and its trailing space
        // remain.
        QTest::newRow("all refused") << 0 << 2 << "Moved 0 files (" + zero + ") to the Trash, 2 skipped: ";
    }
    void logLines()
    {
        QFETCH(int, moved);
        QFETCH(int, failed);
        QFETCH(QString, expected);
        CleanupTrash::Result r;
        for (int i = 0; i < moved; ++i)
            r.trashed << QUrl::fromLocalFile(QStringLiteral("/h/Downloads/f%1.dmg").arg(i));
        // Ten bytes a file, so six files give the 60 in the expected line. The paths needn't
        // exist, as the message is made from the result alone.
        r.bytes = qint64(moved) * 10;
        r.failed = failed;
        QCOMPARE(AutoCleanup::logMessage(r), expected);
    }

    // The log keeps the newest 50 lines, newest first.
    void logKeepsFifty()
    {
        auto automatic = make();
        // One line more than fits: "1" is pushed out, leaving "51" first and "2" last.
        for (int i = 1; i <= 51; ++i)
            automatic->log(QString::number(i));
        const QStringList lines = log();
        QCOMPARE(lines.size(), 50);
        QCOMPARE(message(lines.first()), QStringLiteral("51"));
        QCOMPARE(message(lines.last()), QStringLiteral("2"));
        QVERIFY(lines.first().contains(QStringLiteral(" \u2014 ")));
    }
};

QTEST_GUILESS_MAIN(tst_AutoCleanup)
#include "tst_autocleanup.moc"
