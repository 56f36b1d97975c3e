// selvane-supervisor PROGRAM [ARGUMENT...]
//
// Runs PROGRAM as its only child and ends, with it, everything PROGRAM
// started: when PROGRAM exits, when the application asks (SupervisorSignals::
// end), or when the application dies (the same signal, as the parent-death
// signal the application set before starting this). The supervisor is a
// child subreaper: whatever PROGRAM starts, even in a session or process group
// of its own, comes to it when its own parent goes, so nothing PROGRAM
// started escapes it. It then exits as PROGRAM did (its exit code, or the
// signal that killed it), so that the application reads PROGRAM's end.
//
// It uses the C library alone and starts in a millisecond.

#include "platform/process/SupervisorSignals.h"

#include <cerrno>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Kills every child of this process, as the kernel lists them.
void killChildren()
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/children", int(::getpid()));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char buffer[4096];
    long pid = 0;
    bool inNumber = false;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            if (c >= '0' && c <= '9') {
                pid = pid * 10 + (c - '0');
                inNumber = true;
                continue;
            }
            if (inNumber && pid > 0)
                ::kill(pid_t(pid), SIGKILL);
            pid = 0;
            inNumber = false;
        }
    }
    if (inNumber && pid > 0)
        ::kill(pid_t(pid), SIGKILL);
    ::close(fd);
}

// Ends `program` (not yet reaped, so that its id, and its process group's, is
// still its own) with its process group at once, then everything else below
// this process: a process whose parent is killed comes here and is killed in
// turn, until no child is left. PROGRAM's wait status.
int endAll(pid_t program)
{
    ::kill(-program, SIGKILL);
    ::kill(program, SIGKILL);
    int status = 0;
    for (;;) {
        killChildren();
        int st = 0;
        const pid_t ended = ::waitpid(-1, &st, 0);
        if (ended < 0) {
            if (errno == EINTR)
                continue;
            break; // no child left
        }
        if (ended == program)
            status = st;
    }
    return status;
}

// Ends this process as `status` says PROGRAM ended.
[[noreturn]] void endAs(int status)
{
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        // The signal's own end, without a core file of this process's.
        ::prctl(PR_SET_DUMPABLE, 0);
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        std::signal(signal, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
        ::raise(signal);
        ::_exit(128 + signal);
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: selvane-supervisor PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    const sigset_t waited = SupervisorSignals::waitedFor();
    ::sigprocmask(SIG_BLOCK, &waited, nullptr);
    // A signal ignored where the application started (a disposition that
    // outlives exec) would never come: ignored ends would be lost, and an
    // ignored SIGCHLD would reap the program unseen. Blocked, the default
    // disposition only keeps them for sigwaitinfo.
    for (int signal = 1; signal < NSIG; ++signal)
        if (sigismember(&waited, signal) == 1)
            std::signal(signal, SIG_DFL);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    const pid_t self = ::getpid();
    const pid_t program = ::fork();
    if (program < 0)
        return 127;
    if (program == 0) {
        // A process group of its own, which the supervisor is not in; it
        // dies with the supervisor, and starts with no signal blocked.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != self)
            ::_exit(127);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execvp(argv[1], argv + 1);
        ::_exit(127);
    }
    // Set on both sides, so that the group is there whichever runs first.
    ::setpgid(program, program);

    for (;;) {
        const int signal = ::sigwaitinfo(&waited, nullptr);
        if (signal < 0)
            continue;
        if (signal != SIGCHLD)
            break; // asked to end, or the application is gone
        // What PROGRAM left to this process and has ended is reaped as it
        // comes; PROGRAM itself is only looked at, so that its id stays its
        // own until everything it started is ended.
        bool programEnded = false;
        for (;;) {
            siginfo_t info{};
            if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0)
                break;
            if (info.si_pid == program) {
                programEnded = true;
                break;
            }
            ::waitpid(info.si_pid, nullptr, 0);
        }
        if (programEnded)
            break;
    }
    endAs(endAll(program));
}
