#pragma once

class AppState;
class LibraryStore;
class SearchController;

// What every page of the main window reads: the library, the window's state
// and its search.
struct PageContext {
    LibraryStore& store;
    AppState& appState;
    SearchController& search;
};
