#pragma once

#include "core/model/ThemeStyle.h"

#include <QObject>
#include <QPalette>

class DesktopColorScheme;
class UserDefaults;

// The application's light or dark appearance.
//
// "light" and "dark" put a light or dark palette on the whole application at
// once. "system" follows the desktop's colour-scheme preference, read from the
// desktop portal's appearance settings and followed as it changes; without a
// portal the platform's own palette stays.
class Theme : public QObject {
    Q_OBJECT
public:
    static Theme& shared();

    // Reads "appearance.theme" from the standard settings (or the given ones)
    // and applies it: "light" and "dark" as stored, anything else (also an
    // absent key or a value that is not text) as system.
    static void applyStored();
    static void applyStored(const UserDefaults& defaults);
    void apply(ThemeStyle style);

    ThemeStyle style() const { return m_style; }

    static QPalette lightPalette();
    static QPalette darkPalette();

signals:
    void applied(ThemeStyle style);

private:
    Theme();
    void applyPalette();

    ThemeStyle m_style = ThemeStyle::system;
    DesktopColorScheme* m_desktop = nullptr;
    bool m_platformPaletteSaved = false;
    QPalette m_platformPalette;
};
