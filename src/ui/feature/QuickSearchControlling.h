#pragma once

#include <QObject>

class AppState;
class LibraryStore;

// The quick search panel and the global shortcut that opens it.
class QuickSearchControlling {
public:
    virtual ~QuickSearchControlling() = default;

    // Follows the library and the window's state (both held weakly,
    // replacing earlier ones), applies the stored shortcut and tells once
    // when the default shortcut is taken. Called each time the main window's
    // start task runs.
    virtual void start(LibraryStore* library, AppState* appState) = 0;
    // Opens the panel when it is closed and closes it when it is open; before
    // a library was given, brings the main window forward on its search page
    // instead.
    virtual void toggle() = 0;
    // Whether quick search is switched on in the settings.
    virtual bool isEnabled() const = 0;

protected:
    QuickSearchControlling() = default;
    QuickSearchControlling(const QuickSearchControlling&) = delete;
    QuickSearchControlling& operator=(const QuickSearchControlling&) = delete;
};

Q_DECLARE_INTERFACE(QuickSearchControlling, "com.mirovant.selvane.QuickSearchControlling")
