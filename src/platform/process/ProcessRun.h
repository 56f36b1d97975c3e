#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Running a helper program to its end and collecting what it printed.
class ProcessRun {
public:
    struct Result {
        bool started = false;  // false: the program could not be launched
        bool timedOut = false; // the time limit ended it (it and its children were killed)
        QByteArray output;     // standard output and standard error, interleaved as written
    };

    ProcessRun() = delete;

    // Whether `program` is an executable regular file (a launch could work).
    static bool isLaunchable(const QString& program);
    // Runs `program` with `arguments` (no shell) under the process supervisor
    // (ProcessSupervisor), in the environment the user gave, standard output
    // and standard error on one pipe that is read while it runs, so a long
    // output never stalls it. Blocks until it exits or, with `timeoutMs` >= 0,
    // until the time limit, when it is ended with everything it started; the
    // output is then dropped. Not started when the program is not an
    // executable file, or the supervisor is missing.
    static Result run(const QString& program, const QStringList& arguments, int timeoutMs = -1);
};
