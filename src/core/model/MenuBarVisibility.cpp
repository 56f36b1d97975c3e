/*
 * Keeps a cached copy of one Boolean setting in step with the defaults store. Changes arrive
 * either through the setter or through the store's change signal, and both paths signal only when
 * the value differs.
 */
#include "MenuBarVisibility.h"

#include "platform/defaults/UserDefaults.h"

MenuBarVisibility::MenuBarVisibility(QObject* parent) : MenuBarVisibility(UserDefaults::standard(), parent) {}

MenuBarVisibility::MenuBarVisibility(UserDefaults& defaults, QObject* parent) : QObject(parent), m_defaults(defaults)
{
    m_isInserted = m_defaults.boolValue(QLatin1String(settingsKey)).value_or(true);
    connect(&m_defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String(settingsKey))
            syncFromDefaults();
    });
}

void MenuBarVisibility::syncFromDefaults()
{
    const bool v = m_defaults.boolValue(QLatin1String(settingsKey)).value_or(true);
    if (v != m_isInserted) {
        m_isInserted = v;
        emit isInsertedChanged(v);
    }
}

void MenuBarVisibility::set(bool value)
{
    if (value == m_isInserted)
        return;
    // Updated before the write, so a change notice for this key finds the values equal and does
    // not signal again.
    m_isInserted = value;
    m_defaults.setBool(QLatin1String(settingsKey), value);
    emit isInsertedChanged(value);
}
