/*
 * Finishes a launch in a fixed order: the appearance and the preview source on each run, then, for
 * a self-check only, hiding the windows, registering the features' checks, wrapping the terminate
 * hook and starting the run.
 */
#include "AppDelegate.h"

#include "app/MainApp.h"
#include "app/MainWindowCheck.h"
#include "core/hooks/CoreHooks.h"
#include "core/services/QuickLookController.h"
#include "core/services/SelfCheck.h"
#include "platform/quicklook/PreviewPanel.h"
#include "ui/feature/FeatureRegistry.h"
#include "ui/theme/Theme.h"

#include <QApplication>
#include <QWidget>

namespace AppDelegate {

bool isSelfCheck(const QStringList& arguments) { return arguments.contains(QStringLiteral("--self-check")); }

void applicationDidFinishLaunching(MainApp& app, const QStringList& arguments)
{
    Q_UNUSED(app);
    Theme::applyStored();
    if (PreviewPanel* panel = PreviewPanel::shared())
        panel->setDataSource(&QuickLookController::shared());
    if (!isSelfCheck(arguments))
        return;
    for (QWidget* w : QApplication::topLevelWidgets())
        w->hide();
    FeatureRegistry::registerSelfChecks();
    MainWindowCheck::install();
    // The run ends the process itself: the features stop first, as at a quit.
    CoreHooks hooks = *CoreHooks::current();
    // The old hook is captured by copy before it is replaced, so the new one hands it the exit
    // status instead of calling itself.
    hooks.terminate = [end = hooks.terminate](int status) {
        FeatureRegistry::stopAll();
        end(status);
    };
    CoreHooks::install(std::move(hooks));
    SelfCheck::run();
}

} // namespace AppDelegate
