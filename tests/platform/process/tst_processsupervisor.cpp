// The programs the application starts: nothing they start outlives them (or
// the application), they end as they ended themselves, and they get the
// environment the user gave, not the application's own choices.
//
// This test process is a child subreaper: whatever a program left running
// when its parent went comes here rather than to the machine's init, so that
// what is left is exactly this process's children, and nothing else on the
// machine is looked at. A supervisor reaps everything its program started
// before it exits: what is this process's child once the program's run has
// returned was left, and is a fault at once.
#include "platform/process/ProcessRun.h"
#include "platform/process/Subreaper.h"
#include "platform/process/UserEnvironment.h"
#include "platform/quicklook/BoundedProcess.h"
#include "platform/quicklook/ServingDecoder.h"
#include "platform/quicklook/ThumbnailGenerator.h"
#include "platform/sessionbus/SessionBus.h"
#include "platform/workspace/UserOpener.h"
#include "platform/workspace/Workspace.h"
#include "support/Await.h"
#include "support/ChildProcesses.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using TestSupport::childProcesses;
using TestSupport::described;
using TestSupport::readFile;

// This process's children that have not ended (one that ended is reaped).
QList<qint64> running()
{
    QList<qint64> left = childProcesses();
    left.removeIf([](qint64 pid) { return ::waitpid(pid_t(pid), nullptr, WNOHANG) == pid_t(pid); });
    return left;
}

// This process's children that do not end by the deadline: what a killed
// program's supervisor and helpers are to end, as they are bound to.
QList<qint64> leftRunning()
{
    QList<qint64> left;
    SELVANE_TRY_WAIT((left = running()).isEmpty(), TestSupport::kDeadlineMs);
    return left;
}

// How a program is started.
enum class Launcher { thumbnailer, ownHelper, servingHelper, tool, opener, openedByTheWorkspace };

} // namespace

Q_DECLARE_METATYPE(Launcher)
Q_DECLARE_METATYPE(ProcessTree::Source)
Q_DECLARE_METATYPE(BoundedProcess::End)

class tst_ProcessSupervisor : public QObject {
    Q_OBJECT

    // The program under test that the test kills makes its folder in the
    // test's, which goes with the test's.
    QTemporaryDir m_tmp{qEnvironmentVariableIsSet(folderVariable)
                            ? QDir(qEnvironmentVariable(folderVariable)).filePath(QStringLiteral("killed-XXXXXX"))
                            : QDir::temp().filePath(QStringLiteral("tst_processsupervisor-XXXXXX"))};
    QByteArray m_setsid;
    // The environment variables a test function changes, as they were.
    QList<std::pair<QByteArray, std::optional<QByteArray>>> m_kept;

    // A script that leaves a process in its process group, one in a session
    // of its own and one whose parent is gone at once, writes their ids to
    // `$1` (the one in a session of its own "started" with its id, once it is
    // in it), then, once that is there, exits with `$2` or, for "wait", waits
    // for them.
    QString leavingScript()
    {
        return TestSupport::writeFile(m_tmp.filePath(QStringLiteral("leaves.sh")),
                                      QByteArray("out=\"$1\"\n"
                                                 "sleep 300 & echo $! >>\"$out\"\n"
                                                 "'@SETSID@' sh -c 'echo $$ started >>\"$1\"; exec sleep 301' sh "
                                                 "\"$out\" &\n"
                                                 "( sleep 302 & echo $! >>\"$out\" )\n"
                                                 "until grep -q started \"$out\"; do sleep 0.01; done\n"
                                                 "[ \"$2\" = wait ] && wait\n"
                                                 "exit \"$2\"\n")
                                          .replace("@SETSID@", m_setsid));
    }
    void keep(const QByteArray& name)
    {
        m_kept.append(
            {name,
             qEnvironmentVariableIsSet(name.constData()) ? std::optional(qgetenv(name.constData())) : std::nullopt});
    }

    // The folder of the test that runs the program under test below.
    static constexpr const char* folderVariable = "SELVANE_TEST_FOLDER";

