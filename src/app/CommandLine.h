#pragma once

#include "ui/feature/FeatureContributions.h"

#include <QString>
#include <QStringList>

#include <optional>

// The executable's command line: what a run is asked to do, and the one text
// that describes it (`selvane --help`, and the manual page made from that at
// build time). The application's own options are listed here; the commands
// ("verbs") come from the features (FeatureRegistry::commandLineVerbs), which
// must be installed before anything here is asked.
namespace CommandLine {

enum class Mode {
    window,     // no arguments: the main window (or the running instance's)
    background, // --background: services and bus exports, no window until asked
    selfCheck,  // --self-check anywhere among the arguments
    verb,       // a feature's command
    help,       // --help or -h
    version,    // --version
    invalid,    // anything else: `error` says what, exit status 2
};

struct Request {
    Mode mode = Mode::window;
    // For Mode::verb.
    std::optional<CommandLineVerb> verb;
    // For Mode::invalid: one line, without the program's name.
    QString error;
};

// What the arguments (the program's name first) ask for.
Request parse(const QStringList& arguments);

// Whether the run shows a window in this process when it goes on starting;
// a run that does not never needs a display.
bool mayShowWindow(const Request& request);
// Whether the main window opens when the run goes on starting the application.
bool showsMainWindow(const Request& request);

// The usage lines ("usage: selvane ...", one form a line).
QString usage();
// The whole help: the usage, what the program does, then each command and
// option with what it does. Lines of the descriptions are not wrapped.
QString help();
// One line: the program's name and version.
QString versionLine();

} // namespace CommandLine
