/*
 * Wraps a program's command line so that the supervisor runs it, and later signals that supervisor
 * to end it. The caller puts the result of command() into a QProcess, passes it to start(), and
 * gives its process id to end(), which only sends the signal and does not wait.
 */
#include "ProcessSupervisor.h"

#include "platform/process/HelperPath.h"
#include "platform/process/Subreaper.h"
#include "platform/process/SupervisorSignals.h"

#include <QDebug>
#include <QFileInfo>
#include <QProcess>

#include <atomic>

#include <csignal>
#include <pthread.h>
#include <unistd.h>

QString ProcessSupervisor::path()
{
    const QString fromEnvironment = qEnvironmentVariable("SELVANE_SUPERVISOR");
    const QString found = !fromEnvironment.isEmpty() ? fromEnvironment : HelperPath::find(programName);
    const QFileInfo info(found);
    // A set variable that fails these checks gives an empty path; the helpers' folder is not tried
    // instead.
    return info.isAbsolute() && info.isFile() && info.isExecutable() ? found : QString();
}

std::optional<std::pair<QString, QStringList>> ProcessSupervisor::command(const QString& program,
                                                                          const QStringList& arguments, Options options)
{
    const QString supervisor = path();
    if (supervisor.isEmpty()) {
        static std::atomic<bool> said{false};
        if (!said.exchange(true))
            qWarning("selvane: the process supervisor %s is missing; thumbnailers and other programs are not run",
                     programName);
        return std::nullopt;
    }
    // The application's id: a supervisor whose parent is another (the
    // application died before the supervisor could ask to be told) ends at
    // once.
    QStringList words{QStringLiteral("--parent"), QString::number(::getpid())};
    // Zero must be left out: the supervisor refuses a limit of 0 and prints its usage.
    if (options.addressSpaceBytes > 0)
        words << QStringLiteral("--address-space") << QString::number(options.addressSpaceBytes);
    if (options.processorSeconds > 0)
        words << QStringLiteral("--processor-seconds") << QString::number(options.processorSeconds);
    if (options.background)
        words << QStringLiteral("--background") << QStringLiteral("low");
    if (*Subreaper::childrenSource.current() == ProcessTree::Source::processTable)
        words << QStringLiteral("--children-from") << QStringLiteral("process-table");
    // The supervisor reads options in pairs up to "--", so the program's own arguments are never
    // taken for its options.
    return std::pair{supervisor, words + QStringList{QStringLiteral("--"), program} + arguments};
}

void ProcessSupervisor::start(QProcess& process, QIODevice::OpenMode mode)
{
    // The child, and the supervisor it becomes, take the calling thread's
    // signal mask.
    const sigset_t waited = SupervisorSignals::waitedFor();
    // The whole earlier mask is restored, so a signal the caller had already blocked stays
    // blocked.
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &waited, &before);
    process.start(mode);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void ProcessSupervisor::end(qint64 pid)
{
    // QProcess gives 0 when nothing runs, and kill() with 0 would signal the application's own
    // group.
    if (pid > 0)
        ::kill(pid_t(pid), SupervisorSignals::end);
}
