/*
 * Describes the optional query to callers and hands it to the feature as it is, so an unset query
 * stays distinct from empty text.
 */
#include "OpenInAppIntent.h"

#include "features/intents/IntentsFeature.h"

QList<IntentParameter> OpenInAppIntent::parameters()
{
    return {{QStringLiteral("query"), QStringLiteral("optional text"), QStringLiteral("Search"),
             QStringLiteral("Leave empty to just open the search view."), QVariant(), std::nullopt, std::nullopt,
             QString()}};
}

void OpenInAppIntent::perform(IntentsFeature& intents) const { intents.openSearch(query); }
