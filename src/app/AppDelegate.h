#pragma once

#include <QStringList>

class MainApp;

// What happens when launching has finished.
namespace AppDelegate {
// Applies the stored appearance, makes the preview window use the shared
// preview controller and, with "--self-check" among the arguments, hides the
// windows and starts the self-check.
void applicationDidFinishLaunching(MainApp& app, const QStringList& arguments);
// Whether the arguments ask for the self-check: only a whole argument counts.
bool isSelfCheck(const QStringList& arguments);
} // namespace AppDelegate
