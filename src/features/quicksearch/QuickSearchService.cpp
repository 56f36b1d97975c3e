#include "QuickSearchService.h"

#include "core/model/AppState.h"
#include "core/search/SearchController.h"
#include "features/quicksearch/MainWindow.h"
#include "platform/defaults/UserDefaults.h"

QuickSearchService& QuickSearchService::shared()
{
    // Made once and never released: it lives as long as the process.
    static QuickSearchService* instance = new QuickSearchService(UserDefaults::standard());
    return *instance;
}

QuickSearchService::QuickSearchService(UserDefaults& defaults, QObject* parent) : QObject(parent), m_defaults(defaults) {}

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

bool QuickSearchService::isEnabled() const
{
    return m_defaults.boolValue(enabledKey).value_or(true);
}

SearchController* QuickSearchService::search() const { return m_search.data(); }

AppState* QuickSearchService::appState() const { return m_search ? &m_search->appState() : nullptr; }

void QuickSearchService::start(SearchController* search)
{
    // The library store is not held yet (the panel is not attached); without it,
    // toggle() brings the main window forward.
    m_search = search;
    const HotKeyStatus status = applyStoredHotKey();
    noticeIfDefaultUnavailable(status);
}

HotKeyStatus QuickSearchService::applyStoredHotKey()
{
    const std::optional<HotKeyCombo> combo = storedCombo();
    m_defaults.setString(hotkeyKey, combo ? combo->displayString() : QString());
    if (m_isSuspended)
        return m_status;
    if (!isEnabled())
        setStatus(HotKeyStatus::disabled());
    else
        setStatus(HotKeyStatus::notRegistered());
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
    switch (status.kind()) {
    case HotKeyStatus::Kind::conflictsWithSystem:
    case HotKeyStatus::Kind::inUse:
    case HotKeyStatus::Kind::invalid:
    case HotKeyStatus::Kind::failed: break;
    default: return;
    }
    m_defaults.setBool(noticeShownKey, true);
    state->showToast(HotKeyCombo::defaultCombo().displayString()
                         + QStringLiteral(" is already in use. Choose a Quick Search shortcut in Settings ▸ Shortcuts."),
                     QStringLiteral("keyboard"), 8);
}

void QuickSearchService::toggle()
{
    if (m_library.isNull()) {
        MainWindow::show();
        if (AppState* state = appState())
            state->setSelection(SidebarItem::search());
        return;
    }
    // With a library the floating panel opens or closes; the panel controller is
    // made on the first such toggle.
}
