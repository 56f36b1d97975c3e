#pragma once

// Brings the main window forward from code that may run while the application
// is in the background.
class MainWindow {
public:
    MainWindow() = delete;

    // The main window is the first top-level window (not a panel, popup, tool or
    // dialog window) whose object name begins with "main" or whose title is
    // exactly "Selvane"; it is restored when minimised, shown, raised and
    // activated. With no such window nothing happens.
    static void show();
};
