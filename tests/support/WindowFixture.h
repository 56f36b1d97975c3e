#pragma once

#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/search/SearchController.h"
#include "support/StoreTestSupport.h"
#include "support/TestSupport.h"
#include "ui/feature/PageContext.h"

#include <chrono>
#include <memory>

namespace TestSupport {

// The parts the main window and its pages are made from, each the test's own:
// a home (PrivateHome), a settings file (PrivateDefaults), a LibraryStore
// whose health probe answers at once instead of asking the desktop's indexer,
// the window's AppState and, when asked, its SearchController.
//
// A test class inherits it and finds the parts as m_home, m_defaults, m_store,
// m_state and m_search; a test function holds one and uses the accessors. The
// home comes first, so that a test can lay out its files before the store
// reads its scopes; the window's parts go in the reverse order of their making.
class WindowFixture {
public:
    struct Options {
        // What the store's health probe answers; a test that holds or counts
        // the probe gives its own.
        StoreTestSupport::HealthProbe probe = StoreTestSupport::answering(SpotlightHealth::disabled);
        // The window's AppState.
        bool state = true;
        // The window's SearchController (with the state), and its pause
        // between typing and searching.
        bool search = false;
        std::chrono::milliseconds searchPause = SearchController::defaultDebounceInterval;
    };

    WindowFixture() = default;
    ~WindowFixture();
    WindowFixture(const WindowFixture&) = delete;
    WindowFixture& operator=(const WindowFixture&) = delete;

    // A private home; false when it could not be made.
    bool makeHome();
    // The settings, store, state and search, over the current home.
    void makeWindow(const Options& options);
    void makeWindow() { makeWindow(Options()); }
    // Drops what makeWindow made; the home stays.
    void dropWindow();

    PrivateHome& home() const { return *m_home; }
    PrivateDefaults& defaults() const { return *m_defaults; }
    LibraryStore& store() const { return *m_store; }
    AppState& state() const { return *m_state; }
    SearchController& search() const { return *m_search; }
    PageContext pageContext() const { return PageContext{*m_store, *m_state, *m_search}; }

protected:
    std::unique_ptr<PrivateHome> m_home;
    std::unique_ptr<PrivateDefaults> m_defaults;
    std::unique_ptr<LibraryStore> m_store;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<SearchController> m_search;
};

} // namespace TestSupport
