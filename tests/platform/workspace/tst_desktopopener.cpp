#include "platform/workspace/UserOpener.h"
#include "platform/workspace/Workspace.h"
#include "support/Deadline.h"
#include "support/StandInOpener.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QtTest>

#include <memory>
#include <optional>

using TestSupport::StandInOpener;

namespace {
// What the user asked: open a file, show it in the file manager, open the
// website.
enum class Command { open, reveal, website };
} // namespace

Q_DECLARE_METATYPE(Command)

// The desktop's workspace opening through the program's opener, with a
// stand-in for xdg-open that succeeds, one that fails, one that never ends and
// none on the PATH: each command says how it ended from what the opener did.
// No session bus is in sight, so showing a file opens its folder.
class tst_DesktopOpener : public QObject {
    Q_OBJECT

    TestSupport::TemporaryDir m_files;
    QString m_file;

    // Runs `command` through the desktop's workspace and gives what it said:
    // "opened" or "shown" on success, else the status's name.
    static void run(Command command, const QString& file, QObject* context, std::function<void(QString)> said)
    {
        Workspace& workspace = Workspace::desktop();
        switch (command) {
        case Command::open:
            workspace.openFile(file, context, [said](Workspace::OpenStatus status) {
                switch (status) {
                case Workspace::OpenStatus::opened: return said(QStringLiteral("opened"));
                case Workspace::OpenStatus::failed: return said(QStringLiteral("no opener"));
                case Workspace::OpenStatus::openerFailed: return said(QStringLiteral("opener failed"));
                default: return said(QStringLiteral("other"));
                }
            });
            return;
        case Command::reveal:
            workspace.reveal({QUrl::fromLocalFile(file)}, context, [said](Workspace::RevealStatus status) {
                said(status == Workspace::RevealStatus::shown ? QStringLiteral("shown")
                                                              : QStringLiteral("no file manager"));
            });
            return;
        case Command::website:
            workspace.openLink(QUrl(QStringLiteral("https://example.org/a?b=c")), context, [said](bool opened) {
                said(opened ? QStringLiteral("opened") : QStringLiteral("not opened"));
            });
            return;
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        m_file = TestSupport::writeFile(m_files.filePath(QStringLiteral("report 1.pdf")), "%PDF-1.4\n");
        // Every file has an application here: what happens next is the
        // opener's.
        Workspace::setApplicationCheck([](const QString&) { return true; });
    }

    void commandsSayHowTheOpenerEnded_data()
    {
        QTest::addColumn<StandInOpener::Kind>("opener");
        QTest::addColumn<Command>("command");
        QTest::addColumn<QString>("said");
        // What the stand-in was given ("" for none).
        QTest::addColumn<QString>("given");
        const QString file = QUrl::fromLocalFile(m_file).toString(QUrl::FullyEncoded);
        const QString folder = QUrl::fromLocalFile(m_files.path()).toString(QUrl::FullyEncoded);
        const QString site = QStringLiteral("https://example.org/a?b=c");
        using K = StandInOpener::Kind;
        QTest::newRow("open, opener succeeds") << K::succeeds << Command::open << "opened" << file;
        QTest::newRow("open, opener fails") << K::fails << Command::open << "opener failed" << file;
        QTest::newRow("open, no opener") << K::none << Command::open << "no opener" << QString();
        QTest::newRow("show, opener succeeds") << K::succeeds << Command::reveal << "shown" << folder;
        QTest::newRow("show, opener fails") << K::fails << Command::reveal << "no file manager" << folder;
        QTest::newRow("show, no opener") << K::none << Command::reveal << "no file manager" << QString();
        QTest::newRow("website, opener succeeds") << K::succeeds << Command::website << "opened" << site;
        QTest::newRow("website, opener fails") << K::fails << Command::website << "not opened" << site;
        QTest::newRow("website, no opener") << K::none << Command::website << "not opened" << QString();
    }
    void commandsSayHowTheOpenerEnded()
    {
        QFETCH(StandInOpener::Kind, opener);
        QFETCH(Command, command);
        QFETCH(QString, said);
        QFETCH(QString, given);
        // Only an end would take it as opened here.
        const StaticHook<std::chrono::milliseconds>::Override wait(UserOpener::deadline,
                                                                   std::chrono::milliseconds(TestSupport::kDeadlineMs));
        const TestSupport::StandInInUse inUse(opener);
        QVERIFY(inUse.isValid());
        QObject context;
        std::optional<QString> answer;
        run(command, m_file, &context, [&answer](const QString& text) {
            QVERIFY(!answer);
            answer = text;
        });
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), TestSupport::kDeadlineMs);
        QCOMPARE(*answer, said);
        QCOMPARE(inUse.standIn().calls(), given.isEmpty() ? QStringList() : QStringList{given});
    }

    // An xdg-open still running at the deadline (it runs the application in
    // its place) has not failed; it ends with the opener, never after.
    void anOpenerStillRunningEndsWithTheProgram()
    {
        // The deadline comes as soon as it is looked at.
        const StaticHook<std::chrono::milliseconds>::Override wait(UserOpener::deadline, std::chrono::milliseconds(0));
        TestSupport::StandInInUse inUse(StandInOpener::Kind::hangs);
        QVERIFY(inUse.isValid());
        QObject context;
        std::optional<bool> opened;
        Workspace::desktop().openLink(QUrl(QStringLiteral("https://example.org/")), &context,
                                      [&opened](bool o) { opened = o; });
        QTRY_VERIFY_WITH_TIMEOUT(opened.has_value(), TestSupport::kDeadlineMs);
        QVERIFY(*opened);
        QTRY_VERIFY_WITH_TIMEOUT(inUse.standIn().pid() > 0, TestSupport::kDeadlineMs);
        const qint64 pid = inUse.standIn().pid();
        QVERIFY(!TestSupport::processGone(pid));
        inUse.endOpener();
        QVERIFY(TestSupport::processGone(pid));
    }

    // A command whose asker went before the opener ended tells nobody.
    void nothingIsToldOnceTheAskerIsGone()
    {
        const TestSupport::StandInInUse inUse(StandInOpener::Kind::fails);
        QVERIFY(inUse.isValid());
        bool told = false;
        {
            QObject context;
            Workspace::desktop().openLink(QUrl(QStringLiteral("https://example.org/")), &context,
                                          [&told](bool) { told = true; });
        }
        QTRY_COMPARE_WITH_TIMEOUT(inUse.standIn().calls().size(), 1, TestSupport::kDeadlineMs);
        // The run's end is read: it comes to nobody.
        QTRY_VERIFY_WITH_TIMEOUT(UserOpener::installed()->findChildren<QObject*>().isEmpty(), TestSupport::kDeadlineMs);
        QVERIFY(!told);
    }
};

QTEST_MAIN(tst_DesktopOpener)
#include "tst_desktopopener.moc"
