#pragma once

#include <QObject>

class BusNameOwner;
class QDBusMessage;

// The desktop's light or dark preference, read from the desktop portal's
// appearance settings ("org.freedesktop.appearance" "color-scheme") and
// followed as it changes. Asked without waiting: starting the portal service
// can take a while, and launch must not stall on it. Without a session bus or
// a portal nothing is ever known.
class DesktopColorScheme : public QObject {
    Q_OBJECT
public:
    enum Scheme : uint { noPreference = 0, dark = 1, light = 2 };

    explicit DesktopColorScheme(QObject* parent = nullptr);

    // Whether the portal has answered or reported a change.
    bool isKnown() const { return m_known; }
    // The preference as last read (noPreference until known).
    uint scheme() const { return m_scheme; }

signals:
    void changed(uint scheme);

private slots:
    void settingChanged(const QDBusMessage& message);

private:
    void read();
    void take(const QVariant& value);

    BusNameOwner* m_portal = nullptr;
    uint m_scheme = noPreference;
    bool m_known = false;
};
