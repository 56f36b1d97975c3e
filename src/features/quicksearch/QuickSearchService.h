#pragma once

#include "core/hooks/QuickSearchControlling.h"
#include "features/quicksearch/HotKeyCombo.h"
#include "features/quicksearch/HotKeyStatus.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class AppState;
class LibraryStore;
class SearchController;
class UserDefaults;

// Owns quick search from anywhere: the global shortcut and its settings, the
// shortcut's status, and the floating quick search panel.
class QuickSearchService : public QObject, public QuickSearchControlling {
    Q_OBJECT
    Q_PROPERTY(HotKeyStatus status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool isSuspended READ isSuspended WRITE setSuspended NOTIFY isSuspendedChanged)

public:
    inline static const QString enabledKey = QStringLiteral("quickSearch.enabled");
    inline static const QString hotkeyComboKey = QStringLiteral("quickSearch.hotkeyCombo");
    inline static const QString hotkeyKey = QStringLiteral("quickSearch.hotkey");
    inline static const QString noticeShownKey = QStringLiteral("quickSearch.defaultUnavailableNoticeShown");

    // The one service, over the standard settings.
    static QuickSearchService& shared();

    // A service over the given settings, with the status `notRegistered`, not
    // suspended, no library, no search controller and no panel.
    explicit QuickSearchService(UserDefaults& defaults, QObject* parent = nullptr);

    const HotKeyStatus& status() const { return m_status; }
    bool isSuspended() const override { return m_isSuspended; }
    void setSuspended(bool v);

    // The shortcut the settings ask for: the default when "quickSearch.hotkeyCombo"
    // is absent or does not parse, none when it holds the empty text.
    std::optional<HotKeyCombo> storedCombo() const;
    // "quickSearch.enabled", true unless it holds false.
    bool isEnabled() const;

    // Holds the controller weakly (replacing an earlier one), applies the stored
    // shortcut and shows the one-time notice when the default one is taken.
    void start(SearchController* search) override;
    SearchController* search() const;
    // Makes the global shortcut match the settings and returns (and keeps) the
    // resulting status. Always rewrites "quickSearch.hotkey" with the display text
    // of the stored shortcut (empty when none). Global shortcut registration is
    // not attached yet, so a shortcut that should be registered gives
    // `notRegistered`.
    HotKeyStatus applyStoredHotKey();
    // Without a library: brings the main window forward and shows its search page.
    // With one: opens the panel when closed, closes it when open.
    void toggle() override;

signals:
    void statusChanged();
    void isSuspendedChanged();

private:
    void setStatus(const HotKeyStatus& s);
    void noticeIfDefaultUnavailable(const HotKeyStatus& status);
    // The held controller's application state, if any.
    AppState* appState() const;

    UserDefaults& m_defaults;
    HotKeyStatus m_status = HotKeyStatus::notRegistered();
    bool m_isSuspended = false;
    QPointer<LibraryStore> m_library;
    QPointer<SearchController> m_search;
};
