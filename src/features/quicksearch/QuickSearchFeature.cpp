#include "QuickSearchFeature.h"

#include "core/hooks/FeatureContext.h"
#include "features/quicksearch/QuickSearchService.h"

void QuickSearchFeature::start(const FeatureContext& context)
{
    if (context.windowSearch)
        QuickSearchService::shared().start(context.windowSearch);
}

QList<MenuCommand> QuickSearchFeature::menuCommands() const
{
    return {{MenuCommand::Menu::go, QStringLiteral("Quick Search"), QKeySequence(Qt::CTRL | Qt::Key_K),
             [] { QuickSearchService::shared().toggle(); }}};
}
