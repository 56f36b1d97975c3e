#pragma once

#include "features/quicksearch/HotKeyCombo.h"

#include <QKeyCombination>
#include <QList>
#include <QString>

#include <optional>

// The desktop's own global shortcuts, for telling the user which one a
// combination collides with. Read afresh on every question: KDE's
// kglobalshortcutsrc when there is one, else a small table of the shortcuts
// GNOME and most desktops set by default. No command is ever run to find them.
class SystemHotKeys {
public:
    SystemHotKeys() = delete;

    struct Entry {
        QKeyCombination keys;
        QString name;
    };

    // The enabled shortcuts of the desktop.
    static QList<Entry> enabledEntries();
    // The shortcuts a kglobalshortcutsrc text sets ("none" and empty ones skipped).
    static QList<Entry> parseKdeShortcuts(const QString& text);
    static const QList<Entry>& builtInEntries();

    // The name of the desktop's shortcut with the same keys, if any.
    static std::optional<QString> conflict(const HotKeyCombo& combo);
    static std::optional<QString> conflict(const HotKeyCombo& combo, const QList<Entry>& entries);
};
