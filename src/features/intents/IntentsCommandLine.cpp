#include "IntentsCommandLine.h"

#include "core/model/Fmt.h"
#include "features/intents/AppShortcuts.h"
#include "features/intents/FindFilesIntent.h"
#include "features/intents/IntentsFeature.h"
#include "features/intents/IntentsService.h"
#include "features/intents/LatestDownloadIntent.h"
#include "platform/sessionbus/BusConnection.h"
#include "platform/sessionbus/BusNameClaim.h"
#include "platform/sessionbus/SessionBus.h"
#include "ui/feature/FeatureRegistry.h"

#include <QCoro/QCoroTask>
#include <QScopeGuard>
#include <QTextStream>

#include <algorithm>
#include <iterator>

namespace {
// A search may take a while on a large library.
constexpr int kCallTimeoutMs = 60000;
const char* const kConnectionName = "selvane-command-line";

// The running instance's connection, when one runs on the bus.
std::optional<BusConnection> runningInstance(const QString& busAddress)
{
    if (busAddress.isEmpty())
        return std::nullopt;
    std::optional<BusConnection> bus =
        BusConnection::open(busAddress, QLatin1String(kConnectionName), BusNameClaim::stepTimeoutMs());
    if (!bus)
        return std::nullopt;
    const std::optional<bool> owned = bus->isConnected()
        ? bus->hasOwner(QLatin1String(IntentsService::serviceName), BusNameClaim::stepTimeoutMs())
        : std::nullopt;
    if (!owned || !*owned) {
        bus->close();
        return std::nullopt;
    }
    return bus;
}

BusConnection::Reply callInstance(const BusConnection& bus, const QString& method, const QVariantList& arguments)
{
    // Blocking with the event loop running, so that an instance in this very
    // process (tests) can answer.
    return bus.call(QLatin1String(IntentsService::serviceName), QLatin1String(IntentsService::objectPath),
                    QLatin1String(IntentsService::interfaceName), method, arguments, kCallTimeoutMs);
}

// One path a line; a path holding a line feed or another control character
// comes quoted with C escapes, so it can neither break a line nor drive the
// terminal.
void printPaths(QTextStream& out, const QStringList& paths)
{
    for (const QString& path : paths)
        out << Fmt::escapedControls(path) << '\n';
    out.flush();
}

// A command that found nothing says why on standard error, status 1; one
// that answered prints the answer alone.
int failed(QTextStream& err, const QString& dialog)
{
    err << Fmt::escapedControls(dialog) << '\n';
    err.flush();
    return 1;
}

using CommandKind = IntentsCommandLine::Command::Kind;

// The commands: the verb, how it is written after the program's name, and
// whether it leads to the main window.
struct Verb {
    CommandKind kind;
    const char* name;
    const char* usage;
    const char* summary;
    bool needsWindow;
};
constexpr Verb kVerbs[] = {
    {CommandKind::find, "find", "find \"<query>\" [--limit N]",
     "Prints the paths of the files that match a plain-English query (\"last week's PDFs\"), newest first, "
     "at most N of them (20 unless given, 1 to 200). Exits 1 when nothing matches. A query that begins with a "
     "dash follows \"--\".",
     false},
    {CommandKind::latestDownload, "latest-download", "latest-download [--reveal]",
     "Prints the path of the newest finished download; with --reveal, also shows it in the file manager. "
     "Exits 1 when there is none, or when it could not be shown.",
     false},
    {CommandKind::search, "search", "search [\"<query>\"]",
     "Opens the main window on a search for the query (the search page without one), "
     "in the running Selvane or in a new one.",
     true},
    {CommandKind::listShortcuts, "--list-shortcuts", "--list-shortcuts",
     "Prints the phrases the find, latest-download and search commands answer to.", false},
};
// An option: a dash and more ("-" alone is a word, as a query may be).
bool isOption(const QString& argument) { return argument.size() > 1 && argument.startsWith(u'-'); }
} // namespace

QString IntentsCommandLine::usage()
{
    QString text;
    for (const Verb& verb : kVerbs)
        text += (text.isEmpty() ? QLatin1String("usage: selvane ") : QLatin1String("       selvane "))
            + QLatin1String(verb.usage) + u'\n';
    return text;
}

QList<CommandLineVerb> IntentsCommandLine::verbs(IntentsFeature& intents)
{
    QList<CommandLineVerb> out;
    for (const Verb& verb : kVerbs)
        out.append({QLatin1String(verb.name), QLatin1String(verb.usage), QLatin1String(verb.summary), verb.needsWindow,
                    true, false, [&intents](const QStringList& arguments, const FeatureContext&) {
                        return run(arguments, intents);
                    }});
    return out;
}

