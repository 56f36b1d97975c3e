#pragma once

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

// Work done ahead of the user gives way to everything else the machine does:
// the lowest nice level and idle disk priority. Applies to the calling thread
// and to the threads and programs it starts after; system calls only, so that
// it may run in a child process between fork and exec.
namespace BackgroundPriority {

enum class Level {
    // Work a view waits for (thumbnails): still scheduled as other work is,
    // so that at the lowest nice level it ends on a busy machine too.
    low,
    // Work nobody waits for (the text index's recognition): runs only when
    // the processor would otherwise be idle.
    idle,
};

inline void enter(Level level)
{
    ::setpriority(PRIO_PROCESS, 0, 19);
    if (level == Level::idle) {
        sched_param none{};
        ::sched_setscheduler(0, SCHED_IDLE, &none);
    }
#if defined(SYS_ioprio_set)
    constexpr int whoProcess = 1;
    constexpr int classIdle = 3;
    constexpr int classShift = 13;
    ::syscall(SYS_ioprio_set, whoProcess, 0, classIdle << classShift);
#endif
}

} // namespace BackgroundPriority
