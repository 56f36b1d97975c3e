// selvane-supervisor [--parent PID] [--address-space BYTES]
//                    [--processor-seconds SECONDS] [--background low]
//                    -- PROGRAM [ARGUMENT...]
//
// Runs PROGRAM as its only child and ends, with it, everything PROGRAM
// started: when PROGRAM exits, when the application asks (SupervisorSignals::
// end), or when the application dies (the same signal, as the parent-death
// signal this sets first: when its parent is then not PID any more, the
// application died before and this ends at once). The supervisor is a
// child subreaper: whatever PROGRAM starts, even in a session or process group
// of its own, comes to it when its own parent goes, so nothing PROGRAM
// started escapes it. It then exits as PROGRAM did (its exit code, or the
// signal that killed it), so that the application reads PROGRAM's end.
//
// The application starts it with the signals it waits for blocked
// (ProcessSupervisor::start), and nothing else done between fork and exec:
// everything is set up here.
//
// The limits are PROGRAM's (and kept by everything it starts), not this
// process's: its address space (RLIMIT_AS) and its processor time
// (RLIMIT_CPU: SIGXCPU, then SIGKILL two seconds on); with either, PROGRAM
// writes no core file. A supervisor built with the sanitizers reserves far
// more address space than any such limit at its start. The background
// priority is this process's and PROGRAM's.
//
// It uses the C library alone and starts in a millisecond.

#include "platform/process/BackgroundPriority.h"
#include "platform/process/SupervisorSignals.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// What the command line asks for; RLIM_INFINITY for no limit.
struct Options {
    pid_t parent = 0;
    rlim_t addressSpace = RLIM_INFINITY;
    rlim_t processorSeconds = RLIM_INFINITY;
    bool background = false;
    // The index of PROGRAM in argv; 0 when the command line is not as above.
    int programAt = 0;
};

// A whole positive number, else 0.
rlim_t positive(const char* text)
{
    if (text == nullptr || *text < '0' || *text > '9')
        return 0;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    return errno == 0 && *end == '\0' ? rlim_t(value) : 0;
}

Options readOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; i += 2) {
        if (std::strcmp(argv[i], "--") == 0) {
            options.programAt = i + 1 < argc ? i + 1 : 0;
            return options;
        }
        if (i + 1 >= argc)
            break;
        const char* value = argv[i + 1];
        const rlim_t number = positive(value);
        if (std::strcmp(argv[i], "--background") == 0 && std::strcmp(value, "low") == 0)
            options.background = true;
        else if (number == 0)
            break;
        else if (std::strcmp(argv[i], "--parent") == 0)
            options.parent = pid_t(number);
        else if (std::strcmp(argv[i], "--address-space") == 0)
            options.addressSpace = number;
        else if (std::strcmp(argv[i], "--processor-seconds") == 0)
            options.processorSeconds = number;
        else
            break;
    }
    options.programAt = 0;
    return options;
}

// In PROGRAM's process, before it is executed.
void limitProgram(const Options& options)
{
    if (options.addressSpace == RLIM_INFINITY && options.processorSeconds == RLIM_INFINITY)
        return;
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    if (options.addressSpace != RLIM_INFINITY) {
        const rlimit l{options.addressSpace, options.addressSpace};
        ::setrlimit(RLIMIT_AS, &l);
    }
    if (options.processorSeconds != RLIM_INFINITY) {
        const rlimit l{options.processorSeconds, options.processorSeconds + 2};
        ::setrlimit(RLIMIT_CPU, &l);
    }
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
    const Options options = readOptions(argc, argv);
    if (options.programAt == 0) {
        std::fputs("usage: selvane-supervisor [--parent PID] [--address-space BYTES] [--processor-seconds SECONDS] "
                   "[--background low] -- PROGRAM [ARGUMENT...]\n",
                   stderr);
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
    // A process group of its own, out of the application's (a terminal's
    // signals to it); told when the application dies, unless it died
    // already.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SupervisorSignals::end);
    if (options.parent != 0 && ::getppid() != options.parent)
        return 127;
    if (options.background)
        BackgroundPriority::enter(BackgroundPriority::Level::low);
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
        limitProgram(options);
        ::execvp(argv[options.programAt], argv + options.programAt);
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