std::optional<IntentsCommandLine::Command> IntentsCommandLine::parse(const QStringList& arguments)
{
    if (arguments.size() < 2)
        return std::nullopt;
    const auto verb = std::find_if(std::begin(kVerbs), std::end(kVerbs),
                                   [&](const Verb& v) { return arguments.at(1) == QLatin1String(v.name); });
    if (verb == std::end(kVerbs))
        return std::nullopt;
    const QStringList rest = arguments.mid(2);
    Command command;
    command.kind = verb->kind;
    switch (command.kind) {
    case CommandKind::listShortcuts:
        if (!rest.isEmpty())
            command.error = QStringLiteral("--list-shortcuts takes no arguments");
        break;
    case CommandKind::find:
    case CommandKind::search: {
        // Words and options in any order; after "--" every argument is a
        // word, so that a query may start with a dash.
        QStringList words;
        bool optionsEnded = false;
        for (qsizetype i = 0; i < rest.size() && command.error.isEmpty(); ++i) {
            const QString& a = rest[i];
            if (optionsEnded || !isOption(a)) {
                words.append(a);
            } else if (a == QLatin1String("--")) {
                optionsEnded = true;
            } else if (a == QLatin1String("--limit") && command.kind == CommandKind::find) {
                bool ok = false;
                const qint64 n = i + 1 < rest.size() ? rest[i + 1].toLongLong(&ok) : 0;
                if (!ok || n < 1 || n > IntentsFeature::kMaxLimit)
                    command.error =
                        QStringLiteral("--limit takes a number from 1 to %1").arg(IntentsFeature::kMaxLimit);
                else
                    command.limit = int(n);
                ++i;
            } else {
                command.error = QStringLiteral("unknown option: ") + a;
            }
        }
        command.query = words.join(u' ');
        if (command.error.isEmpty() && command.kind == CommandKind::find && command.query.trimmed().isEmpty())
            command.error = QStringLiteral("find needs a query");
        break;
    }
    case CommandKind::latestDownload:
        for (const QString& a : rest) {
            if (a == QLatin1String("--reveal"))
                command.reveal = true;
            else if (command.error.isEmpty())
                command.error =
                    (isOption(a) ? QStringLiteral("unknown option: ") : QStringLiteral("unknown argument: ")) + a;
        }
        break;
    }
    return command;
}

std::optional<int> IntentsCommandLine::run(const QStringList& arguments, IntentsFeature& intents)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    return run(arguments, intents, SessionBus::address(), out, err);
}

std::optional<int> IntentsCommandLine::run(const QStringList& arguments, IntentsFeature& intents,
                                           const QString& busAddress, QTextStream& out, QTextStream& err)
{
    const std::optional<Command> command = parse(arguments);
    if (!command)
        return std::nullopt;
    if (!command->error.isEmpty()) {
        err << "selvane: " << command->error << '\n' << usage();
        err.flush();
        return 2;
    }
    if (command->kind == Command::Kind::listShortcuts) {
        for (const QString& line : AppShortcuts::listing())
            out << line << '\n';
        out.flush();
        return 0;
    }

    const std::optional<BusConnection> bus = runningInstance(busAddress);
    // The connection ends with the command.
    const auto closeBus = qScopeGuard([&bus] {
        if (bus)
            bus->close();
    });

    switch (command->kind) {
    case Command::Kind::find: {
        QStringList paths;
        QString dialog;
        if (bus) {
            const BusConnection::Reply answer =
                callInstance(*bus, QStringLiteral("FindFiles"), {command->query, command->limit});
            if (!answer.answered || answer.arguments.size() != 2) {
                err << "selvane: the running instance did not answer: " << answer.error << '\n';
                err.flush();
                return 3;
            }
            paths = answer.arguments.at(0).toStringList();
            dialog = answer.arguments.at(1).toString();
        } else {
            // No instance to ask: this process searches as the application
            // does, with the registry's services (the text index) and the
            // download sources' words for search.
            FeatureRegistry::makeServices();
            if (FeatureRegistry::canMake())
                FeatureRegistry::shared();
            const FindFilesIntent intent{command->query, command->limit};
            const FindFilesIntent::Result result = QCoro::waitFor(intent.perform(intents));
            for (const IntentFile& file : result.files)
                paths.append(file.url.toLocalFile());
            dialog = result.dialog;
        }
        if (paths.isEmpty())
            return failed(err, dialog);
        printPaths(out, paths);
        return 0;
    }
    case Command::Kind::latestDownload: {
        QString path;
        QString dialog;
        QString revealFailure;
        if (bus) {
            // The running instance names the file; this process shows it, so
            // that it reads how that ended.
            const BusConnection::Reply answer = callInstance(*bus, QStringLiteral("LatestDownload"), {false});
            if (!answer.answered || answer.arguments.size() != 2) {
                err << "selvane: the running instance did not answer: " << answer.error << '\n';
                err.flush();
                return 3;
            }
            path = answer.arguments.at(0).toString();
            dialog = answer.arguments.at(1).toString();
            if (command->reveal && !path.isEmpty())
                revealFailure = QCoro::waitFor(LatestDownloadIntent::revealFile(FileItem::fromPath(path)));
        } else {
            LatestDownloadIntent intent;
            intent.reveal = command->reveal;
            const LatestDownloadIntent::Result result = QCoro::waitFor(intent.perform());
            if (result.file)
                path = result.file->url.toLocalFile();
            dialog = result.dialog;
            revealFailure = result.revealFailure;
        }
        if (path.isEmpty())
            return failed(err, dialog);
        printPaths(out, {path});
        // The path is the answer; a file manager that did not show it is a
        // failure of the command.
        if (!revealFailure.isEmpty())
            return failed(err, QStringLiteral("selvane: ") + revealFailure);
        return 0;
    }
    case Command::Kind::search:
        if (bus) {
            return callInstance(*bus, QStringLiteral("OpenSearch"), {command->query}).answered ? 0 : 3;
        }
        // No instance: this process becomes it, on that search.
        intents.openSearch(command->query);
        return std::nullopt;
    case Command::Kind::listShortcuts: break;
    }
    return 0;
}
