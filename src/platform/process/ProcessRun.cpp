#include "ProcessRun.h"

#include "platform/process/ProcessGroup.h"

#include <QFileInfo>
#include <QProcess>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

bool ProcessRun::isLaunchable(const QString& program)
{
    const QFileInfo info(program);
    return info.exists() && info.isFile() && info.isExecutable();
}

ProcessRun::Result ProcessRun::run(const QString& program, const QStringList& arguments, int timeoutMs)
{
    Result result;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProgram(program);
    process.setArguments(arguments);
    // A group of its own, so that the time limit also ends what it started;
    // killed by the kernel when the thread that waits for it ends (with the
    // application, if that dies first).
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
    });
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        return result;
    result.started = true;
    // QProcess drains the pipe while it waits.
    if (!process.waitForFinished(timeoutMs < 0 ? -1 : timeoutMs) && process.state() != QProcess::NotRunning) {
        ProcessGroup::killGroup(process.processId());
        process.kill();
        process.waitForFinished(-1);
        result.timedOut = true;
        return result;
    }
    result.output = process.readAll();
    return result;
}
