#include "QuickSearchFeature.h"

#include "core/hooks/FeatureContext.h"
#include "features/quicksearch/QuickSearchSelfCheck.h"
#include "features/quicksearch/QuickSearchService.h"
#include "features/quicksearch/QuickSearchShortcutSettings.h"
#include "platform/defaults/UserDefaults.h"

void QuickSearchFeature::stop() { QuickSearchService::shared().stop(); }

void QuickSearchFeature::start(const FeatureContext& context)
{
    if (context.store)
        QuickSearchService::shared().start(context);
}

QList<MenuCommand> QuickSearchFeature::menuCommands() const
{
    return {{MenuCommand::Menu::go, QStringLiteral("Quick Search"), QKeySequence(Qt::CTRL | Qt::Key_K),
             [] { QuickSearchService::shared().toggle(); }}};
}

QList<SettingsPane> QuickSearchFeature::settingsPanes() const
{
    return {{30, QStringLiteral("Shortcuts"), QStringLiteral("keyboard"), [](QWidget* parent) -> QWidget* {
                 return new QuickSearchShortcutSettings(UserDefaults::standard(), QuickSearchService::shared(), parent);
             }}};
}

QList<SelfCheck::FeatureCheck> QuickSearchFeature::selfChecks() const
{
    return {{3, QStringLiteral("quick-search"), [](LibraryStore& store) { return QuickSearchSelfCheck::run(store); }}};
}
