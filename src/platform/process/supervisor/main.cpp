// selvane-supervisor [--parent PID] [--address-space BYTES]
//                    [--processor-seconds SECONDS] [--background low]
//                    [--children-from process-table] -- PROGRAM [ARGUMENT...]
//
// Runs PROGRAM as its only child and ends, with it, everything PROGRAM
// started: when PROGRAM exits, when the application asks (SupervisorSignals::
// end), or when the application dies (the same signal, as the parent-death
// signal this sets first: when its parent is then not PID any more, the
// application died before and this ends at once). The supervisor is a
// child subreaper: whatever PROGRAM starts, even in a session or process group
// of its own, comes to it when its own parent goes, so nothing PROGRAM
// started escapes it. Its children are read from the kernel's lists, or
// from the process table where the kernel has none (or where
// "--children-from process-table" asks so). It then exits with PROGRAM's
// exit code, or 128 and the signal that killed PROGRAM, so that the
// application reads PROGRAM's end; it ends by a signal only when it is
// killed itself. PROGRAM and everything it starts carry the supervised
// mark (ChildSetup::markSupervised), so that what a killed supervisor left
// is known to the application it comes to.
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

#include "platform/process/ChildSetup.h"
#include "platform/process/ProcessTree.h"
#include "platform/process/SupervisorSignals.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Kills every child of this process.
void killChildren(ProcessTree::Source source)
{
    ProcessTree::forEachChild(source, [](pid_t pid) { ::kill(pid, SIGKILL); });
}

// How long the end waits for what it killed to go: a process that cannot die
// (stuck in the kernel) is left to the application, a child subreaper too,
// rather than keep this process for ever.
constexpr int endingSeconds = 10;

// Ends `program` (not yet reaped, so that its id, and its process group's, is
// still its own) with its process group at once, then everything else below
// this process: a process whose parent is killed comes here and is killed in
// turn, until no child is left or the time above has passed. PROGRAM's wait
// status (a SIGKILL's when it could not be reaped).
int endAll(pid_t program, ProcessTree::Source source)
{
    ::kill(-program, SIGKILL);
    ::kill(program, SIGKILL);
    int status = SIGKILL;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const time_t until = now.tv_sec + endingSeconds;
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    for (;;) {
        killChildren(source);
        for (;;) {
            int st = 0;
            const pid_t ended = ::waitpid(-1, &st, WNOHANG);
            if (ended > 0) {
                if (ended == program)
                    status = st;
                continue;
            }
            if (ended < 0 && errno == EINTR)
                continue;
            if (ended < 0)
                return status; // no child left
            break;
        }
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec >= until)
            return status;
        // SIGCHLD is blocked: a child's end, or a tenth of a second.
        const timespec wait{0, 100'000'000};
        ::sigtimedwait(&child, nullptr, &wait);
    }
}

// What the command line asks for; RLIM_INFINITY for no limit.
struct Options {
    pid_t parent = 0;
    rlim_t addressSpace = RLIM_INFINITY;
    rlim_t processorSeconds = RLIM_INFINITY;
    bool background = false;
    ProcessTree::Source children = ProcessTree::Source::childrenLists;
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
        else if (std::strcmp(argv[i], "--children-from") == 0 && std::strcmp(value, "process-table") == 0)
            options.children = ProcessTree::Source::processTable;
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

// Ends this process as `status` says PROGRAM ended: its exit code, or 128 and
// the signal that killed it, as a shell says it. This process itself ends by
// a signal only when it is killed, so that the application tells a program's
// crash from its supervisor's end.
[[noreturn]] void endAs(int status)
{
    if (WIFSIGNALED(status))
        ::_exit(128 + WTERMSIG(status));
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = readOptions(argc, argv);
    if (options.programAt == 0) {
        std::fputs("usage: selvane-supervisor [--parent PID] [--address-space BYTES] [--processor-seconds SECONDS] "
                   "[--background low] [--children-from process-table] -- PROGRAM [ARGUMENT...]\n",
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
    // Told when the application dies, unless it died already.
    ChildSetup::Setup own;
    own.parent = options.parent;
    own.deathSignal = SupervisorSignals::end;
    own.background = options.background;
    if (!ChildSetup::apply(own))
        return 127;
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    ChildSetup::Setup setup;
    setup.parent = ::getpid();
    setup.addressSpace = options.addressSpace;
    setup.processorSeconds = options.processorSeconds;
    setup.supervised = true;
    const pid_t program = ::fork();
    if (program < 0)
        return 127;
    if (program == 0) {
        // A process group of its own, which the supervisor is not in; it
        // dies with the supervisor, and starts with no signal blocked.
        if (!ChildSetup::apply(setup))
            ::_exit(127);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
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
    endAs(endAll(program, options.children));
}
