#pragma once

#include "ui/feature/Feature.h"

#include <memory>

class QuickSearchBus;
class QuickSearchService;

// The quick search panel on its global shortcut, its menu command, its
// command (`selvane quick-search`) and bus method, the Shortcuts settings pane
// and the quick search self-check.
class QuickSearchFeature : public Feature {
public:
    QuickSearchFeature();
    ~QuickSearchFeature() override;

    QString id() const override { return QStringLiteral("quick-search"); }
    // The service over the standard settings, offered as
    // QuickSearchControlling.
    void makeServices() override;
    QObject* service() const override;
    QuickSearchService* quickSearch() const { return m_service.get(); }
    void start(const FeatureContext& context) override;
    // The panel's search stops.
    void stop() override;
    QList<MenuCommand> menuCommands() const override;
    QList<SettingsPane> settingsPanes() const override;
    QList<SelfCheck::FeatureCheck> selfChecks() const override;
    // `selvane quick-search` (QuickSearchBus).
    QList<CommandLineVerb> commandLineVerbs() const override;

private:
    std::unique_ptr<QuickSearchService> m_service;
    // Toggle() on the session bus, once started with a bus.
    std::unique_ptr<QuickSearchBus> m_bus;
    // The command asked for the panel before the application ran: it opens
    // at the first start.
    bool m_openAtStart = false;
};
