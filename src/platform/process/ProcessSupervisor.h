#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

#include <sys/types.h>

// A program the application starts but did not write (an installed
// thumbnailer, a system tool) may start others: a script starts a converter,
// which may start a server of its own in a session of its own. Such a program
// runs under the process supervisor, a small program of the application's
// (selvane-supervisor, beside the decoding helper), which ends everything the
// program started when the program exits, when the application asks, and when
// the application dies, a SIGKILL included: nothing it started outlives the
// application. Applications opened for the user are not started this way:
// they are the user's, and stay.
namespace ProcessSupervisor {

inline constexpr const char* programName = "selvane-supervisor";

// The supervisor: $SELVANE_SUPERVISOR when set, else in the helpers' folder
// (HelperPath); empty when it is not there.
QString path();

// The program and arguments that run `program` with `arguments` under the
// supervisor; nothing (said once in the log) when the supervisor is missing:
// then the program is not run at all.
std::optional<std::pair<QString, QStringList>> command(const QString& program, const QStringList& arguments);

// In the child the application forked to start the supervisor, before the
// supervisor is executed (async-signal-safe): a process group of its own,
// the signals the supervisor waits for blocked until it waits for them, and
// the end signal when the thread that started it ends. False when `parent`
// is gone already (the child then exits).
bool prepareChild(pid_t parent);

// Asks the supervisor `pid` to end its program and everything that started
// (it exits then); nothing for a pid of 0 or less.
void end(qint64 pid);

} // namespace ProcessSupervisor
