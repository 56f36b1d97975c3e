#pragma once

#include <QtGlobal>

#include <chrono>

class QDeadlineTimer;

// Ending a helper program that runs in a process group of its own (started
// with setpgid(0, 0)), and the waits on it that are bounded by a deadline.
namespace ProcessGroup {

// Kills the group led by `pid` and the process itself (SIGKILL), so that what
// it started ends with it; nothing for a pid of 0 or less.
void killGroup(qint64 pid);

// The time left before `deadline` for a bounded wait, at least a millisecond
// (a deadline that passed gives the shortest wait, not a wait without limit).
std::chrono::milliseconds remaining(const QDeadlineTimer& deadline);

} // namespace ProcessGroup
