#pragma once

#include "platform/hooks/StaticHook.h"
#include "platform/process/ProcessTree.h"

#include <chrono>

// The application is a child subreaper: what a process it started leaves
// when it dies comes to the application rather than to the machine's init.
// A program the application did not write runs under the process supervisor
// (ProcessSupervisor); when that program, or what it started, kills the
// supervisor, everything the supervisor would have ended comes here, carrying
// the supervised mark (ChildSetup::markSupervised), and is ended here: killed,
// then reaped. Anything else that comes here (what an application opened for
// the user starts, which Qt starts detached) is the user's: it is left
// running, and reaped once it ends.
namespace Subreaper {

// How the children of a process are found: the kernel's lists, or (a test's
// scoped override, as on a kernel built without them) the process table.
// The supervisor is told to find its own the same way.
extern StaticHook<ProcessTree::Source> childrenSource;

// Makes this process a child subreaper: first thing in main(), before any
// thread or process starts. False when the kernel refuses.
bool become();
// Whether become() made this process one.
bool isOn();

// One pass over this process's children, which never waits: kills each
// supervised one and reaps each that ended, and reaps each other child that
// ended in a session that is not this process's and that it does not lead
// (the user's, started detached; never a child Qt waits for). Whether a
// supervised child was found: what it started may come with the next pass.
// Nothing when this process is not a subreaper.
bool sweep();

// After a supervisor was killed, sweep() runs every `sweepPause` until a
// pass finds no supervised child, for `collectingTime` at most: its program was
// sent SIGKILL as it died, and what the program started comes here once
// the program has gone; what cannot die yet goes with a later sweep.
inline constexpr std::chrono::milliseconds sweepPause{10};
inline constexpr std::chrono::milliseconds collectingTime{10'000};

} // namespace Subreaper
