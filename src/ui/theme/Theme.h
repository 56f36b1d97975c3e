#pragma once

#include "core/model/ThemeStyle.h"

#include <QObject>
#include <QPalette>
#include <QPointer>

class DesktopColorScheme;
class UserDefaults;

// The application's light or dark appearance, and the owner of its setting,
// "appearance.theme".
//
// "light" and "dark" put a light or dark palette on the whole application at
// once. "system" follows the desktop's colour-scheme preference, read from the
// desktop portal's appearance settings and followed as it changes; without a
// portal the platform's own palette stays.
//
// The setting is followed: a change of it, made in this process or by another
// one that rewrites the settings file, is applied at once, whether or not a
// settings window is open. Settings pages change it through `choose`.
class Theme : public QObject {
    Q_OBJECT
public:
    static Theme& shared();

    // Follows "appearance.theme" in the standard settings (or the given ones,
    // in place of any followed before, until they are destroyed): applies
    // what is stored now and, from then on, every change of it. "light" and
    // "dark" apply as stored, anything else (also an absent key or a value
    // that is not text) as system.
    static void applyStored();
    static void applyStored(UserDefaults& defaults);
    // Stores a new appearance in the followed settings, which applies it
    // (only applies it when no settings are followed).
    void choose(ThemeStyle style);
    // Applies an appearance without storing it: the setting's next change
    // applies that one instead.
    void apply(ThemeStyle style);

    ThemeStyle style() const { return m_style; }

    static QPalette lightPalette();
    static QPalette darkPalette();

signals:
    void applied(ThemeStyle style);

private:
    Theme();
    void follow(UserDefaults& defaults);
    void applyFollowed();
    void applyPalette();

    QPointer<UserDefaults> m_defaults;
    QMetaObject::Connection m_following;
    ThemeStyle m_style = ThemeStyle::system;
    DesktopColorScheme* m_desktop = nullptr;
    bool m_platformPaletteSaved = false;
    QPalette m_platformPalette;
};
