#pragma once

#include "ui/feature/Feature.h"

// The quick search panel on its global shortcut, its menu command, the
// Shortcuts settings pane and the quick search self-check.
class QuickSearchFeature : public Feature {
public:
    QString id() const override { return QStringLiteral("quick-search"); }
    void start(const FeatureContext& context) override;
    // The panel's search stops.
    void stop() override;
    QList<MenuCommand> menuCommands() const override;
    QList<SettingsPane> settingsPanes() const override;
    QList<SelfCheck::FeatureCheck> selfChecks() const override;
};
