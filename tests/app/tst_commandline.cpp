#include "support/Deadline.h"
#include "support/StandInOpener.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

// The built program's command line, run as a user would with no display at
// all or with DISPLAY naming an X server that is not there: help, version and
// mistakes answer at once; commands that end by themselves work; a run that
// needs a window says "no display". No session bus, so no running instance.
using TestSupport::StandInOpener;

namespace {

enum class DisplayState { none, dead };
// Whether XDG_RUNTIME_DIR names the test's private runtime folder, or is
// unset (cron, ssh without a login session).
enum class RuntimeFolder { set, unset };

struct Run {
    int status = -1;
    bool finished = false;
    QByteArray out;
    QByteArray err;
};

// An X display number with no server behind it, neither as a socket file nor
// as an abstract socket (which a listing of /proc/net/unix would show).
QString deadDisplay()
{
    for (int n = 4711; n < 4811; ++n)
        if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
            return QStringLiteral(":%1").arg(n);
    return QStringLiteral(":4711");
}

// `path`, when given, is the run's whole PATH.
Run runSelvane(const QStringList& arguments, DisplayState display, int timeoutMs = TestSupport::kDeadlineMs,
               RuntimeFolder runtime = RuntimeFolder::set, const QString& path = QString())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!path.isNull())
        env.insert(QStringLiteral("PATH"), path);
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"})
        env.remove(QLatin1String(name));
    // Without a runtime folder the program and its libraries make their own
    // in the temporary folder: one of this run's, which goes with it.
    TestSupport::TemporaryDir scratch(QDir::homePath() + QStringLiteral("/scratch-XXXXXX"));
    if (runtime == RuntimeFolder::unset) {
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        env.insert(QStringLiteral("TMPDIR"), scratch.path());
    }
    if (display == DisplayState::dead)
        env.insert(QStringLiteral("DISPLAY"), deadDisplay());
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(qEnvironmentVariable("SELVANE_BINARY"), arguments);
    Run run;
    // A deadline that only catches a hang.
    run.finished = process.waitForStarted(TestSupport::kDeadlineMs) && process.waitForFinished(timeoutMs);
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

QString firstLine(const QByteArray& text) { return QString::fromUtf8(text.left(text.indexOf('\n'))); }

// The entries `--help` lists under its "Commands:" and "Options:" headings.
QStringList helpEntries(const QByteArray& help)
{
    QStringList entries;
    bool inSection = false;
    for (const QString& line : QString::fromUtf8(help).split(u'\n')) {
        if (line == QLatin1String("Commands:") || line == QLatin1String("Options:"))
            inSection = true;
        else if (inSection && line.startsWith(QLatin1String("  ")) && !line.startsWith(QLatin1String("   ")))
            entries << line.trimmed();
    }
    return entries;
}

} // namespace

Q_DECLARE_METATYPE(DisplayState)
Q_DECLARE_METATYPE(RuntimeFolder)

class tst_CommandLine : public QObject {
    Q_OBJECT

