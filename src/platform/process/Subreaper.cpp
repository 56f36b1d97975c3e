#include "Subreaper.h"

#include "platform/process/ChildSetup.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

StaticHook<ProcessTree::Source> Subreaper::childrenSource{[] { return ProcessTree::Source::childrenLists; }};

namespace {

std::atomic<bool> subreaping{false};

struct ChildState {
    bool ended = false;
    pid_t session = 0;
};

// From /proc/<pid>/stat: "pid (name) state ppid pgrp session ...", read after
// the name's last ')'; nothing known when it cannot be read.
bool childState(pid_t pid, ChildState& state)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    char stat[1024];
    if (!ProcessTree::detail::readSmall(path, stat, sizeof stat))
        return false;
    const char* close = std::strrchr(stat, ')');
    char letter = 0;
    int parent = 0;
    int group = 0;
    int session = 0;
    if (close == nullptr || std::sscanf(close + 1, " %c %d %d %d", &letter, &parent, &group, &session) != 4)
        return false;
    state.ended = letter == 'Z' || letter == 'X';
    state.session = pid_t(session);
    return true;
}

} // namespace

bool Subreaper::become()
{
    const bool on = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
    subreaping.store(on);
    return on;
}

bool Subreaper::isOn() { return subreaping.load(); }

bool Subreaper::sweep()
{
    if (!isOn())
        return false;
    const pid_t ownSession = ::getsid(0);
    bool supervisedFound = false;
    ProcessTree::forEachChild(*childrenSource.current(), [&](pid_t pid) {
        ChildState state;
        if (!childState(pid, state))
            return;
        if (ChildSetup::isSupervised(pid)) {
            // What it started came here before it ended, maybe after this
            // pass listed the children: the next pass finds it.
            supervisedFound = true;
            if (!state.ended || ::waitpid(pid, nullptr, WNOHANG) != pid)
                ::kill(pid, SIGKILL);
        } else if (state.ended && state.session != ownSession && state.session != pid) {
            ::waitpid(pid, nullptr, WNOHANG);
        }
    });
    return supervisedFound;
}
