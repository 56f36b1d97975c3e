/*
 * Kills a helper's whole process group by negating its leader's pid, and turns deadlines into
 * bounded waits.
 */
#include "ProcessGroup.h"

#include <QDeadlineTimer>

#include <algorithm>

#include <csignal>

#include <unistd.h>

void ProcessGroup::killGroup(qint64 pid)
{
    // Pid 0 would kill the caller's own group.
    if (pid <= 0)
        return;
    ::kill(-pid_t(pid), SIGKILL);
    ::kill(pid_t(pid), SIGKILL);
}

std::chrono::milliseconds ProcessGroup::remaining(const QDeadlineTimer& deadline)
{
    return std::max(std::chrono::milliseconds(deadline.remainingTime()), std::chrono::milliseconds(1));
}
