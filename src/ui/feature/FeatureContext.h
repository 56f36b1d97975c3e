#pragma once

#include "platform/sessionbus/BusConnection.h"

#include <QObject>

#include <functional>
#include <optional>

class AppState;
class LibraryStore;
class SearchController;
class SearchSession;
class UserDefaults;

// What a feature receives when the application starts it: the library it
// serves, a way to make search sessions of its own, the library's events
// (through the store), bringing the main window forward, the application's
// session-bus connection and the settings. A private context (tests, the
// self-check's own store) fills in what it has; the rest stays empty.
struct FeatureContext {
    LibraryStore* store = nullptr;
    UserDefaults* defaults = nullptr;
    // The main window's state and search; null where there is no window.
    AppState* windowState = nullptr;
    SearchController* windowSearch = nullptr;
    // Brings the main window forward (does nothing where there is none).
    std::function<void()> showMainWindow;
    // The application's connection to the session bus; none where the bus is
    // missing or was given up because it did not answer.
    std::optional<BusConnection> bus;

    // A new search session of the context's store, owned by `owner`.
    SearchSession* makeSearchSession(QObject* owner) const;
};
