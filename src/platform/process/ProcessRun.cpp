#include "ProcessRun.h"

#include "platform/process/ProcessGroup.h"

#include <QFileInfo>
#include <QProcess>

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
    // A group of its own, so that the time limit also ends what it started.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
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
