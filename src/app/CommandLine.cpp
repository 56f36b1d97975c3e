/*
 * Turns the argument list into a Request and builds the usage and help texts. parse() tries the
 * application's own options before it asks the features for a command, and the first match
 * decides. The two window questions then read the Request, and for a command the answer comes from
 * the command itself. The texts join the options table with the features' commands.
 */
#include "CommandLine.h"

#include "app/AppDelegate.h"
#include "core/model/Brand.h"
#include "ui/feature/FeatureRegistry.h"

namespace {

// The application's own options, in the order of the help.
struct Option {
    const char* names; // as listed: "--help, -h"
    const char* usage; // in the usage lines; null: listed in another one
    const char* summary;
};
// Serves the texts alone: parse() compares with its own literals, so a new row also needs a test
// there. usage() takes the first row by position for the "usage:" line, so that row must have a
// usage form.
constexpr Option kOptions[] = {
    {"--background", "[--background]",
     "Starts with no window: the library, the search for the desktop's launchers (GNOME Shell's search provider, "
     "KRunner), the tray icon and the global shortcut run, and the window opens when asked. This is how the "
     "session bus starts Selvane for a launcher; it ends when that bus goes away."},
    {"--self-check", "--self-check",
     "Runs the built-in checks on the user's own folders, prints one line per check and a summary, and exits "
     "0 when every check passed, 1 otherwise. Needs no display."},
    {"--help, -h", "--help | --version", "Prints this help and exits."},
    {"--version", nullptr, "Prints the version and exits."},
};

const QString kDescription = QStringLiteral(
    "Selvane finds, sorts and tidies the files in your home folder. Without a command it opens its window, or "
    "brings forward the one that already runs (one Selvane runs per user). The commands below answer on the "
    "command line, asking the running Selvane over the session bus when there is one. Commands that end by "
    "themselves need no display; the window, search and quick-search (when they start Selvane) need one and "
    "otherwise exit 1 with \"no display\".");

QString usageLine(bool first, const QString& form)
{
    // Both prefixes are 14 characters wide, so the forms line up below one another.
    return (first ? QStringLiteral("usage: selvane") : QStringLiteral("       selvane"))
        + (form.isEmpty() ? QString() : QLatin1Char(' ') + form) + QLatin1Char('\n');
}

void addEntry(QString& text, const QString& names, const QString& summary)
{
    text += QStringLiteral("  ") + names + QLatin1Char('\n');
    text += QStringLiteral("      ") + summary + QLatin1Char('\n');
}

} // namespace

namespace CommandLine {

Request parse(const QStringList& arguments)
{
    Request request;
    // With the program's name alone, or no arguments whatever, the Request's default mode, the
    // window, stands.
    if (arguments.size() < 2)
        return request;
    const QString& first = arguments.at(1);
    // Whatever follows is ignored: "--help --self-check" prints the help.
    if (first == QLatin1String("--help") || first == QLatin1String("-h")) {
        request.mode = Mode::help;
        return request;
    }
    if (first == QLatin1String("--version")) {
        // The size counts the program's name, so 2 means the option stands alone. "--version
        // --self-check" is therefore invalid, as this test comes before the self-check's.
        request.mode = arguments.size() == 2 ? Mode::version : Mode::invalid;
        if (request.mode == Mode::invalid)
            request.error = QStringLiteral("--version takes no arguments");
        return request;
    }
    // The exact argument, wherever it stands.
    if (AppDelegate::isSelfCheck(arguments)) {
        // Decided before --background and the commands, so "--background --self-check" runs the
        // checks instead of failing on an extra argument.
        request.mode = Mode::selfCheck;
        return request;
    }
    if (first == QLatin1String("--background")) {
        request.mode = arguments.size() == 2 ? Mode::background : Mode::invalid;
        if (request.mode == Mode::invalid)
            request.error = QStringLiteral("--background takes no arguments");
        return request;
    }
    if (const std::optional<CommandLineVerb> verb = FeatureRegistry::commandLineVerb(arguments)) {
        request.mode = Mode::verb;
        request.verb = verb;
        return request;
    }
    request.mode = Mode::invalid;
    // The leading dash changes the wording only: "--foo" gives "unknown option: --foo", "foo"
    // gives "unknown command: foo".
    request.error =
        (first.startsWith(u'-') ? QStringLiteral("unknown option: ") : QStringLiteral("unknown command: ")) + first;
    return request;
}

bool mayShowWindow(const Request& request)
{
    switch (request.mode) {
    case Mode::window:
    case Mode::background: return true;
    // Mode::verb must come with its verb set, as parse() does; it is read without a test.
    case Mode::verb: return request.verb->needsWindow;
    case Mode::selfCheck:
    case Mode::help:
    case Mode::version:
    case Mode::invalid: return false;
    }
    return false;
}

// Background is where this differs from mayShowWindow(): such a run may show a window later, but
// opens none at the start.
bool showsMainWindow(const Request& request)
{
    switch (request.mode) {
    case Mode::window: return true;
    case Mode::verb: return request.verb->showsMainWindow;
    default: return false;
    }
}

QString usage()
{
    QString text = usageLine(true, QLatin1String(kOptions[0].usage));
    for (const CommandLineVerb& verb : FeatureRegistry::commandLineVerbs())
        text += usageLine(false, verb.usage);
    // The first row is skipped by address because it is already on the "usage:" line; a null
    // usage, as for --version, shares another row's form.
    for (const Option& option : kOptions)
        if (option.usage && &option != &kOptions[0])
            text += usageLine(false, QLatin1String(option.usage));
    return text;
}

QString help()
{
    QString text = usage() + QLatin1Char('\n') + kDescription + QStringLiteral("\n\nCommands:\n");
    for (const CommandLineVerb& verb : FeatureRegistry::commandLineVerbs())
        addEntry(text, verb.usage, verb.summary);
    text += QStringLiteral("\nOptions:\n");
    for (const Option& option : kOptions)
        addEntry(text, QLatin1String(option.names), QLatin1String(option.summary));
    return text;
}

QString versionLine() { return QStringLiteral("selvane ") + Brand::version(); }

} // namespace CommandLine
