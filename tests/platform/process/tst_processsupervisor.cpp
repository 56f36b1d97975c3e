// The programs the application starts: nothing they start outlives them (or
// the application), they end as they ended themselves, and they get the
// environment the user gave, not the application's own choices.
//
// This test process is a child subreaper: whatever a program left running
// when its parent went comes here rather than to the machine's init, so that
// what is left is exactly this process's children, and nothing else on the
// machine is looked at.
#include "platform/process/ProcessRun.h"
#include "platform/process/UserEnvironment.h"
#include "platform/quicklook/BoundedProcess.h"
#include "platform/sessionbus/SessionBus.h"
#include "platform/workspace/UserOpener.h"
#include "platform/workspace/Workspace.h"
#include "support/Await.h"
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
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The ids of this process's children, of every thread.
QList<qint64> childProcesses()
{
    QList<qint64> found;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile list(tasks.filePath(task + QStringLiteral("/children")));
        if (!list.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& pid : list.readAll().split(' '))
            if (const qint64 id = pid.trimmed().toLongLong(); id > 0)
                found << id;
    }
    return found;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The processes a finished program left: this process's children that do
// not end by the deadline (one that ends is reaped).
QList<qint64> leftRunning()
{
    QList<qint64> left = childProcesses();
    const auto allEnded = [&left] {
        left.removeIf([](qint64 pid) { return ::waitpid(pid_t(pid), nullptr, WNOHANG) == pid_t(pid); });
        return left.isEmpty();
    };
    SELVANE_TRY_WAIT(allEnded(), TestSupport::kDeadlineMs);
    return left;
}

QByteArray described(const QList<qint64>& pids)
{
    QByteArray text;
    for (const qint64 pid : pids) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        const QByteArray command = cmdline.open(QIODevice::ReadOnly) ? cmdline.readAll().replace('\0', ' ') : "?";
        text += QByteArray::number(pid) + ' ' + command.trimmed() + "; ";
    }
    return "left running: " + text;
}

// How a program is started.
enum class Launcher { thumbnailer, ownHelper, tool, opener, openedByTheWorkspace };

} // namespace

Q_DECLARE_METATYPE(Launcher)
Q_DECLARE_METATYPE(BoundedProcess::End)

class tst_ProcessSupervisor : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;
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
    // system tool that exits: none leaves anything running.
    void nothingStartedIsLeftRunning_data()
    {
        QTest::addColumn<Launcher>("launcher");
        QTest::addColumn<bool>("cancelled");
        // The application was started with the end signal and SIGCHLD
        // ignored, which its children inherit.
        QTest::addColumn<bool>("ignoring");
        QTest::newRow("a thumbnailer exits") << Launcher::thumbnailer << false << false;
        QTest::newRow("a thumbnailer is cancelled") << Launcher::thumbnailer << true << false;
        QTest::newRow("a tool exits") << Launcher::tool << false << false;
        QTest::newRow("a thumbnailer exits, signals ignored") << Launcher::thumbnailer << false << true;
        QTest::newRow("a thumbnailer is cancelled, signals ignored") << Launcher::thumbnailer << true << true;
    }
    void nothingStartedIsLeftRunning()
    {
        QFETCH(Launcher, launcher);
        QFETCH(bool, cancelled);
        QFETCH(bool, ignoring);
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
