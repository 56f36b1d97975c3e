#pragma once

// How a child process the application starts is set up before it runs its
// program: the application's own helpers (set up between fork and exec),
// the process supervisor and the program it runs. System calls only, so that
// it may run in a child between fork and exec (which Qt runs on a small stack
// of its own that shares the application's memory), and no Qt, so that the
// supervisor is the C library alone.

#include "platform/process/BackgroundPriority.h"

#include <csignal>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace ChildSetup {

struct Setup {
    // The process that started it: a child whose parent is another once its
    // death signal is set (the starter died before) is not set up. 0: not
    // looked at.
    pid_t parent = 0;
    // Sent to it when the thread that started it ends (the starter's death
    // signal): in the application, the GUI thread.
    int deathSignal = SIGKILL;
    // Its address space (RLIMIT_AS) and processor time in whole seconds
    // (RLIMIT_CPU: SIGXCPU, then SIGKILL two seconds on), RLIM_INFINITY for
    // none; with either it writes no core file. Kept by what it starts.
    rlim_t addressSpace = RLIM_INFINITY;
    rlim_t processorSeconds = RLIM_INFINITY;
    // Background priority (BackgroundPriority), kept by what it starts.
    bool background = false;
    BackgroundPriority::Level level = BackgroundPriority::Level::low;
    // A program the application did not write, run by the supervisor: it and
    // everything it starts carry the mark below.
    bool supervised = false;
};

// What the supervised carry, which nothing they start can take off: the
// hard limit of file locks (RLIMIT_LOCKS, which the kernel no longer
// enforces) one below the application's. An unprivileged process can only
// lower a hard limit, never raise it. Nothing when the application's is 0.
inline void markSupervised()
{
    rlimit own{};
    if (::getrlimit(RLIMIT_LOCKS, &own) != 0 || own.rlim_max == 0)
        return;
    const rlim_t lower = own.rlim_max - 1;
    const rlimit marked{own.rlim_cur < lower ? own.rlim_cur : lower, lower};
    ::setrlimit(RLIMIT_LOCKS, &marked);
}

// Whether process `pid` (a child of the caller, ended or not) carries the
// mark: a program run by a supervisor, or anything it started.
inline bool isSupervised(pid_t pid)
{
    rlimit own{};
    rlimit theirs{};
    if (::getrlimit(RLIMIT_LOCKS, &own) != 0 || ::prlimit(pid, RLIMIT_LOCKS, nullptr, &theirs) != 0)
        return false;
    return theirs.rlim_max < own.rlim_max;
}

// Sets up the calling process: a process group of its own (out of its
// starter's: a terminal's signals, and so that it is ended with what it
// starts), the death signal, then its priority and limits. False, with
// nothing more done, when its parent is not `parent` any more.
inline bool apply(const Setup& setup)
{
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, setup.deathSignal);
    if (setup.parent != 0 && ::getppid() != setup.parent)
        return false;
    if (setup.background)
        BackgroundPriority::enter(setup.level);
    if (setup.addressSpace != RLIM_INFINITY || setup.processorSeconds != RLIM_INFINITY) {
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
    }
    if (setup.addressSpace != RLIM_INFINITY) {
        const rlimit l{setup.addressSpace, setup.addressSpace};
        ::setrlimit(RLIMIT_AS, &l);
    }
    if (setup.processorSeconds != RLIM_INFINITY) {
        const rlimit l{setup.processorSeconds, setup.processorSeconds + 2};
        ::setrlimit(RLIMIT_CPU, &l);
    }
    if (setup.supervised)
        markSupervised();
    return true;
}

} // namespace ChildSetup
