#pragma once

#include "ui/feature/Feature.h"

// The quick search panel on its global shortcut, and its menu command.
class QuickSearchFeature : public Feature {
public:
    QString id() const override { return QStringLiteral("quick-search"); }
    void start(const FeatureContext& context) override;
    QList<MenuCommand> menuCommands() const override;
};
