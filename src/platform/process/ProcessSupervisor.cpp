#include "ProcessSupervisor.h"

#include "platform/process/HelperPath.h"
#include "platform/process/SupervisorSignals.h"

#include <QDebug>
#include <QFileInfo>

#include <atomic>

#include <csignal>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

QString ProcessSupervisor::path()
{
    const QString fromEnvironment = qEnvironmentVariable("SELVANE_SUPERVISOR");
    const QString found = !fromEnvironment.isEmpty() ? fromEnvironment : HelperPath::find(programName);
    const QFileInfo info(found);
    return info.isAbsolute() && info.isFile() && info.isExecutable() ? found : QString();
}

std::optional<std::pair<QString, QStringList>> ProcessSupervisor::command(const QString& program,
                                                                          const QStringList& arguments)
{
    const QString supervisor = path();
    if (supervisor.isEmpty()) {
        static std::atomic<bool> said{false};
        if (!said.exchange(true))
            qWarning("selvane: the process supervisor %s is missing; thumbnailers and other programs are not run",
                     programName);
        return std::nullopt;
    }
    return std::pair{supervisor, QStringList{program} + arguments};
}

bool ProcessSupervisor::prepareChild(pid_t parent)
{
    ::setpgid(0, 0);
    const sigset_t waited = SupervisorSignals::waitedFor();
    ::pthread_sigmask(SIG_BLOCK, &waited, nullptr);
    ::prctl(PR_SET_PDEATHSIG, SupervisorSignals::end);
    return ::getppid() == parent;
}

void ProcessSupervisor::end(qint64 pid)
{
    if (pid > 0)
        ::kill(pid_t(pid), SupervisorSignals::end);
}
