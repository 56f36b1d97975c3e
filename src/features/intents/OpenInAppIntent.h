#pragma once

#include "features/intents/IntentParameter.h"

#include <QList>
#include <QString>

#include <optional>

class IntentsFeature;

// "Search in App": brings the main window forward on its search page, with a
// search when a query is given. It returns nothing.
class OpenInAppIntent {
public:
    std::optional<QString> query;

    static QString title() { return QStringLiteral("Search in App"); }
    QString summary() const { return QStringLiteral("Search for ") + query.value_or(QString()); }
    static QList<IntentParameter> parameters();
    static constexpr bool opensAppWhenRun = true;

    void perform(IntentsFeature& intents) const;
};
