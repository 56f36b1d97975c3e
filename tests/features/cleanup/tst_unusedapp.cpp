/*
 * Checks which applications are proposed as unused, and the words given as the reason. A private
 * home is filled with AppImages and desktop entries whose last use is set through file times and
 * the recently-used list. The search is then asked with a clock set far ahead, so that files just
 * written look old. Home and files must be in place before the search, which reads them from disk.
 */
#include "features/cleanup/SmartCleanup.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

// Unused applications on Linux: the user's AppImages and own desktop entries.
class tst_UnusedApp : public QObject {
    Q_OBJECT

    static QStringList names(const QList<SmartCleanup::UnusedApp>& apps)
    {
        // Sorted, so that the comparison does not depend on the order in which applications are
        // found.
        QStringList n;
        for (const auto& a : apps)
            n << QFileInfo(a.item.path).fileName();
        n.sort();
        return n;
    }
    // Writes a whole list with a single bookmark, so a second call would replace the first one's
    // entry. The time is in seconds and serves as added, modified and visited alike.
    static void writeRecentlyUsed(const QString& path, qint64 when)
    {
        const QString stamp = QDateTime::fromSecsSinceEpoch(when, Qt::UTC).toString(Qt::ISODate);
        TestSupport::writeFile(RecentlyUsedListPath(),
                               "<?xml version=\"1.0\"?>\n<xbel version=\"1.0\">\n<bookmark href=\""
                                   + QUrl::fromLocalFile(path).toEncoded() + "\" added=\"" + stamp.toUtf8()
                                   + "\" modified=\"" + stamp.toUtf8() + "\" visited=\"" + stamp.toUtf8()
                                   + "\"/>\n</xbel>\n");
    }
    // Reads the variable on each call, so the private home has to exist first.
    static QString RecentlyUsedListPath() { return qEnvironmentVariable("XDG_DATA_HOME") + "/recently-used.xbel"; }

private slots:
    void findsUnusedApps()
    {
        TestSupport::PrivateHome home;
        const QString painter = TestSupport::writeFile(home.filePath("Applications/Painter.AppImage"), "ELF");
        const QString recent = TestSupport::writeFile(home.filePath("Applications/Recent.AppImage"), "ELF");
        const QString entry = TestSupport::writeFile(home.filePath(".local/share/applications/mine.desktop"),
                                                     "[Desktop Entry]\nName=Mine\n");
        // NoDisplay keeps an entry out of the menus; it is not among the expected results, though
        // it is as old as the others.
        TestSupport::writeFile(home.filePath(".local/share/applications/handler.desktop"),
                               "[Desktop Entry]\nName=Handler\nNoDisplay=true\n");
        // Entries judged by the program they start: one ran lately, one long ago.
        const QString busy = TestSupport::writeFile(home.filePath("bin/busy tool"), "#!/bin/sh\n");
        const QString idle = TestSupport::writeFile(home.filePath("bin/idle"), "#!/bin/sh\n");
        // The program's path has a space, so Exec quotes it. Both the quotes and the %U after it
        // have to be taken off to find the program.
        TestSupport::writeFile(home.filePath(".local/share/applications/busy.desktop"),
                               "[Desktop Entry]\nName=Busy\nExec=\"" + busy.toUtf8() + "\" %U\n");
        const QString idleEntry =
            TestSupport::writeFile(home.filePath(".local/share/applications/idle.desktop"),
                                   "[Desktop Entry]\nName=Idle\nExec=" + idle.toUtf8() + " --x\n");
        QDir().mkpath(home.filePath("Applications/Bundle.app")); // a folder: never proposed
        // With the clock 400 days ahead, a file stamped today is 400 days old and over the limit
        // of 180, while one stamped a day before `now` is well within it.
        const QDateTime now = QDateTime::currentDateTime().addDays(400);
        // Painter was started long ago; Recent was opened lately.
        QVERIFY(TestSupport::setTimes(painter, QDateTime::currentSecsSinceEpoch()));
        QVERIFY(TestSupport::setTimes(recent, now.addDays(-1).toSecsSinceEpoch()));
        writeRecentlyUsed(recent, now.addDays(-1).toSecsSinceEpoch());
        // The program gets the recent time, not its entry. busy.desktop itself is 400 days old, so
        // it stays out only if the program is what counts.
        QVERIFY(TestSupport::setTimes(busy, now.addDays(-2).toSecsSinceEpoch()));
        QVERIFY(TestSupport::setTimes(idle, QDateTime::currentSecsSinceEpoch()));

        const auto found = SmartCleanup::unusedApps({}, 180, now, home.path());
        // Capitals sort before small letters, which puts Painter first.
        QCOMPARE(names(found), QStringList({"Painter.AppImage", "idle.desktop", "mine.desktop"}));
        // The entry is dated by the last use of the program it starts, here 400 days back.
        for (const auto& a : found)
            if (a.item.path == idleEntry)
                QVERIFY(a.reason.words.startsWith("Last opened "));
        for (const auto& a : found) {
            // This entry has no Exec line, so there is no program whose use could be looked up.
            if (a.item.path == entry)
                QCOMPARE(a.reason.words, QString("No recorded use since it was installed"));
            else
                QVERIFY(a.reason.words.startsWith("Last opened ") || a.reason.words.startsWith("No recorded use"));
            QVERIFY(a.item.size >= 0);
        }
        // Nothing qualifies when the days have not passed.
        QVERIFY(SmartCleanup::unusedApps({}, 180, QDateTime::currentDateTime(), home.path()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_UnusedApp)
#include "tst_unusedapp.moc"
