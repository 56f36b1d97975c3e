#pragma once

#include "ui/feature/FeatureContributions.h"

#include <QString>
#include <QStringList>

#include <optional>

class IntentsFeature;
class QTextStream;

// The intents as subcommands of the executable, answered before the
// application claims its single instance:
//   selvane find "<query>" [--limit N]   matching paths, one a line
//   selvane latest-download [--reveal]   the newest finished download's path
//   selvane search ["<query>"]           the main window's search
//   selvane --list-shortcuts             the intents and their phrases
// With a running instance they ask it over the session bus; with none, find
// and latest-download answer from a library of the user's folders of their
// own and the process ends, while search starts the application on that
// search. Paths go to standard output; when nothing is found, the intent's
// dialog goes to standard error (status 1).
class IntentsCommandLine {
public:
    IntentsCommandLine() = delete;

    struct Command {
        enum class Kind { find, latestDownload, search, listShortcuts };
        Kind kind = Kind::find;
        QString query;
        int limit = 20;
        bool reveal = false;
        // A malformed command: what is wrong (the usage is printed, status 2).
        QString error;
    };
    // The command the arguments (program name first) give; none when they are
    // not one of these commands.
    static std::optional<Command> parse(const QStringList& arguments);

    // The commands as the executable's verbs, in the order of the usage; only
    // search leads to the main window.
    static QList<CommandLineVerb> verbs(IntentsFeature& intents);

    // Runs the command of `arguments` on the session bus: the exit status when
    // the process should end, none to go on starting the application (not a
    // command, or a search with no running instance, now pending in
    // `intents`). Without a running instance, `intents` answers.
    static std::optional<int> run(const QStringList& arguments, IntentsFeature& intents);
    // The same with the bus at `busAddress` (empty: no bus) and given streams.
    static std::optional<int> run(const QStringList& arguments, IntentsFeature& intents, const QString& busAddress,
                                  QTextStream& out, QTextStream& err);

    static QString usage();
};