    TestSupport::PrivateHome m_home;

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("SELVANE_BINARY"))
            QSKIP("SELVANE_BINARY is not set (run through ctest)");
        QVERIFY(m_home.isValid());
        TestSupport::writeFile(m_home.filePath(QStringLiteral("Downloads/notes.txt")), "notes\n");
    }

    void commandLineAnswersWithoutADisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<DisplayState>("display");
        QTest::addColumn<int>("status");
        // The first line of standard output, or of standard error when the
        // output is empty, begins with this.
        QTest::addColumn<QString>("firstLine");

        const QString usage = QStringLiteral("usage: selvane [--background]");
        QTest::newRow("help") << QStringList{"--help"} << DisplayState::none << 0 << usage;
        QTest::newRow("short help, dead display") << QStringList{"-h"} << DisplayState::dead << 0 << usage;
        QTest::newRow("version") << QStringList{"--version"} << DisplayState::none << 0 << QStringLiteral("selvane ");
        QTest::newRow("unknown option") << QStringList{"--frobnicate"} << DisplayState::none << 2
                                        << QStringLiteral("selvane: unknown option: --frobnicate");
        QTest::newRow("unknown command") << QStringList{"frobnicate"} << DisplayState::dead << 2
                                         << QStringLiteral("selvane: unknown command: frobnicate");
        QTest::newRow("background with more") << QStringList{"--background", "now"} << DisplayState::none << 2
                                              << QStringLiteral("selvane: --background takes no arguments");
        QTest::newRow("find without a query")
            << QStringList{"find"} << DisplayState::none << 2 << QStringLiteral("selvane: find needs a query");
        QTest::newRow("quick-search with more") << QStringList{"quick-search", "now"} << DisplayState::none << 2
                                                << QStringLiteral("selvane: quick-search takes no arguments");
        QTest::newRow("version with more") << QStringList{"--version", "--bogus"} << DisplayState::none << 2
                                           << QStringLiteral("selvane: --version takes no arguments");
        const QString unknownOption = QStringLiteral("selvane: unknown option: --bogus");
        QTest::newRow("find, unknown option")
            << QStringList{"find", "notes", "--bogus"} << DisplayState::none << 2 << unknownOption;
        QTest::newRow("latest download, unknown option")
            << QStringList{"latest-download", "--bogus"} << DisplayState::none << 2 << unknownOption;
        QTest::newRow("search, unknown option")
            << QStringList{"search", "notes", "--bogus"} << DisplayState::none << 2 << unknownOption;
        const QString limitRange = QStringLiteral("selvane: --limit takes a number from 1 to 200");
        for (const char* limit : {"0", "-5", "201", "many"})
            QTest::addRow("find, limit %s", limit)
                << QStringList{"find", "notes", "--limit", limit} << DisplayState::none << 2 << limitRange;
        QTest::newRow("find, limit at the end")
            << QStringList{"find", "notes", "--limit"} << DisplayState::none << 2 << limitRange;
        QTest::newRow("find, nothing matches") << QStringList{"find", "zebras"} << DisplayState::none << 1
                                               << QStringLiteral("No files match \u201czebras\u201d.");
        QTest::newRow("shortcuts") << QStringList{"--list-shortcuts"} << DisplayState::none << 0
                                   << QStringLiteral("Find Files");
        QTest::newRow("shortcuts, dead display")
            << QStringList{"--list-shortcuts"} << DisplayState::dead << 0 << QStringLiteral("Find Files");
        QTest::newRow("find, dead display") << QStringList{"find", "notes"} << DisplayState::dead << 0
                                            << m_home.filePath(QStringLiteral("Downloads/notes.txt"));
        QTest::newRow("latest download") << QStringList{"latest-download"} << DisplayState::none << 0
                                         << m_home.filePath(QStringLiteral("Downloads/notes.txt"));
        const QString noDisplay = QStringLiteral("selvane: no display");
        QTest::newRow("window") << QStringList{} << DisplayState::none << 1 << noDisplay;
        QTest::newRow("window, dead display") << QStringList{} << DisplayState::dead << 1 << noDisplay;
        QTest::newRow("background") << QStringList{"--background"} << DisplayState::none << 1 << noDisplay;
        QTest::newRow("search") << QStringList{"search", "notes"} << DisplayState::none << 1 << noDisplay;
        QTest::newRow("quick-search, dead display")
            << QStringList{"quick-search"} << DisplayState::dead << 1 << noDisplay;
    }
    void commandLineAnswersWithoutADisplay()
    {
        QFETCH(QStringList, arguments);
        QFETCH(DisplayState, display);
        QFETCH(int, status);
        QFETCH(QString, firstLine);

        const Run run = runSelvane(arguments, display);
        QVERIFY2(run.finished, "the command did not end");
        const QByteArray shown = run.out.isEmpty() ? run.err : run.out;
        QVERIFY2(::firstLine(shown).startsWith(firstLine), (run.out + run.err).constData());
        QVERIFY2(run.status == status, (QByteArray::number(run.status) + ": " + run.out + run.err).constData());
        // A mistake shows the usage under its one line, and nothing else.
        if (status == 2) {
            QVERIFY2(run.err.contains("\nusage: selvane "), run.err.constData());
            QCOMPARE(run.out, QByteArray());
        }
    }

    // A command that answers prints its answer and nothing on standard
    // error, with or without a runtime folder (without one, Qt picks a
    // folder by itself and says so, which goes to the system log, not to the
    // user), and with or without the desktop's opener on the PATH.
    void commandLinePrintsOnlyItsAnswer_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<RuntimeFolder>("runtime");
        QTest::addColumn<StandInOpener::Kind>("opener");
        for (const RuntimeFolder runtime : {RuntimeFolder::set, RuntimeFolder::unset}) {
            for (const StandInOpener::Kind opener : {StandInOpener::Kind::none, StandInOpener::Kind::succeeds}) {
                const QByteArray where = QByteArray(runtime == RuntimeFolder::set ? "" : ", no runtime folder")
                    + (opener == StandInOpener::Kind::none ? ", no xdg-open" : ", xdg-open");
                QTest::addRow("help%s", where.constData()) << QStringList{"--help"} << runtime << opener;
                QTest::addRow("find%s", where.constData()) << QStringList{"find", "notes"} << runtime << opener;
                QTest::addRow("find, largest limit%s", where.constData())
                    << QStringList{"find", "notes", "--limit", "200"} << runtime << opener;
                QTest::addRow("latest download%s", where.constData())
                    << QStringList{"latest-download"} << runtime << opener;
                QTest::addRow("shortcuts%s", where.constData()) << QStringList{"--list-shortcuts"} << runtime << opener;
            }
        }
        QTest::addRow("latest download, shown, xdg-open")
            << QStringList{"latest-download", "--reveal"} << RuntimeFolder::set << StandInOpener::Kind::succeeds;
    }
    void commandLinePrintsOnlyItsAnswer()
    {
        QFETCH(QStringList, arguments);
        QFETCH(RuntimeFolder, runtime);
        QFETCH(StandInOpener::Kind, opener);
        const StandInOpener standIn(opener);
        QVERIFY(standIn.isValid());
        const Run run = runSelvane(arguments, DisplayState::none, TestSupport::kDeadlineMs, runtime, standIn.folder());
        QVERIFY2(run.finished, "the command did not end");
        QCOMPARE(run.status, 0);
        QVERIFY(!run.out.isEmpty());
        QCOMPARE(QString::fromUtf8(run.err), QString());
    }

    // Showing the latest download reads how the desktop's opener ended (no
    // file manager is on a bus here, so the file's folder is opened): one
    // that fails, or none, is said on standard error under the path, and the
    // command fails.
    void latestDownloadSaysWhetherItWasShown_data()
    {
        QTest::addColumn<StandInOpener::Kind>("opener");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        const QString notShown =
            QStringLiteral("selvane: Couldn\u2019t show \u201cnotes.txt\u201d in the file manager: no file manager is "
                           "installed\n");
        QTest::newRow("xdg-open succeeds") << StandInOpener::Kind::succeeds << 0 << QString();
        QTest::newRow("xdg-open fails") << StandInOpener::Kind::fails << 1 << notShown;
        QTest::newRow("no xdg-open") << StandInOpener::Kind::none << 1 << notShown;
    }
    void latestDownloadSaysWhetherItWasShown()
    {
        QFETCH(StandInOpener::Kind, opener);
        QFETCH(int, status);
        QFETCH(QString, error);
        const StandInOpener standIn(opener);
        QVERIFY(standIn.isValid());
        const Run run = runSelvane({QStringLiteral("latest-download"), QStringLiteral("--reveal")}, DisplayState::none,
                                   TestSupport::kDeadlineMs, RuntimeFolder::set, standIn.folder());
        QVERIFY2(run.finished, "the command did not end");
        QCOMPARE(run.status, status);
        QCOMPARE(QString::fromUtf8(run.out), m_home.filePath(QStringLiteral("Downloads/notes.txt")) + u'\n');
        QCOMPARE(QString::fromUtf8(run.err), error);
        if (opener != StandInOpener::Kind::none)
            QCOMPARE(
                standIn.calls(),
                QStringList{
                    QUrl::fromLocalFile(m_home.filePath(QStringLiteral("Downloads"))).toString(QUrl::FullyEncoded)});
    }

    void commandLineHelpListsEveryCommand()
    {
        const Run run = runSelvane({QStringLiteral("--help")}, DisplayState::none);
        QCOMPARE(run.status, 0);
        const QStringList entries = helpEntries(run.out);
        for (const char* name :
             {"find \"<query>\" [--limit N]", "latest-download [--reveal]", "search [\"<query>\"]", "quick-search",
              "--list-shortcuts", "--background", "--self-check", "--help, -h", "--version"})
            QVERIFY2(entries.contains(QLatin1String(name)), name);
        // Every usage form appears as an entry too.
        for (const QString& line : QString::fromUtf8(run.out).section(QStringLiteral("\n\n"), 0, 0).split(u'\n')) {
            const QString form = line.section(QStringLiteral("selvane"), 1).trimmed();
            if (form.isEmpty() || form.startsWith(u'[') || form.contains(u'|'))
                continue;
            QVERIFY2(entries.contains(form), qPrintable(form));
        }
    }

    void commandLineManualPageListsWhatHelpLists()
    {
        const QString page =
            QFileInfo(qEnvironmentVariable("SELVANE_BINARY")).dir().filePath(QStringLiteral("selvane.1"));
        QFile file(page);
        if (!file.open(QIODevice::ReadOnly))
            QFAIL("no selvane.1 beside the program (build the selvane_manpage target)");
        // The page as text: roff's escapes of the minus sign, the backslash
        // and the font changes undone.
        QString roff = QString::fromUtf8(file.readAll());
        roff.replace(QStringLiteral("\\-"), QStringLiteral("-"))
            .replace(QStringLiteral("\\fB"), QString())
            .replace(QStringLiteral("\\fR"), QString())
            .replace(QStringLiteral("\\e"), QStringLiteral("\\"));
        const QStringList lines = roff.split(u'\n');

        const Run run = runSelvane({QStringLiteral("--help")}, DisplayState::none);
        QCOMPARE(run.status, 0);
        const QStringList entries = helpEntries(run.out);
        QVERIFY(entries.size() >= 9);
        for (const QString& entry : entries) {
            // Each entry is a tagged paragraph of its own.
            const qsizetype at = lines.indexOf(entry);
            QVERIFY2(at > 0 && lines.at(at - 1) == QLatin1String(".TP"), qPrintable(entry));
        }
        for (const QString& line : QString::fromUtf8(run.out).section(QStringLiteral("\n\n"), 0, 0).split(u'\n')) {
            const QString form = QStringLiteral("selvane") + line.section(QStringLiteral("selvane"), 1);
            QVERIFY2(lines.contains(form), qPrintable(form));
        }
        QVERIFY(lines.contains(QStringLiteral(".SH COMMANDS")));
        QVERIFY(lines.contains(QStringLiteral(".SH OPTIONS")));
    }

    // Without a display, a sound server or a runtime folder: the quick-search
    // record passes, and the output holds none of the toolkit's chatter (its
    // debug lines, the failed PulseAudio connection, the offscreen platform's
    // size hints) nor the fallbacks taken for want of a runtime folder (Qt's
    // own, the thumbnailers' scratch folder in the cache).
    void commandLineSelfCheckWithoutADisplayPassesQuickSearch()
    {
        const Run run = runSelvane({QStringLiteral("--self-check")}, DisplayState::none, 240000, RuntimeFolder::unset);
        QVERIFY2(run.finished, "the self-check did not end");
        QVERIFY2(run.out.contains("  quick-search hotkey: no display server — treating as environment limit\n"),
                 run.out.constData());
        QVERIFY2(run.out.contains("  [PASS] quick-search\n"), run.out.constData());
        for (const QByteArray& line : (run.out + '\n' + run.err).split('\n'))
            QVERIFY2(!line.startsWith(">>>>") && !line.contains("pa_context_connect")
                         && !line.contains("propagateSizeHints") && !line.contains("XDG_RUNTIME_DIR")
                         && !line.contains("thumbnailers"),
                     line.constData());
    }
};

QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
