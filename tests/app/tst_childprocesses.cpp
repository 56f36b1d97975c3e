// The built program, killed (SIGKILL, as a crash or the kernel's memory
// killer ends it) while a thumbnailer of the user's runs with processes it
// started, one of them in a session of its own: nothing the program started
// is left. The thumbnailer also finds the environment the user gave: no
// session bus address, where the program falls back on none for itself, and
// no cursor folders, where it gives the cursor libraries checked copies.
//
// This test process is a child subreaper: what outlives its parent comes
// here, not to the machine's init, so that what the program left is exactly
// this process's children it did not start itself.
#include "support/ChildProcesses.h"
#include "support/ProgramHome.h"
#include "support/TestSupport.h"
#include "support/XvfbServer.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using TestSupport::childProcesses;
using TestSupport::described;
using TestSupport::readFile;

class tst_ChildProcesses : public QObject {
    Q_OBJECT

    QString m_binary;
    QList<qint64> m_own; // this process's children of its own making

private slots:
    void initTestCase()
    {
        QVERIFY(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
        m_binary = qEnvironmentVariable("SELVANE_BINARY");
        if (m_binary.isEmpty() || !QFile::exists(m_binary))
            QSKIP("SELVANE_BINARY does not name the built program");
    }
    void cleanup()
    {
        // What a failed check left is ended, so that nothing outlives the test.
        for (const qint64 pid : childProcesses()) {
            if (m_own.contains(pid))
                continue;
            ::kill(pid_t(pid), SIGKILL);
            ::waitpid(pid_t(pid), nullptr, 0);
        }
    }

    // The thumbnailer waits for what it started, or kills the supervisor it
    // runs under: what that supervisor would have ended comes to the program,
    // which ends it while it runs.
    void aKilledProgramLeavesNothingItStarted_data()
    {
        QTest::addColumn<bool>("killsSupervisor");
        QTest::newRow("the thumbnailer waits") << false;
        QTest::newRow("the thumbnailer kills its supervisor") << true;
    }
    void aKilledProgramLeavesNothingItStarted()
    {
        QFETCH(bool, killsSupervisor);
        const QString setsid = QStandardPaths::findExecutable(QStringLiteral("setsid"));
        if (setsid.isEmpty())
            QSKIP("setsid (util-linux) is not installed");
        TestSupport::ProgramHome home;
        QVERIFY(home.isValid());
        TestSupport::XvfbServer display;
        SELVANE_REQUIRE_XVFB(display);
        m_own = childProcesses();

        // Six text files, each one for the thumbnailer, which leaves a
        // process in its group and one in a session of its own (which says
        // "started" once it is in it), and waits (once its supervisor is
        // killed, where it kills it). Only the first run kills it: a run
        // started before the program saw that death waits as in the first row,
        // and what it leaves is not among those ended while the program runs.
        // Each run writes the environment it found under a name of its own
        // and renames it into place: a run killed midway leaves no empty one.
        for (int i = 0; i < 6; ++i)
            TestSupport::writeFile(home.filePath(QStringLiteral("Downloads/leaves-%1.txt").arg(i)), "text\n");
        const QString script = TestSupport::writeFile(
            home.filePath(QStringLiteral("leaves.sh")),
            QByteArray("#!/bin/sh\n"
                       "printf '%s|%s' \"${DBUS_SESSION_BUS_ADDRESS-unset}\" \"${XCURSOR_PATH-unset}\" >'@BUS@.'$$ "
                       "&& mv '@BUS@.'$$ '@BUS@'\n"
                       "left='@LEFT@' killer=\n"
                       "if @KILLS@; then if mkdir '@LEFT@.killer' 2>/dev/null; then killer=1; "
                       "else left='@LEFT@.others'; fi; fi\n"
                       "sleep 300 & echo $! >>\"$left\"\n"
                       "'@SETSID@' sh -c 'echo $$ started >>\"$1\"; exec sleep 301' sh \"$left\" &\n"
                       "if [ -n \"$killer\" ]; then until grep -q started \"$left\"; do sleep 0.01; done; "
                       "kill -9 $PPID; fi\n"
                       "wait\n")
                .replace("@KILLS@", killsSupervisor ? "true" : "false")
                .replace("@BUS@", QFile::encodeName(home.filePath(QStringLiteral("bus"))))
                .replace("@LEFT@", QFile::encodeName(home.filePath(QStringLiteral("left"))))
                .replace("@SETSID@", QFile::encodeName(setsid)));
        QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        TestSupport::writeFile(home.filePath(QStringLiteral(".local/share/thumbnailers/leaves.thumbnailer")),
                               "[Thumbnailer Entry]\nTryExec=" + QFile::encodeName(script)
                                   + "\nExec=" + QFile::encodeName(script) + " %i %o\nMimeType=text/plain;\n");

        QProcess program;
        QProcessEnvironment environment = home.environment();
        display.showOn(environment);
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.setStandardOutputFile(QProcess::nullDevice());
        program.start(m_binary, {});
        QVERIFY(program.waitForStarted(TestSupport::kDeadlineMs));
        QTRY_VERIFY(readFile(home.filePath(QStringLiteral("left"))).contains("started"));
        if (killsSupervisor) {
            // What each run left is ended while the program runs.
            QList<qint64> left;
            const auto allGone = [&] {
                left.clear();
                for (const QByteArray& line : readFile(home.filePath(QStringLiteral("left"))).split('\n'))
                    if (const qint64 pid = line.split(' ').first().toLongLong();
                        pid > 0 && !TestSupport::processGone(pid))
                        left << pid;
                return left.isEmpty();
            };
            QTRY_VERIFY2(allGone(), described(left).constData());
        }

        QVERIFY(::kill(pid_t(program.processId()), SIGKILL) == 0);
        QVERIFY(program.waitForFinished(TestSupport::kDeadlineMs));
        QList<qint64> running;
        const auto nothingLeft = [&] {
            running = childProcesses();
            running.removeIf([this](qint64 pid) {
                return m_own.contains(pid) || ::waitpid(pid_t(pid), nullptr, WNOHANG) == pid_t(pid);
            });
            return running.isEmpty();
        };
        QTRY_VERIFY2(nothingLeft(), described(running).constData());

        // The program's own choices (a bus of none, the checked cursor
        // folders) stay its own.
        QCOMPARE(readFile(home.filePath(QStringLiteral("bus"))), QByteArray("unset|unset"));
    }
};

QTEST_GUILESS_MAIN(tst_ChildProcesses)
#include "tst_childprocesses.moc"
