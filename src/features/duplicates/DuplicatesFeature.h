#pragma once

#include "ui/feature/Feature.h"

// Duplicates and look-alike photos.
class DuplicatesFeature : public Feature {
public:
    QString id() const override { return QStringLiteral("duplicates"); }
};
