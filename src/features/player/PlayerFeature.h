#pragma once

#include "ui/feature/Feature.h"

// The media player.
class PlayerFeature : public Feature {
public:
    QString id() const override { return QStringLiteral("player"); }
};
