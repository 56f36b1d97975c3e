/*
 * Ties the suggestion engine and the automatic clean-up to the application's feature list.
 * makeServices creates the pair, and the sidebar, settings and lifecycle methods do nothing or
 * return an empty list before that. start hands both services their context, while the page and
 * the pane are built later through factories that hold plain pointers to the services. The
 * self-check runs the same search as an automatic pass, but only prints and judges what it finds.
 */
#include "CleanUpFeature.h"

#include "core/model/Fmt.h"
#include "features/cleanup/AutoCleanup.h"
#include "features/cleanup/CleanUpFeatureView.h"
#include "features/cleanup/CleanUpSettingsView.h"
#include "features/cleanup/CleanupSafety.h"
#include "features/cleanup/SmartCleanup.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/workspace/Workspace.h"
#include "ui/feature/FeatureContext.h"

CleanUpFeature::CleanUpFeature() = default;
// Defined here because the header only forward-declares the two services, and unique_ptr needs
// their full types to delete them.
CleanUpFeature::~CleanUpFeature() = default;

void CleanUpFeature::makeServices()
{
    // A repeated call keeps the existing pair, so pointers already handed out stay valid.
    if (m_engine)
        return;
    m_engine = std::make_unique<SmartCleanup>();
    // The automatic clean-up keeps a plain pointer to the engine, so the engine has to be made
    // first and outlive it.
    m_auto = std::make_unique<AutoCleanup>(m_engine.get());
}

QObject* CleanUpFeature::service() const { return m_engine.get(); }

void CleanUpFeature::stop()
{
    if (!m_engine)
        return;
    // The automatic clean-up stops first, since its pass uses the engine.
    m_auto->stop();
    m_engine->stop();
}

void CleanUpFeature::start(const FeatureContext& context)
{
    if (!m_engine)
        return;
    // The automatic pass works on the main library: it tells it what moved.
    // (Its loop was started with the registry.)
    m_auto->setContext(context.store, context.defaults, context.bus);
    // The engine keeps the settings it has when the context names none, whereas the automatic
    // clean-up accepts null and falls back on the standard ones.
    if (context.defaults)
        m_engine->setDefaults(context.defaults);
}

QList<SidebarEntry> CleanUpFeature::sidebarEntries() const
{
    if (!m_engine)
        return {};
    // The factory captures the engine rather than this feature, so it may be called only while the
    // feature still owns its services.
    SmartCleanup* engine = m_engine.get();
    return {SidebarEntry{SidebarItem::tool(QStringLiteral("cleanup")),
                         QStringLiteral("Clean Up"),
                         QStringLiteral("sparkles"),
                         CleanUpFeatureView::cleanupTint(),
                         {},
                         [engine](const PageContext& context, QWidget* parent) -> QWidget* {
                             return new CleanUpFeatureView(context, *engine, Workspace::desktop(), parent);
                         },
                         /*listsFiles=*/false,
                         /*order=*/20}};
}

QList<SettingsPane> CleanUpFeature::settingsPanes() const
{
    if (!m_auto)
        return {};
    AutoCleanup* autoCleanup = m_auto.get();
    return {SettingsPane{settingsOrder, QStringLiteral("Clean Up"), QStringLiteral("sparkles"),
                         [autoCleanup](QWidget* parent) -> QWidget* {
                             // The settings are looked up when the pane is opened, not when it is
                             // listed, so the pane edits the same ones the automatic pass reads.
                             return new CleanUpSettingsView(autoCleanup->defaults(), parent);
                         }}};
}

QList<SelfCheck::FeatureCheck> CleanUpFeature::selfChecks() const
{
    // Run after the services were made.
    return {SelfCheck::FeatureCheck{selfCheckOrder, QStringLiteral("cleanup"), [this](LibraryStore& store) {
                                        return SelfCheck::checked(selfCheck(*m_engine, m_auto->defaults(), store));
                                    }}};
}

QString CleanUpFeature::cardLine(const CleanupSuggestion& card)
{
    qint64 bytes = 0;
    for (const FileItem& item : card.items)
        bytes += item.size;
    const qsizetype n = card.items.size();
    // Cutting comes before padding because leftJustified does not shorten: an identifier of 10
    // characters gains 12 spaces and one of 25 loses its last 3, which keeps the counts in one
    // column.
    return QStringLiteral("    ") + card.id.left(22).leftJustified(22, u' ') + u' ' + Fmt::number(n)
        + (n == 1 ? QStringLiteral(" item") : QStringLiteral(" items")) + QStringLiteral(", ") + Fmt::bytes(bytes)
        + QStringLiteral(" reclaimable");
}

QString CleanUpFeature::autoLine(bool disabled, qsizetype candidates)
{
    return QStringLiteral("  auto-cleanup (disabled=") + (disabled ? QStringLiteral("true") : QStringLiteral("false"))
        + QStringLiteral(") would move ") + QString::number(candidates) + QStringLiteral(" files if enabled");
}

QCoro::Task<bool> CleanUpFeature::selfCheck(SmartCleanup& engine, UserDefaults& settings, LibraryStore& store)
{
    auto building = engine.suggestions(&store);
    const QList<CleanupSuggestion> cards = co_await std::move(building);
    SelfCheck::print(QStringLiteral("  cleanup cards:"));
    for (const CleanupSuggestion& card : cards)
        SelfCheck::print(cardLine(card));

    const CleanupThresholds thresholds = CleanupThresholds::current(settings);
    // Everything a pass would move with both kinds on, whatever the switches say.
    auto finding = AutoCleanup::candidates(thresholds, true, true);
    const QList<CleanupTrash::Candidate> candidates = co_await std::move(finding);
    // Reported as disabled only when both switches are off or unset; one switched on is enough to
    // make it false.
    const bool disabled = !settings.boolValue(AutoCleanup::installersKey).value_or(false)
        && !settings.boolValue(AutoCleanup::screenshotsKey).value_or(false);
    SelfCheck::print(autoLine(disabled, candidates.size()));

    // The verdict comes after the printing, so a failing check still shows its cards and the
    // candidate count.
    if (cards.size() != 5)
        co_return false;
    // The search already applied this rule to each file; asking again checks the list as it was
    // returned. An empty list passes.
    for (const CleanupTrash::Candidate& c : candidates)
        if (!CleanupSafety::isSafeToTrash(c.item.path))
            co_return false;
    co_return true;
}
