#pragma once

#include "platform/sessionbus/BusNameClaim.h"

#include <QObject>
#include <QString>

#include <functional>

// One running Selvane per user: the first instance owns the session-bus name
// "com.mirovant.selvane"; a later launch asks it to bring its main window
// forward and leaves. Without a session bus, or with one that does not answer
// in time, every launch runs on its own.
class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.mirovant.selvane.Application") // interfaceName
public:
    static inline const char* const serviceName = "com.mirovant.selvane";
    static inline const char* const objectPath = "/com/mirovant/selvane";
    static inline const char* const interfaceName = "com.mirovant.selvane.Application";
    // The time each bus step gets: reaching the bus, claiming the name, asking
    // the running instance to come forward.
    static int busTimeoutMs() { return BusNameClaim::stepTimeoutMs(); }

    SingleInstance();
    ~SingleInstance() override;

    // Tries to become the running instance on the session bus. Returns false
    // when another one already runs and was asked to come forward (this process
    // should exit). When the session bus accepts the connection but does not
    // answer in time, the process gives it up (SessionBus::giveUp), so later
    // bus users find no bus instead of waiting for it.
    bool claim(std::function<void()> activate);
    // The same, for a start in the background, which the session bus may
    // have made for a call to the name: the running instance is left alone
    // (false when there is one), and `beforeName` is called with the
    // connection before the name is taken, so that what it exports answers
    // that first call. Not called without a bus (or with one that does not
    // answer): the process then runs on its own.
    bool claimInBackground(std::function<void()> activate, const std::function<void(const BusConnection&)>& beforeName);
    // The same on the bus at `busAddress` (a D-Bus address; empty: no bus),
    // each step limited to `timeoutMs`. The instance keeps a bus connection of
    // its own while it owns the name.
    bool claim(std::function<void()> activate, const QString& busAddress, int timeoutMs = busTimeoutMs());

    // The bus connection that holds the name, while the name is ours.
    std::optional<BusConnection> connection() const { return m_name.connection(); }

public slots:
    Q_SCRIPTABLE void Activate();

private:
    bool claimOn(const QString& busAddress, int timeoutMs,
                 const std::function<void(const BusConnection&)>& beforeName = {}, bool handOver = true);

    std::function<void()> m_activate;
    BusNameClaim m_name;
};
