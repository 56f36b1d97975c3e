#include "CleanUpFeature.h"

#include "core/hooks/FeatureContext.h"
#include "features/cleanup/AutoCleanup.h"
#include "features/cleanup/SmartCleanup.h"

void CleanUpFeature::start(const FeatureContext& context)
{
    // The automatic pass works on the main library: it tells it what moved.
    AutoCleanup::shared().setContext(context.store, context.defaults, context.bus);
    if (context.defaults)
        SmartCleanup::shared().setDefaults(context.defaults);
    AutoCleanup::shared().start();
}
