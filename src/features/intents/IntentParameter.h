#pragma once

#include <QString>
#include <QVariant>

#include <optional>

// How an intent describes one of its parameters to whoever lists or asks for
// it (the command line's shortcut list, a launcher).
struct IntentParameter {
    QString name;
    QString type; // "text", "integer", "Boolean", "optional text"
    QString title;
    QString description;
    QVariant defaultValue; // invalid: none
    std::optional<int> minimum;
    std::optional<int> maximum;
    // Asked when a required value is missing.
    QString prompt;
};
