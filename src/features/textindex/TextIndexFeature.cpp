#include "TextIndexFeature.h"

#include "core/hooks/FeatureContext.h"
#include "features/textindex/OCRTextIndex.h"

void TextIndexFeature::start(const FeatureContext& context)
{
    if (context.store)
        OCRTextIndex::shared().start(context.store);
}
