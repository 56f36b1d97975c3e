#pragma once

#include <QObject>

class UserDefaults;

// Whether the tray icon with the latest downloads is shown: the owner of the
// "menuBar.enabled" setting (on when absent or not a Boolean). It follows the
// key, also when another part of the application or another process changes
// it; settings pages change it through `set`.
class MenuBarVisibility : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isInserted READ isInserted WRITE set NOTIFY isInsertedChanged)
public:
    explicit MenuBarVisibility(QObject* parent = nullptr);
    MenuBarVisibility(UserDefaults& defaults, QObject* parent = nullptr);

    bool isInserted() const { return m_isInserted; }
    // Stores and writes a new value; an equal value changes nothing.
    void set(bool value);

    static inline const char* const settingsKey = "menuBar.enabled";

signals:
    void isInsertedChanged(bool isInserted);

private:
    void syncFromDefaults();
    UserDefaults& m_defaults;
    bool m_isInserted = true;
};
