#pragma once

#include <QCheckBox>

class MenuBarVisibility;
class UserDefaults;

// The General settings' "Show downloads in the system tray": shows whether the
// tray icon is wanted ("menuBar.enabled" in `defaults`, on unless it holds
// false), changes it at once through a MenuBarVisibility and follows changes
// made elsewhere.
class MenuBarSwitch : public QCheckBox {
    Q_OBJECT
public:
    explicit MenuBarSwitch(UserDefaults& defaults, QWidget* parent = nullptr);

    static inline const char* const title = "Show downloads in the system tray";

private:
    void showSetting();

    MenuBarVisibility* m_visibility;
};
