#include "QuickSearchService.h"

#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/search/SearchController.h"
#include "core/search/SearchSession.h"
#include "features/quicksearch/GlobalHotKey.h"
#include "features/quicksearch/QuickSearchModel.h"
#include "features/quicksearch/QuickSearchPanel.h"
#include "features/quicksearch/QuickSearchPanelController.h"
#include "platform/defaults/UserDefaults.h"

QuickSearchService::QuickSearchService(UserDefaults& defaults, QObject* parent) : QObject(parent), m_defaults(defaults)
{}

QuickSearchService::~QuickSearchService() = default;

void QuickSearchService::setSuspended(bool v)
{
    if (m_isSuspended == v)
        return;
    m_isSuspended = v;
    emit isSuspendedChanged();
}

void QuickSearchService::setStatus(const HotKeyStatus& s)
{
    if (m_status == s)
        return;
    m_status = s;
    emit statusChanged();
}

std::optional<HotKeyCombo> QuickSearchService::storedCombo() const
{
    const auto text = m_defaults.string(hotkeyComboKey);
    if (!text)
        return HotKeyCombo::defaultCombo();
    if (text->isEmpty())
        return std::nullopt;
    return HotKeyCombo::fromRawValue(*text).value_or(HotKeyCombo::defaultCombo());
}

bool QuickSearchService::isEnabled() const { return m_defaults.boolValue(enabledKey).value_or(true); }

SearchController* QuickSearchService::search() const { return m_search.data(); }

AppState* QuickSearchService::appState() const
{
    if (m_appState)
        return m_appState.data();
    return m_search ? &m_search->appState() : nullptr;
}

void QuickSearchService::start(LibraryStore* library, AppState* appState)
{
    if (m_stopped)
        return;
    m_library = library;
    m_appState = appState;
    m_started = true;
    // A panel made for another library is made again on next use.
    if (m_panelController && m_panelController->model().library() != library)
        m_panelController.reset();
    applyAndNotice();
}

void QuickSearchService::setWindow(SearchController* search, std::function<void()> showMainWindow)
{
    // A panel made for another window is made again on next use.
    if (m_panelController && search != m_search)
        m_panelController.reset();
    m_search = search;
    m_showMainWindow = std::move(showMainWindow);
}

void QuickSearchService::applyAndNotice()
{
    const HotKeyStatus status = applyStoredHotKey();
    noticeIfDefaultUnavailable(status);
}

void QuickSearchService::showMainWindow()
{
    if (m_showMainWindow)
        m_showMainWindow();
}

void QuickSearchService::setSessionBus(std::optional<BusConnection> bus, PortalShortcuts::Deadlines deadlines)
{
    const bool newBus = bus && bus != m_bus;
    m_bus = std::move(bus);
    m_portalDeadlines = deadlines;
    // Taken by the hot key's portal when it is first needed.
    if (m_hotKey)
        m_hotKey->setSessionBus(m_bus, m_portalDeadlines);
    if (newBus && m_started && !m_stopped && m_status.kind() == HotKeyStatus::Kind::unavailable)
        applyAndNotice();
}

GlobalHotKey& QuickSearchService::ensureHotKey()
{
    if (!m_hotKey) {
        QPointer<QuickSearchService> self(this);
        m_hotKey = std::make_unique<GlobalHotKey>(
            [self] {
                if (self)
                    self->toggle();
            },
            m_grabs);
        m_hotKey->setSessionBus(m_bus, m_portalDeadlines);
        // The desktop portal's late answer to the registration in force.
        connect(m_hotKey.get(), &GlobalHotKey::statusChanged, this, [this](const HotKeyStatus& s) {
            if (!m_isSuspended && isEnabled() && storedCombo())
                setStatus(s);
        });
    }
    return *m_hotKey;
}

void QuickSearchService::suspend()
{
    setSuspended(true);
    ensureHotKey().unregister();
}

HotKeyStatus QuickSearchService::applyStoredHotKey()
{
    const std::optional<HotKeyCombo> combo = storedCombo();
    m_defaults.setString(hotkeyKey, combo ? combo->displayString() : QString());
    if (m_isSuspended)
        return m_status;
    if (!isEnabled()) {
        if (m_hotKey)
            m_hotKey->unregister();
        setStatus(HotKeyStatus::disabled());
    } else if (!combo) {
        if (m_hotKey)
            m_hotKey->unregister();
        setStatus(HotKeyStatus::notRegistered());
    } else {
        setStatus(ensureHotKey().registerCombo(*combo));
    }
    return m_status;
}

void QuickSearchService::noticeIfDefaultUnavailable(const HotKeyStatus& status)
{
    AppState* state = appState();
    if (!state || !isEnabled())
        return;
    // Any stored text, the empty text included, means the user chose a shortcut.
    if (m_defaults.string(hotkeyComboKey))
        return;
    if (m_defaults.boolValue(noticeShownKey).value_or(false))
        return;
    // Only a default that is really not registered: one the desktop lists as its
    // own still works, and a desktop without global shortcuts is not "in use".
    switch (status.kind()) {
    case HotKeyStatus::Kind::inUse:
    case HotKeyStatus::Kind::invalid: break;
    case HotKeyStatus::Kind::failed:
        // Without an X server nothing is "in use".
        if (status.code() == HotKeyStatus::noDisplayCode)
            return;
        break;
    default: return;
    }
    m_defaults.setBool(noticeShownKey, true);
    state->showToast(
        HotKeyCombo::defaultCombo().displayString()
            + QStringLiteral(" is already in use. Choose a Quick Search shortcut in Settings ▸ Shortcuts."),
        QStringLiteral("keyboard"), 8);
}

void QuickSearchService::stop()
{
    m_stopped = true;
    if (m_panelController) {
        m_panelController->close();
        m_panelController->model().stop();
    }
}

void QuickSearchService::toggle()
{
    if (m_stopped)
        return;
    if (m_library.isNull()) {
        showMainWindow();
        if (AppState* state = appState())
            state->setSelection(SidebarItem::search());
        return;
    }
    if (!m_panelController) {
        auto* session = new SearchSession(*m_library);
        QPointer<QuickSearchService> self(this);
        m_panelController = std::make_unique<QuickSearchPanelController>(*m_library, m_search, session, [self] {
            if (self)
                self->showMainWindow();
        });
    }
    if (m_panelController->panel()->isVisible())
        m_panelController->close();
    else
        m_panelController->show();
}
