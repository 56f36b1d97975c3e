/*
 * Searches the application's top-level widgets for the main window and brings the first match to
 * the front.
 */
#include "MainWindow.h"

#include <QApplication>
#include <QWidget>

void MainWindow::show()
{
    // Without a QApplication there are no widgets to search.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows) {
        if (!w->isWindow() || w->windowType() != Qt::Window)
            continue;
        if (!w->objectName().startsWith(QLatin1String("main")) && w->windowTitle() != QLatin1String("Selvane"))
            continue;
        // Clears only the minimised bit, so a maximised window comes back maximised.
        if (w->isMinimized())
            w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
        w->show();
        w->raise();
        w->activateWindow();
        return;
    }
}
