#pragma once

#include <QIODevice>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

class QProcess;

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

// What the supervisor sets on the program before it starts, kept by
// everything the program starts: limits on its address space (RLIMIT_AS)
// and on its processor time in whole seconds (RLIMIT_CPU: SIGXCPU, then
// SIGKILL two seconds on), 0 for none (a program with either writes no core
// file), and the background priority (BackgroundPriority::Level::low). They
// are the program's: the supervisor (built with the sanitizers, it reserves
// far more address space than such a limit) keeps none of the limits.
struct Options {
    qint64 addressSpaceBytes = 0;
    qint64 processorSeconds = 0;
    bool background = false;
};

// The program and arguments that run `program` with `arguments` under the
// supervisor, for start() below; nothing (said once in the log) when the
// supervisor is missing: then the program is not run at all.
std::optional<std::pair<QString, QStringList>> command(const QString& program, const QStringList& arguments,
                                                       Options options = {});

// Starts the supervisor `process` holds (its program and arguments from
// command()), with the signals it waits for blocked from its first
// instruction on, so that none comes unheard, nor is lost to a disposition
// the application inherited. The supervisor sets up everything else itself:
// nothing runs in the child between fork and exec, which Qt runs on a small
// stack of its own that shares the application's memory.
void start(QProcess& process, QIODevice::OpenMode mode = QIODevice::ReadWrite);

// Asks the supervisor `pid` to end its program and everything that started
// (it exits then); nothing for a pid of 0 or less.
void end(qint64 pid);

} // namespace ProcessSupervisor
