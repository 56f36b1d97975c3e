#pragma once

#include "ui/feature/Feature.h"

// The text index: follows the library it is started with.
class TextIndexFeature : public Feature {
public:
    QString id() const override { return QStringLiteral("text-index"); }
    void start(const FeatureContext& context) override;
};
