#pragma once

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

// Work done ahead of the user (the text index's recognition, thumbnails)
// gives way to everything else the machine does: idle scheduling, the lowest
// nice level and idle disk priority. Applies to the calling thread and to the
// threads and programs it starts after; system calls only, so that it may run
// in a child process between fork and exec.
namespace BackgroundPriority {

inline void enter()
{
    ::setpriority(PRIO_PROCESS, 0, 19);
    sched_param none{};
    ::sched_setscheduler(0, SCHED_IDLE, &none);
#if defined(SYS_ioprio_set)
    constexpr int whoProcess = 1;
    constexpr int classIdle = 3;
    constexpr int classShift = 13;
    ::syscall(SYS_ioprio_set, whoProcess, 0, classIdle << classShift);
#endif
}

} // namespace BackgroundPriority
