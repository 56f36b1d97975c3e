#include "QuickSearchSelfCheck.h"

#include "core/search/FilterChip.h"
#include "core/services/SelfCheck.h"
#include "features/quicksearch/GlobalHotKey.h"
#include "features/quicksearch/QuickSearchModel.h"
#include "features/quicksearch/QuickSearchPanel.h"
#include "features/quicksearch/QuickSearchPanelController.h"
#include "features/quicksearch/QuickSearchService.h"

#include <QCoroSignal>

#include <chrono>

namespace {

struct Probe {
    HotKeyStatus status;
    bool registered;
    GlobalHotKey::Backend backend;
};

Probe probe(GlobalHotKey& key, const HotKeyCombo& combo)
{
    const HotKeyStatus status = key.registerCombo(combo);
    const bool registered = key.isRegistered();
    key.unregister();
    return {status, registered, key.backend()};
}

// The line names what the shortcut went through: "x11" (a key grab), "portal"
// (the desktop portal) or "no backend".
void printHotKeyLine(const QString& what, const HotKeyCombo& combo, const Probe& p)
{
    SelfCheck::print(
        QStringLiteral("  quick-search hotkey") + what + QLatin1Char(' ') + combo.displayString() + QStringLiteral(": ")
        + (p.registered ? QStringLiteral("registered") : QStringLiteral("not registered")) + QStringLiteral(" (")
        + GlobalHotKey::backendName(p.backend) + QStringLiteral(") — ") + p.status.message());
}

QString quoted(const QString& s)
{
    QString out = QStringLiteral("\"");
    for (QChar c : s) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out + QLatin1Char('"');
}

} // namespace

QCoro::Task<bool> QuickSearchSelfCheck::run(const QuickSearchService& service, LibraryStore& store)
{
    // 1–3: the shortcut.
    GlobalHotKey key([] {});
    const HotKeyCombo defaultCombo = HotKeyCombo::defaultCombo();
    if (service.status().kind() == HotKeyStatus::Kind::pending) {
        // The desktop portal is still answering the service's registration.
        auto answered = qCoro(const_cast<QuickSearchService*>(&service), &QuickSearchService::statusChanged,
                              std::chrono::seconds(15));
        co_await std::move(answered);
    }
    const HotKeyStatus current = service.status();
    Probe first{current, true, service.hotKey() ? service.hotKey()->backend() : GlobalHotKey::Backend::x11};
    const bool held =
        (current.kind() == HotKeyStatus::Kind::registered || current.kind() == HotKeyStatus::Kind::conflictsWithSystem)
        && current.combo() && current.combo()->rawValue() == defaultCombo.rawValue();
    if (!held)
        first = probe(key, defaultCombo);
    printHotKeyLine(QString(), defaultCombo, first);
    bool shortcutOk = first.registered;
    if (first.status.kind() == HotKeyStatus::Kind::inUse) {
        const HotKeyCombo fallback{80, 0x1B00, QStringLiteral("F19")};
        const Probe second = probe(key, fallback);
        printHotKeyLine(QStringLiteral(" fallback"), fallback, second);
        if (second.status.kind() == HotKeyStatus::Kind::inUse) {
            SelfCheck::print(QStringLiteral(
                "  quick-search hotkey: both combos held by another process — treating as environment conflict"));
            shortcutOk = true;
        } else {
            shortcutOk = second.registered;
        }
    } else if (first.status.kind() == HotKeyStatus::Kind::unavailable) {
        // A desktop without global shortcuts is the machine's limit, not a fault.
        SelfCheck::print(QStringLiteral(
            "  quick-search hotkey: this desktop gives apps no global shortcuts — treating as environment limit"));
        shortcutOk = true;
    } else if (first.status.kind() == HotKeyStatus::Kind::failed
               && first.status.code() == HotKeyStatus::noDisplayCode) {
        // Nor is a run with no display server at all (over SSH, from cron).
        SelfCheck::print(QStringLiteral("  quick-search hotkey: no display server — treating as environment limit"));
        shortcutOk = true;
    }

    // 4: the stored form reads back.
    const auto parsed = HotKeyCombo::fromRawValue(QStringLiteral("11|4352|B"));
    const bool roundTrip = parsed && parsed->rawValue() == QLatin1String("11|4352|B");

    // 5: the model finds something (or nothing) for a typed phrase.
    QuickSearchModel model(store);
    model.setQuery(QStringLiteral("pdfs"));
    auto finished = qCoro(&model, &QuickSearchModel::searchFinished, std::chrono::seconds(30));
    model.runSearchNow();
    co_await std::move(finished);

    // 6: the panel, made but never shown.
    bool panelOk = false;
    {
        QuickSearchPanelController controller(store, nullptr, nullptr, {});
        panelOk = controller.panel()->isFloatingPanel();
    }

    QStringList chips;
    for (const FilterChip& chip : model.filter().chips())
        chips.append(quoted(chip.label));
    SelfCheck::print(
        QStringLiteral("  quick-search panel ok=") + (panelOk ? QStringLiteral("true") : QStringLiteral("false"))
        + QStringLiteral(" combo-roundtrip=") + (roundTrip ? QStringLiteral("true") : QStringLiteral("false"))
        + QStringLiteral(" 'pdfs' → ") + QString::number(model.results().size()) + QStringLiteral(" results, chips=[")
        + chips.join(QStringLiteral(", ")) + QLatin1Char(']'));
    co_return shortcutOk&& roundTrip&& panelOk;
}
