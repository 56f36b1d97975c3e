#include "ProcessRun.h"

#include "platform/process/ProcessSupervisor.h"
#include "platform/process/Subreaper.h"
#include "platform/process/UserEnvironment.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

bool ProcessRun::isLaunchable(const QString& program)
{
    const QFileInfo info(program);
    return info.exists() && info.isFile() && info.isExecutable();
}

ProcessRun::Result ProcessRun::run(const QString& program, const QStringList& arguments, int timeoutMs)
{
    Result result;
    // The supervisor starts the program; one that cannot be is known first.
    const QString found = program.contains(u'/') ? program : QStandardPaths::findExecutable(program);
    if (found.isEmpty() || !isLaunchable(found))
        return result;
    const auto command = ProcessSupervisor::command(found, arguments);
    if (!command)
        return result;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProgram(command->first);
    process.setArguments(command->second);
    process.setProcessEnvironment(UserEnvironment::forPrograms());
    // Under the supervisor, so that the time limit also ends what it
    // started; it is asked to end everything when the thread that waits for
    // it ends (with the application, if that dies first).
    ProcessSupervisor::start(process, QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        return result;
    result.started = true;
    // QProcess drains the pipe while it waits.
    if (!process.waitForFinished(timeoutMs < 0 ? -1 : timeoutMs) && process.state() != QProcess::NotRunning) {
        ProcessSupervisor::end(process.processId());
        process.waitForFinished(-1);
        result.timedOut = true;
        return result;
    }
    if (process.exitStatus() != QProcess::NormalExit) {
        // The supervisor ends by a signal only when it is killed: what it
        // left comes here, and is ended (Subreaper).
        const QDeadlineTimer deadline(Subreaper::collectingTime);
        while (Subreaper::sweep() && !deadline.hasExpired())
            QThread::msleep(static_cast<unsigned long>(Subreaper::sweepPause.count()));
    }
    result.output = process.readAll();
    return result;
}
