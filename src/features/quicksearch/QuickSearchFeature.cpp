/*
 * Connects quick search to the rest of the application: it owns the service and the bus object and
 * supplies the command, menu entry, settings pane and self-check. makeServices has to run first,
 * since start returns early without a service and the menu and settings lists stay empty. The
 * quick-search verb only sets m_openAtStart, which the next complete start turns into one toggle
 * of the panel.
 */
#include "QuickSearchFeature.h"

#include "features/quicksearch/QuickSearchCommand.h"
#include "features/quicksearch/QuickSearchSelfCheck.h"
#include "features/quicksearch/QuickSearchService.h"
#include "features/quicksearch/QuickSearchShortcutSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "ui/feature/FeatureContext.h"
#include "ui/feature/FeatureRegistry.h"
#include "ui/feature/QuickSearchControlling.h"

QuickSearchFeature::QuickSearchFeature() = default;
QuickSearchFeature::~QuickSearchFeature() = default;

void QuickSearchFeature::makeServices()
{
    // A second call keeps the existing service, so pointers already handed out stay valid.
    if (!m_service)
        m_service = std::make_unique<QuickSearchService>(UserDefaults::standard());
}

QObject* QuickSearchFeature::service() const { return m_service.get(); }

void QuickSearchFeature::stop()
{
    if (m_service)
        m_service->stop();
}

void QuickSearchFeature::start(const FeatureContext& context)
{
    // The service itself was started with the library and the window's
    // state by the start task, through the registry; here it gets the rest
    // of the window and the bus.
    if (!context.store || !m_service)
        return;
    m_service->setWindow(context.windowSearch, context.showMainWindow);
    if (context.bus)
        m_service->setSessionBus(context.bus);
    if (context.bus) {
        if (!m_bus) {
            // The callback holds a plain pointer, so the service must exist for as long as the bus
            // object can receive calls.
            QuickSearchService* service = m_service.get();
            m_bus = std::make_unique<QuickSearchBus>([service] { service->toggle(); });
        }
        m_bus->exportOn(*context.bus);
    }
    if (m_openAtStart) {
        // Cleared first, so a later start does not toggle the panel again.
        m_openAtStart = false;
        m_service->toggle();
    }
}

QList<CommandLineVerb> QuickSearchFeature::commandLineVerbs() const
{
    // The verb's callback runs later and has to set a member, although this method is const. That
    // is defined only while the feature object itself is not const, and the feature must outlive
    // the verb.
    auto* self = const_cast<QuickSearchFeature*>(this);
    return {QuickSearchBus::verb([self] { self->m_openAtStart = true; })};
}

QList<MenuCommand> QuickSearchFeature::menuCommands() const
{
    if (!m_service)
        return {};
    // The registry's quick search (made with the registry on the first use).
    return {{MenuCommand::Menu::go, QStringLiteral("Quick Search"), QKeySequence(Qt::CTRL | Qt::Key_K),
             [] { FeatureRegistry::shared().quickSearch->toggle(); }}};
}

QList<SettingsPane> QuickSearchFeature::settingsPanes() const
{
    if (!m_service)
        return {};
    // The pane is built only when the factory is called, so the service must still exist then.
    QuickSearchService* service = m_service.get();
    return {{30, QStringLiteral("Shortcuts"), QStringLiteral("keyboard"), [service](QWidget* parent) -> QWidget* {
                 return new QuickSearchShortcutSettings(UserDefaults::standard(), *service, parent);
             }}};
}

QList<SelfCheck::FeatureCheck> QuickSearchFeature::selfChecks() const
{
    // Run after the services were made.
    return {{3, QStringLiteral("quick-search"),
             [this](LibraryStore& store) { return SelfCheck::checked(QuickSearchSelfCheck::run(*m_service, store)); }}};
}
