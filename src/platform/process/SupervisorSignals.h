#pragma once

// What the application and the process supervisor (selvane-supervisor) agree
// on; no Qt, so that the supervisor is the C library alone.

#include <csignal>
#include <initializer_list>

namespace SupervisorSignals {

// Asks the supervisor to end its program with everything that program
// started; it is also the supervisor's parent-death signal, so that the
// application's end, a SIGKILL included, asks the same.
inline constexpr int end = SIGTERM;

// The signals the supervisor waits for (blocked, then taken with
// sigwaitinfo): the end above and the ones a terminal or a session's end
// sends, each taken as the end, and its children's ends. They are blocked
// from before the supervisor starts, so that none comes unheard.
inline sigset_t waitedFor()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int s : {end, SIGINT, SIGHUP, SIGQUIT, SIGCHLD})
        sigaddset(&set, s);
    return set;
}

} // namespace SupervisorSignals
