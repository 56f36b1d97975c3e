#pragma once

class SearchController;

// The floating quick search panel and its global shortcut.
class QuickSearchControlling {
public:
    virtual ~QuickSearchControlling() = default;

    // Holds the search controller (and through it the library and application
    // state) weakly, applies the stored global shortcut and shows the one-time
    // notice when the default shortcut is taken.
    virtual void start(SearchController* search) = 0;
    // Opens the panel when it is closed and closes it when it is open; without a
    // library it brings the main window forward instead.
    virtual void toggle() = 0;
    // Whether applying the shortcut is held back while a new one is recorded.
    virtual bool isSuspended() const = 0;

protected:
    QuickSearchControlling() = default;
    QuickSearchControlling(const QuickSearchControlling&) = delete;
    QuickSearchControlling& operator=(const QuickSearchControlling&) = delete;
};
