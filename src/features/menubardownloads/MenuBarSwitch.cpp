/*
 * A checkbox and its stored setting kept equal in both directions: toggling writes it, a change
 * signal reads it back.
 */
#include "MenuBarSwitch.h"

#include "core/model/MenuBarVisibility.h"

MenuBarSwitch::MenuBarSwitch(UserDefaults& defaults, QWidget* parent)
    : QCheckBox(QLatin1String(title), parent), m_visibility(new MenuBarVisibility(defaults, this))
{
    setObjectName(QStringLiteral("menuBarSwitch"));
    connect(this, &QCheckBox::toggled, m_visibility, &MenuBarVisibility::set);
    connect(m_visibility, &MenuBarVisibility::isInsertedChanged, this, &MenuBarSwitch::showSetting);
    showSetting();
}

void MenuBarSwitch::showSetting()
{
    // setChecked() emits toggled, which would write the value just read back to the setting.
    const QSignalBlocker block(this);
    setChecked(m_visibility->isInserted());
}
