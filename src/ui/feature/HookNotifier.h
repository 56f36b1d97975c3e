#pragma once

#include <QObject>

// The change signal of a feature protocol. The protocols are plain interfaces
// (their services are QObjects of their own), so each holds one notifier that
// callers connect to: `connect(&service->notifier(), &HookNotifier::changed, ...)`.
class HookNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // What the protocol answers may have changed; ask again.
    void changed();
};
