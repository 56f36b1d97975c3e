/*
 * Implements both ends of the quick-search command. In the running instance, exportOn offers the
 * object on the session bus and an incoming Toggle calls the stored callback. In a newly launched
 * process, run asks the bus whether the application's name has an owner. If so, it sends Toggle
 * there and returns an exit code; otherwise it calls openAtStart and returns none, so that the
 * launch goes on.
 */
#include "QuickSearchCommand.h"

#include "platform/sessionbus/BusConnection.h"
#include "platform/sessionbus/BusNameClaim.h"
#include "platform/sessionbus/SessionBus.h"

#include <QScopeGuard>
#include <QTextStream>

namespace {
const char* const kQuickSearchVerb = "quick-search";
const char* const kQuickSearchConnectionName = "selvane-quick-search";
} // namespace

QuickSearchBus::QuickSearchBus(std::function<void()> toggle, QObject* parent)
    : BusService(parent), m_toggle(std::move(toggle))
{}

QuickSearchBus::~QuickSearchBus() = default;

bool QuickSearchBus::exportOn(const BusConnection& bus) { return m_export.offer(this, bus); }

void QuickSearchBus::Toggle()
{
    // Calling an empty std::function throws, so without a callback the request does nothing.
    if (m_toggle)
        m_toggle();
}

CommandLineVerb QuickSearchBus::verb(std::function<void()> openAtStart)
{
    CommandLineVerb v;
    v.name = QLatin1String(kQuickSearchVerb);
    v.usage = QLatin1String(kQuickSearchVerb);
    v.summary = QStringLiteral("Opens the quick search panel, or closes it when it is shown, in the running Selvane; "
                               "with none running, starts Selvane in the background showing the panel. "
                               "Bind it to a key in the desktop's keyboard settings where Selvane cannot register "
                               "a global shortcut itself.");
    v.needsWindow = true;
    v.showsMainWindow = false;
    // The closure owns openAtStart because the verb outlives this call. The bus address is read
    // when the command runs, not when the verb is built.
    v.run = [openAtStart = std::move(openAtStart)](const QStringList& arguments, const FeatureContext&) {
        QTextStream err(stderr);
        return run(arguments, SessionBus::address(), openAtStart, err);
    };
    return v;
}

std::optional<int> QuickSearchBus::run(const QStringList& arguments, const QString& busAddress,
                                       const std::function<void()>& openAtStart, QTextStream& err)
{
    // Two entries are the program and the verb themselves; a third is an extra argument.
    if (arguments.size() > 2) {
        err << "selvane: quick-search takes no arguments\nusage: selvane " << kQuickSearchVerb << '\n';
        err.flush();
        return 2;
    }
    std::optional<BusConnection> bus;
    if (!busAddress.isEmpty())
        bus = BusConnection::open(busAddress, QLatin1String(kQuickSearchConnectionName), BusNameClaim::stepTimeoutMs());
    // Closes the connection on every way out from here. It is declared after the bus, so it runs
    // before the bus is destroyed.
    const auto closeBus = qScopeGuard([&bus] {
        if (bus)
            bus->close();
    });
    // Only a name that is already owned: asking it would start Selvane
    // through the bus, which this process is about to do itself.
    const std::optional<bool> running = bus && bus->isConnected()
        ? bus->hasOwner(QLatin1String(serviceName), BusNameClaim::stepTimeoutMs())
        : std::optional<bool>(false);
    // The answer can be yes, no or none; only a definite yes leads to the call, and having no
    // connection counts as no.
    if (running && *running) {
        const BusConnection::Reply answer =
            bus->call(QLatin1String(serviceName), QLatin1String(objectPath), QLatin1String(interfaceName),
                      QStringLiteral("Toggle"), {}, kCallTimeoutMs);
        if (answer.answered)
            return 0;
        // Ends here instead of going on to start, because another process already owns the name.
        err << "selvane: the running instance did not answer: " << answer.error << '\n';
        err.flush();
        return 3;
    }
    // No instance, or a bus that would not say: this process becomes the
    // instance (or runs on its own, as any launch does without a bus).
    if (openAtStart)
        openAtStart();
    return std::nullopt;
}
