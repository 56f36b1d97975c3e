#pragma once

#include "core/model/ThemeStyle.h"

#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class UserDefaults;
class VisualStylePicker;

// The settings window's General pane: the appearance ("System", "Light",
// "Dark", bound to "appearance.theme", system for anything else stored), the
// visual style, then the features' rows (FeatureRegistry), each made over
// `defaults`. Each control shows the setting, changes it at once through the
// setting's owner (the application's Theme, the visual style's key that the
// windows' DesignTokensRoot follow) and follows changes made elsewhere.
class GeneralSettings : public QWidget {
    Q_OBJECT
public:
    explicit GeneralSettings(UserDefaults& defaults, QWidget* parent = nullptr);

    ThemeStyle theme() const { return m_theme; }

    // The appearance's segmented picker and one of its segments.
    QWidget* themePicker() const { return m_themePicker; }
    QAbstractButton* themeButton(ThemeStyle style) const;
    VisualStylePicker* visualStylePicker() const { return m_visualStyle; }

    // Chooses an appearance, as a click on its segment does.
    void chooseTheme(ThemeStyle style);

    static QString label(ThemeStyle style);

private:
    void showTheme(ThemeStyle style);

    UserDefaults& m_defaults;
    ThemeStyle m_theme = ThemeStyle::system;
    QWidget* m_themePicker = nullptr;
    QButtonGroup* m_themeSegments = nullptr;
    VisualStylePicker* m_visualStyle = nullptr;
};
