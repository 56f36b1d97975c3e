#pragma once

#include <QPointer>
#include <QString>

#include <optional>

class AppState;
class LibraryStore;

// The bridge between requests from outside the application (find files, get
// the latest download, open the search) and the running library.
class IntentsFeature {
public:
    IntentsFeature() = delete;

    // Holds the library and application state weakly (replacing earlier ones);
    // then runs a search phrase that arrived before any registration, once.
    static void register_(LibraryStore* library, AppState* appState);

    // A search phrase asked for before the main window started; it runs at the
    // next registration.
    static void setPendingSearch(const std::optional<QString>& phrase);
    static std::optional<QString> pendingSearch();

    static LibraryStore* library();
    static AppState* appState();
};
