#include "CleanUpFeature.h"

#include "core/hooks/FeatureContext.h"
#include "features/cleanup/AutoCleanup.h"

void CleanUpFeature::start(const FeatureContext& context)
{
    Q_UNUSED(context);
    AutoCleanup::shared().start();
}
