#pragma once

#include <QObject>

// A plain change signal a feature's service lends the widgets that show what
// it answers (a cell action's `changes`, a section of the inspector):
// `connect(&service.notifier(), &HookNotifier::changed, ...)`.
class HookNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // What the service answers may have changed; ask again.
    void changed();
};
