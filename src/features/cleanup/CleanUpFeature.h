#pragma once

#include "ui/feature/Feature.h"

// Clean-up suggestions and the automatic clean-up.
class CleanUpFeature : public Feature {
public:
    QString id() const override { return QStringLiteral("cleanup"); }
    void start(const FeatureContext& context) override;
};
