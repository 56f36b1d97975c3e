#pragma once

#include "core/model/ThemeStyle.h"

#include <QDBusVariant>
#include <QObject>
#include <QPalette>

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

    // Reads "appearance.theme" from the standard settings and applies it.
    static void applyStored();
    void apply(ThemeStyle style);

    ThemeStyle style() const { return m_style; }
    // The desktop's preference as last read: 0 none, 1 dark, 2 light.
    uint portalColorScheme() const { return m_portalScheme; }

    static QPalette lightPalette();
    static QPalette darkPalette();

signals:
    void applied(ThemeStyle style);

private slots:
    void portalSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value);

private:
    Theme();
    void readPortal();
    void applyPalette();

    ThemeStyle m_style = ThemeStyle::system;
    uint m_portalScheme = 0;
    bool m_havePortal = false;
    bool m_platformPaletteSaved = false;
    QPalette m_platformPalette;
};
