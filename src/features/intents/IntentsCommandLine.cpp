#include "IntentsCommandLine.h"

#include "features/intents/AppShortcuts.h"
#include "features/intents/FindFilesIntent.h"
#include "features/intents/IntentsFeature.h"
#include "features/intents/IntentsService.h"
#include "features/intents/LatestDownloadIntent.h"
#include "platform/sessionbus/BusNameClaim.h"
#include "platform/sessionbus/SessionBus.h"
#include "ui/feature/FeatureCatalog.h"

#include <QCoro/QCoroTask>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTextStream>

namespace {
// A search may take a while on a large library.
constexpr int kCallTimeoutMs = 60000;
const char* const kConnectionName = "selvane-command-line";

// The running instance's connection, when one runs on the bus.
std::optional<QDBusConnection> runningInstance(const QString& busAddress)
{
    if (busAddress.isEmpty())
        return std::nullopt;
    std::optional<QDBusConnection> bus =
        SessionBus::connect(busAddress, QLatin1String(kConnectionName), BusNameClaim::kTimeoutMs);
    if (!bus || !bus->isConnected() || !bus->interface())
        return std::nullopt;
    const QDBusReply<bool> owned = bus->interface()->isServiceRegistered(QLatin1String(IntentsService::serviceName));
    if (!owned.isValid() || !owned.value())
        return std::nullopt;
    return bus;
}

QDBusMessage callInstance(QDBusConnection& bus, const QString& method, const QVariantList& arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(IntentsService::serviceName),
                                                       QLatin1String(IntentsService::objectPath),
                                                       QLatin1String(IntentsService::interfaceName), method);
    call.setArguments(arguments);
    // Blocking with the event loop running, so that an instance in this very
    // process (tests) can answer.
    return bus.call(call, QDBus::BlockWithGui, kCallTimeoutMs);
}

void printPaths(QTextStream& out, const QStringList& paths)
{
    for (const QString& path : paths)
        out << path << '\n';
    out.flush();
}
} // namespace

QString IntentsCommandLine::usage()
{
    return QStringLiteral("usage: selvane find \"<query>\" [--limit N]\n"
                          "       selvane latest-download [--reveal]\n"
                          "       selvane search [\"<query>\"]\n"
                          "       selvane --list-shortcuts\n");
}

std::optional<IntentsCommandLine::Command> IntentsCommandLine::parse(const QStringList& arguments)
{
    if (arguments.size() < 2)
        return std::nullopt;
    const QString& verb = arguments.at(1);
    const QStringList rest = arguments.mid(2);
    Command command;
    if (verb == QLatin1String("--list-shortcuts")) {
        command.kind = Command::Kind::listShortcuts;
        if (!rest.isEmpty())
            command.error = QStringLiteral("--list-shortcuts takes no arguments");
    } else if (verb == QLatin1String("find")) {
        command.kind = Command::Kind::find;
        QStringList words;
        for (qsizetype i = 0; i < rest.size(); ++i) {
            if (rest[i] == QLatin1String("--limit")) {
                bool ok = false;
                const qint64 n = i + 1 < rest.size() ? rest[i + 1].toLongLong(&ok) : 0;
                if (!ok) {
                    command.error = QStringLiteral("--limit needs a number");
                    break;
                }
                command.limit = IntentsFeature::clampedLimit(n);
                ++i;
            } else {
                words.append(rest[i]);
            }
        }
        command.query = words.join(u' ');
        if (command.error.isEmpty() && command.query.trimmed().isEmpty())
            command.error = QStringLiteral("find needs a query");
    } else if (verb == QLatin1String("latest-download")) {
        command.kind = Command::Kind::latestDownload;
        for (const QString& a : rest) {
            if (a == QLatin1String("--reveal"))
                command.reveal = true;
            else
                command.error = QStringLiteral("unknown argument: ") + a;
        }
    } else if (verb == QLatin1String("search")) {
        command.kind = Command::Kind::search;
        command.query = rest.join(u' ');
    } else {
        return std::nullopt;
    }
    return command;
}

std::optional<int> IntentsCommandLine::run(const QStringList& arguments)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    return run(arguments, SessionBus::address(), out, err);
}

std::optional<int> IntentsCommandLine::run(const QStringList& arguments, const QString& busAddress, QTextStream& out,
                                           QTextStream& err)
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

    std::optional<QDBusConnection> bus = runningInstance(busAddress);
    struct Disconnect {
        bool active;
        ~Disconnect()
        {
            if (active)
                QDBusConnection::disconnectFromBus(QLatin1String(kConnectionName));
        }
    } disconnect{busAddress.isEmpty() ? false : true};

    switch (command->kind) {
    case Command::Kind::find: {
        QStringList paths;
        QString dialog;
        if (bus) {
            const QDBusMessage answer = callInstance(*bus, QStringLiteral("FindFiles"), {command->query, command->limit});
            if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().size() != 2) {
                err << "selvane: the running instance did not answer: " << answer.errorMessage() << '\n';
                err.flush();
                return 3;
            }
            paths = answer.arguments().at(0).toStringList();
            dialog = answer.arguments().at(1).toString();
        } else {
            // No instance to ask: this process searches, with the text index
            // as the application has it.
            FeatureCatalog::makeServices();
            const FindFilesIntent intent{command->query, command->limit};
            const FindFilesIntent::Result result = QCoro::waitFor(intent.perform());
            for (const IntentFile& file : result.files)
                paths.append(file.url.toLocalFile());
            dialog = result.dialog;
        }
        printPaths(out, paths);
        err << dialog << '\n';
        err.flush();
        return paths.isEmpty() ? 1 : 0;
    }
    case Command::Kind::latestDownload: {
        QString path;
        QString dialog;
        if (bus) {
            const QDBusMessage answer = callInstance(*bus, QStringLiteral("LatestDownload"), {command->reveal});
            if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().size() != 2) {
                err << "selvane: the running instance did not answer: " << answer.errorMessage() << '\n';
                err.flush();
                return 3;
            }
            path = answer.arguments().at(0).toString();
            dialog = answer.arguments().at(1).toString();
        } else {
            LatestDownloadIntent intent;
            intent.reveal = command->reveal;
            const LatestDownloadIntent::Result result = QCoro::waitFor(intent.perform());
            if (result.file)
                path = result.file->url.toLocalFile();
            dialog = result.dialog;
        }
        if (!path.isEmpty())
            printPaths(out, {path});
        err << dialog << '\n';
        err.flush();
        return path.isEmpty() ? 1 : 0;
    }
    case Command::Kind::search:
        if (bus) {
            const QDBusMessage answer = callInstance(*bus, QStringLiteral("OpenSearch"), {command->query});
            return answer.type() == QDBusMessage::ReplyMessage ? 0 : 3;
        }
        // No instance: this process becomes it, on that search.
        IntentsFeature::openSearch(command->query);
        return std::nullopt;
    case Command::Kind::listShortcuts:
        break;
    }
    return 0;
}
