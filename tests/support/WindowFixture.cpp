/*
 * Builds a test's store, state and search over one settings object, and takes them down from the
 * last made to the first.
 */
#include "WindowFixture.h"

namespace TestSupport {

WindowFixture::~WindowFixture() { dropWindow(); }

bool WindowFixture::makeHome()
{
    m_home = std::make_unique<PrivateHome>();
    return m_home->isValid();
}

void WindowFixture::makeWindow(const Options& options)
{
    dropWindow();
    m_defaults = std::make_unique<PrivateDefaults>();
    m_store = StoreTestSupport::makeStore(*m_defaults, options.probe);
    // The search is built on the state, so asking for it makes the state too.
    if (options.state || options.search)
        m_state = std::make_unique<AppState>(*m_defaults);
    if (options.search)
        m_search = std::make_unique<SearchController>(*m_store, *m_state, options.searchPause);
}

void WindowFixture::dropWindow()
{
    m_search.reset();
    m_state.reset();
    m_store.reset();
    m_defaults.reset();
}

} // namespace TestSupport
