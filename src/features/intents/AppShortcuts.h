#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The three intents offered as ready-made shortcuts, with their spoken
// phrases: each phrase is its text followed by the application's name.
class AppShortcuts {
public:
    AppShortcuts() = delete;

    struct Shortcut {
        QString intentTitle;
        QStringList phrases; // the text before the application's name
        QString shortTitle;
        QString symbol;
    };
    static QList<Shortcut> appShortcuts();
    static QString applicationName() { return QStringLiteral("Selvane"); }
    // A phrase as spoken: "Find files in Selvane".
    static QString spoken(const QString& phrase) { return phrase + applicationName(); }
    // The shortcuts as the command line lists them, one block per intent.
    static QStringList listing();
};