    // The program under test of nothingOutlivesAKilledProgram, in a process
    // of its own, which the test kills: each process it starts says it is
    // "ready" in the test's folder.
    void runUntilKilled()
    {
        QVERIFY(Subreaper::become());
        const QDir folder(qEnvironmentVariable(folderVariable));
        const QString ready = folder.filePath(QStringLiteral("ready"));
        const QByteArray say = "echo $1 >>'" + QFile::encodeName(ready) + "'\n";
        const QString thumbnailer =
            TestSupport::writeFile(folder.filePath(QStringLiteral("thumbnailer.sh")),
                                   "sleep 300 &\n'" + m_setsid + "' sleep 301 &\n( sleep 302 & )\n" + say + "wait\n");
        const QString helper = TestSupport::writeFile(folder.filePath(QStringLiteral("helper.sh")),
                                                      "#!/bin/sh\n" + say + "exec sleep 303\n");
        QVERIFY(QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString serving =
            TestSupport::writeFile(folder.filePath(QStringLiteral("serving.sh")),
                                   "#!/bin/sh\n" + QByteArray(say).replace("$1", "serving") + "exec sleep 304\n");
        QVERIFY(QFile::setPermissions(serving, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        BoundedProcess::Options supervised;
        supervised.program = QStringLiteral("/bin/sh");
        supervised.arguments = {thumbnailer, QStringLiteral("thumbnailer")};
        auto thumbnailing = BoundedProcess::run(supervised);
        BoundedProcess::Options own;
        own.program = helper;
        own.arguments = {QStringLiteral("helper")};
        own.ownHelper = true;
        auto helping = BoundedProcess::run(own);
        ServingDecoder decoder(serving, true);
        DecodeProtocol::Request request;
        request.mode = DecodeProtocol::Mode::text;
        request.path = helper;
        auto decoding = decoder.request(request);
        // Killed by the test while it waits.
        QEventLoop().exec();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
        QVERIFY(m_tmp.isValid());
        m_setsid = QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("setsid")));
        if (m_setsid.isEmpty())
            QSKIP("setsid (util-linux) is not installed");
    }
    void cleanup()
    {
        // What a failed function left is ended, so that the next starts clean.
        for (const qint64 pid : childProcesses()) {
            ::kill(pid_t(pid), SIGKILL);
            ::waitpid(pid_t(pid), nullptr, 0);
        }
        for (const auto& [name, value] : std::as_const(m_kept))
            value ? qputenv(name.constData(), *value) : qunsetenv(name.constData());
        m_kept.clear();
        UserEnvironment::record();
    }

    // A thumbnailer that exits, one that is ended when it is cancelled, and a
    // system tool that exits: none leaves anything running, also where the
    // kernel lists no process's children (the supervisor reads the process
    // table then).
    void nothingStartedIsLeftRunning_data()
    {
        QTest::addColumn<Launcher>("launcher");
        QTest::addColumn<bool>("cancelled");
        // The application was started with the end signal and SIGCHLD
        // ignored, which its children inherit.
        QTest::addColumn<bool>("ignoring");
        QTest::addColumn<ProcessTree::Source>("children");
        const auto lists = ProcessTree::Source::childrenLists;
        const auto table = ProcessTree::Source::processTable;
        QTest::newRow("a thumbnailer exits") << Launcher::thumbnailer << false << false << lists;
        QTest::newRow("a thumbnailer is cancelled") << Launcher::thumbnailer << true << false << lists;
        QTest::newRow("a tool exits") << Launcher::tool << false << false << lists;
        QTest::newRow("a thumbnailer exits, signals ignored") << Launcher::thumbnailer << false << true << lists;
        QTest::newRow("a thumbnailer is cancelled, signals ignored") << Launcher::thumbnailer << true << true << lists;
        QTest::newRow("a thumbnailer exits, no children lists") << Launcher::thumbnailer << false << false << table;
        QTest::newRow("a thumbnailer is cancelled, no children lists")
            << Launcher::thumbnailer << true << false << table;
        QTest::newRow("a tool exits, no children lists") << Launcher::tool << false << false << table;
    }
    void nothingStartedIsLeftRunning()
    {
        QFETCH(Launcher, launcher);
        QFETCH(bool, cancelled);
        QFETCH(bool, ignoring);
        QFETCH(ProcessTree::Source, children);
        const StaticHook<ProcessTree::Source>::Override source(Subreaper::childrenSource, children);
        // Ignored while the program starts only: Qt's own waits need SIGCHLD.
        struct sigaction term {
        }, child{};
        const auto ignore = [&] {
            if (!ignoring)
                return;
            struct sigaction ignored {};
            ignored.sa_handler = SIG_IGN;
            ::sigaction(SIGTERM, &ignored, &term);
            ::sigaction(SIGCHLD, &ignored, &child);
        };
        const auto restore = [&] {
            if (!ignoring)
                return;
            ::sigaction(SIGTERM, &term, nullptr);
            ::sigaction(SIGCHLD, &child, nullptr);
        };
        const QString script = leavingScript();
        const QString pids = m_tmp.filePath(QStringLiteral("pids-%1").arg(QTest::currentDataTag()));
        const QStringList arguments{script, pids, cancelled ? QStringLiteral("wait") : QStringLiteral("0")};
        if (launcher == Launcher::tool) {
            const ProcessRun::Result run =
                ProcessRun::run(QStringLiteral("/bin/sh"), arguments, TestSupport::kDeadlineMs);
            QVERIFY(run.started);
            QVERIFY(!run.timedOut);
        } else {
            BoundedProcess::Options options;
            options.program = QStringLiteral("/bin/sh");
            options.arguments = arguments;
            options.cancellation = std::make_shared<ProcessCancellation>();
            if (cancelled) {
                // Cancelled once everything it leaves is running.
                auto* poll = new QTimer(options.cancellation.get());
                connect(poll, &QTimer::timeout, poll, [pids, cancellation = options.cancellation.get()] {
                    if (readFile(pids).contains("started"))
                        cancellation->cancel();
                });
                poll->start(20);
            }
            // The task runs up to its first wait at once: the program starts.
            ignore();
            auto running = BoundedProcess::run(options);
            restore();
            const BoundedProcess::Outcome outcome = TestSupport::await(std::move(running));
            QCOMPARE(outcome.end, cancelled ? BoundedProcess::End::cancelled : BoundedProcess::End::exited);
        }
        QVERIFY(readFile(pids).contains("started"));
        const QList<qint64> left = childProcesses();
        QVERIFY2(left.isEmpty(), described(left).constData());
    }

    // A thumbnailer that kills the supervisor it runs under, once it has
    // started processes (one in its process group, one in a session of its
    // own, one whose parent is gone): what the supervisor would have ended
    // comes to the application, which ends it before the run returns; and
    // the thumbnailer is not run again, for any file.
    void aKilledSupervisorsLeftoversAreEnded_data()
    {
        QTest::addColumn<ProcessTree::Source>("children");
        QTest::newRow("children lists") << ProcessTree::Source::childrenLists;
        QTest::newRow("no children lists") << ProcessTree::Source::processTable;
    }
    void aKilledSupervisorsLeftoversAreEnded()
    {
        // The application's subreaper lasts for the process.
        if (!TestSupport::inProcessOfItsOwn())
            return;
        QFETCH(ProcessTree::Source, children);
        const StaticHook<ProcessTree::Source>::Override source(Subreaper::childrenSource, children);
        QVERIFY(Subreaper::become());
        const QString folder = m_tmp.filePath(QStringLiteral("thumbnailers"));
        const QString runs = m_tmp.filePath(QStringLiteral("runs"));
        const QString script = TestSupport::writeFile(folder + QStringLiteral("/killer.sh"),
                                                      QByteArray("#!/bin/sh\n"
                                                                 "echo run >>'@RUNS@'\n"
                                                                 "sleep 300 &\n"
                                                                 "'@SETSID@' sleep 301 &\n"
                                                                 "( sleep 302 & )\n"
                                                                 "kill -9 $PPID\n"
                                                                 "wait\n")
                                                          .replace("@RUNS@", QFile::encodeName(runs))
                                                          .replace("@SETSID@", m_setsid));
        QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        TestSupport::writeFile(folder + QStringLiteral("/killer.thumbnailer"),
                               "[Thumbnailer Entry]\nExec=" + QFile::encodeName(script)
                                   + " %i %o\nMimeType=text/plain;\n");
        ThumbnailGenerator generator({folder});
        for (const QString& name : {QStringLiteral("first.txt"), QStringLiteral("second.txt")}) {
            ThumbnailGenerator::Request request;
            request.path = TestSupport::writeFile(m_tmp.filePath(name), "text\n");
            request.size = QSizeF(64, 64);
            const std::optional<ThumbnailGenerator::Representation> made =
                TestSupport::await(generator.generateBestRepresentation(request));
            QVERIFY(made);
            QCOMPARE(made->type, ThumbnailGenerator::RepresentationType::icon);
            const QList<qint64> left = childProcesses();
            QVERIFY2(left.isEmpty(), described(left).constData());
        }
        QCOMPARE(readFile(runs), QByteArray("run\n"));
    }

    // The program killed as a crash ends it (SIGKILL) while a thumbnailer
    // runs under its supervisor with what it started, its own decoding
    // helper runs, and a serving helper waits for a request: all go with it.
    void nothingOutlivesAKilledProgram()
    {
        constexpr const char* alone = "SELVANE_TEST_ALONE";
        if (qEnvironmentVariable(alone) == QLatin1String(QTest::currentTestFunction())) {
            runUntilKilled();
            return;
        }
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QLatin1String(alone), QLatin1String(QTest::currentTestFunction()));
        environment.insert(QLatin1String(folderVariable), m_tmp.path());
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QCoreApplication::applicationFilePath(), {QLatin1String(QTest::currentTestFunction())});
        QVERIFY(program.waitForStarted(TestSupport::kDeadlineMs));
        const QString ready = m_tmp.filePath(QStringLiteral("ready"));
        const auto allReady = [&] {
            const QByteArray text = readFile(ready);
            return text.contains("thumbnailer") && text.contains("helper") && text.contains("serving");
        };
        QTRY_VERIFY2(allReady() || program.state() == QProcess::NotRunning, program.readAll().constData());
        QVERIFY2(allReady(), program.readAll().constData());

