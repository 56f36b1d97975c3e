#pragma once

#include <QObject>

#include <functional>

// One running Selvane per user: the first instance owns the session-bus name
// "com.mirovant.selvane"; a later launch asks it to bring its main window
// forward and leaves. Without a session bus every launch runs on its own.
class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.mirovant.selvane.Application")
public:
    static inline const char* const serviceName = "com.mirovant.selvane";
    static inline const char* const objectPath = "/com/mirovant/selvane";

    // Tries to become the running instance. Returns false when another one
    // already runs and was asked to come forward (this process should exit).
    bool claim(std::function<void()> activate);

public slots:
    Q_SCRIPTABLE void Activate();

private:
    std::function<void()> m_activate;
};