        QVERIFY(::kill(pid_t(program.processId()), SIGKILL) == 0);
        QVERIFY(program.waitForFinished(TestSupport::kDeadlineMs));
        const QList<qint64> left = leftRunning();
        QVERIFY2(left.isEmpty(), described(left).constData());
    }
    // The supervisor ends as the program did: its exit code, or the signal
    // that ended it (the processor limit's is a time-out).
    void endsAsTheProgramDid_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("command");
        QTest::addColumn<BoundedProcess::End>("end");
        QTest::addColumn<int>("exitCode");
        const QString sh = QStringLiteral("/bin/sh");
        QTest::newRow("exit 0") << sh << QStringLiteral("exit 0") << BoundedProcess::End::exited << 0;
        QTest::newRow("exit 3") << sh << QStringLiteral("exit 3") << BoundedProcess::End::exited << 3;
        QTest::newRow("segmentation fault")
            << sh << QStringLiteral("kill -s SEGV $$") << BoundedProcess::End::crashed << -1;
        QTest::newRow("processor limit") << sh << QStringLiteral("kill -s XCPU $$") << BoundedProcess::End::timedOut
                                         << -1;
        QTest::newRow("not a program") << QStringLiteral("/nonexistent/program") << QString()
                                       << BoundedProcess::End::exited << 127;
    }
    void endsAsTheProgramDid()
    {
        QFETCH(QString, program);
        QFETCH(QString, command);
        QFETCH(BoundedProcess::End, end);
        QFETCH(int, exitCode);
        BoundedProcess::Options options;
        options.program = program;
        if (!command.isEmpty())
            options.arguments = {QStringLiteral("-c"), command};
        const BoundedProcess::Outcome outcome = TestSupport::await(BoundedProcess::run(options));
        QCOMPARE(outcome.end, end);
        QCOMPARE(outcome.exitCode, exitCode);
    }

    // The address space and processor time limits are the program's, set
    // by the supervisor, which keeps none itself (built with the sanitizers,
    // it could not start under them); the background priority is both's.
    void theLimitsAreTheProgramsOwn()
    {
        BoundedProcess::Options options;
        options.program = QStringLiteral("/bin/sh");
        options.arguments = {QStringLiteral("-c"),
                             QStringLiteral("ulimit -v; ulimit -t; nice; grep -E '^Max (address space|cpu time)' "
                                            "/proc/$PPID/limits")};
        options.memoryBytes = qint64(768) << 20;
        options.processorTime = std::chrono::milliseconds(2500);
        options.background = true;
        options.acceptOutput = [](QByteArray&) { return true; };
        const BoundedProcess::Outcome outcome = TestSupport::await(BoundedProcess::run(options));
        QVERIFY(outcome.succeeded());
        // In kilobytes, and in whole seconds rounded up; the supervisor's
        // are this process's.
        QByteArray own;
        for (const QByteArray& line : readFile(QStringLiteral("/proc/self/limits")).split('\n'))
            if (line.startsWith("Max cpu time") || line.startsWith("Max address space"))
                own += line + '\n';
        QCOMPARE(outcome.output, "786432\n3\n19\n" + own);
    }

    // Each way of starting a program sets it up the same way: a process
    // group of its own, the background priority, the limits asked for (the
    // serving helper sets its own), and the supervised mark on a program the
    // application did not write only (the application ends a marked child).
    // The death signal is nothingOutlivesAKilledProgram's.
    void eachStarterSetsUpItsChild_data()
    {
        QTest::addColumn<Launcher>("launcher");
        QTest::addColumn<bool>("limited");
        QTest::addColumn<bool>("marked");
        QTest::newRow("thumbnailer") << Launcher::thumbnailer << true << true;
        QTest::newRow("own helper") << Launcher::ownHelper << true << false;
        QTest::newRow("serving helper") << Launcher::servingHelper << false << false;
    }
    void eachStarterSetsUpItsChild()
    {
        QFETCH(Launcher, launcher);
        QFETCH(bool, limited);
        QFETCH(bool, marked);
        const QString report = m_tmp.filePath(QStringLiteral("setup-%1").arg(QTest::currentDataTag()));
        const QString script =
            TestSupport::writeFile(m_tmp.filePath(QStringLiteral("setup.sh")),
                                   "#!/bin/sh\n"
                                   "set -- $(sed 's/^.*) //' /proc/$$/stat)\n"
                                   "[ \"$3\" = \"$$\" ] && group=own || group=shared\n"
                                   "locks=$(grep '^Max file locks' /proc/$$/limits | tr -s ' ' | cut -d' ' -f5)\n"
                                   "echo $group $(nice) $(ulimit -v) $(ulimit -t) $locks >'"
                                       + QFile::encodeName(report) + "'\n");
        QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        if (launcher == Launcher::servingHelper) {
            ServingDecoder decoder(script, true);
            DecodeProtocol::Request request;
            request.mode = DecodeProtocol::Mode::text;
            request.path = script;
            QCOMPARE(TestSupport::await(decoder.request(request)).end, ServingDecoder::End::failed);
        } else {
            BoundedProcess::Options options;
            options.program = script;
            options.ownHelper = launcher == Launcher::ownHelper;
            options.memoryBytes = qint64(768) << 20;
            options.processorTime = std::chrono::milliseconds(2500);
            options.background = true;
            QVERIFY(TestSupport::await(BoundedProcess::run(options)).succeeded());
        }
        // This process's own, where nothing is set.
        const auto limit = [](int resource, rlim_t unit) {
            rlimit l{};
            ::getrlimit(resource, &l);
            return l.rlim_cur == RLIM_INFINITY ? QByteArray("unlimited")
                                               : QByteArray::number(quint64(l.rlim_cur / unit));
        };
        rlimit locks{};
        ::getrlimit(RLIMIT_LOCKS, &locks);
        const QByteArray ownLocks =
            locks.rlim_max == RLIM_INFINITY ? QByteArray("unlimited") : QByteArray::number(quint64(locks.rlim_max));
        const QList<QByteArray> fields = readFile(report).trimmed().split(' ');
        QCOMPARE(fields.size(), 5);
        QCOMPARE(fields[0], QByteArray("own"));
        QCOMPARE(fields[1], QByteArray("19"));
        QCOMPARE(fields[2], limited ? QByteArray("786432") : limit(RLIMIT_AS, 1024));
        QCOMPARE(fields[3], limited ? QByteArray("3") : limit(RLIMIT_CPU, 1));
        QCOMPARE(fields[4] != ownLocks, marked);
    }

    // What the program started reads the session bus address the user gave:
    // none, where the application fell back on no bus for itself, or the
    // user's bus, where the application gave it up as silent; and the cursor
    // folders the user gave, not the checked copies the application uses.
    void startedProgramsGetTheUsersEnvironment_data()
    {
        QTest::addColumn<Launcher>("launcher");
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("given");
        QTest::addColumn<QByteArray>("ownChoice");
        const std::pair<const char*, Launcher> launchers[] = {
            {"thumbnailer", Launcher::thumbnailer},
            {"own helper", Launcher::ownHelper},
            {"serving helper", Launcher::servingHelper},
            {"tool", Launcher::tool},
            {"opener", Launcher::opener},
            {"opened by the workspace", Launcher::openedByTheWorkspace},
        };
        const QByteArray bus("DBUS_SESSION_BUS_ADDRESS");
        const QByteArray cursors("XCURSOR_PATH");
        for (const auto& [name, launcher] : launchers) {
            QTest::addRow("%s, no bus given", name)
                << launcher << bus << QByteArray() << QByteArray(SessionBus::noBusAddress);
            QTest::addRow("%s, the bus given up", name)
                << launcher << bus << QByteArray("unix:path=/nonexistent/user-bus")
                << QByteArray(SessionBus::unavailableAddress);
            QTest::addRow("%s, no cursor folders given", name)
                << launcher << cursors << QByteArray() << QByteArray("/nonexistent/checked-cursors");
            QTest::addRow("%s, cursor folders given", name)
                << launcher << cursors << QByteArray("/nonexistent/user-cursors")
                << QByteArray("/nonexistent/checked-cursors");
        }
    }
    void startedProgramsGetTheUsersEnvironment()
    {
        QFETCH(Launcher, launcher);
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, given);
        QFETCH(QByteArray, ownChoice);
        const QString report = m_tmp.filePath(QStringLiteral("report-%1").arg(QTest::currentDataTag()));
        QFile::remove(report);
        // Reports the variable, whichever way it is started (the opener
        // gives it a link only).
        const QString bin = m_tmp.filePath(QStringLiteral("bin"));
        const QString reporter = TestSupport::writeFile(
            bin + QStringLiteral("/xdg-open"),
            "#!/bin/sh\nprintf '%s' \"${" + variable + "-unset}\" >'" + QFile::encodeName(report) + ".part' && mv '"
                + QFile::encodeName(report) + ".part' '" + QFile::encodeName(report) + "'\n");
        QVERIFY(QFile::setPermissions(reporter, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        // The user's environment, recorded as the application's start does,
        // then the application's own choice.
        keep(variable);
        keep("PATH");
        qputenv("PATH", QFile::encodeName(bin) + ":/usr/bin:/bin");
        given.isEmpty() ? qunsetenv(variable.constData()) : qputenv(variable.constData(), given);
        UserEnvironment::record();
        qputenv(variable.constData(), ownChoice);

        switch (launcher) {
        case Launcher::thumbnailer:
        case Launcher::ownHelper: {
            BoundedProcess::Options options;
            options.program = reporter;
            options.ownHelper = launcher == Launcher::ownHelper;
            QVERIFY(TestSupport::await(BoundedProcess::run(options)).succeeded());
            break;
        }
        case Launcher::servingHelper: {
            ServingDecoder decoder(reporter, false);
            DecodeProtocol::Request request;
            request.mode = DecodeProtocol::Mode::text;
            request.path = reporter;
            QCOMPARE(TestSupport::await(decoder.request(request)).end, ServingDecoder::End::failed);
            break;
        }
        case Launcher::tool: QVERIFY(ProcessRun::run(reporter, {}, TestSupport::kDeadlineMs).started); break;
        case Launcher::opener: {
            UserOpener opener;
            std::optional<UserOpener::Outcome> outcome;
            opener.open(QUrl(QStringLiteral("https://example.org/")), nullptr,
                        [&outcome](UserOpener::Outcome o) { outcome = o; });
            QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), TestSupport::kDeadlineMs);
            QCOMPARE(*outcome, UserOpener::Outcome::opened);
            break;
        }
        case Launcher::openedByTheWorkspace: {
            UserOpener opener;
            Workspace::desktop().open(QUrl::fromLocalFile(m_tmp.path()));
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(report), TestSupport::kDeadlineMs);
            break;
        }
        }
        QTRY_VERIFY(QFile::exists(report));
        QCOMPARE(readFile(report), given.isEmpty() ? QByteArray("unset") : given);
        QCOMPARE(qgetenv(variable.constData()), ownChoice);
    }
};

QTEST_GUILESS_MAIN(tst_ProcessSupervisor)
#include "tst_processsupervisor.moc"
