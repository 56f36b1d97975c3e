#pragma once

#include "platform/sessionbus/BusConnection.h"

#include <QString>

// Notifications through the desktop's notification server
// (org.freedesktop.Notifications on the session bus).
class DesktopNotifications {
public:
    // How long the server gets to answer a notification before the call is
    // given up.
    static constexpr int kTimeoutMs = 5000;

    DesktopNotifications() = delete;

    // Posts a notification from `appName` (no icon, no actions, the server's
    // own display time) without waiting for it: the call is sent and its
    // answer ignored, as is its failure (no server, or no answer within
    // `timeoutMs`). Nothing when the connection is not up.
    static void notify(const BusConnection& bus, const QString& appName, const QString& summary, const QString& body,
                       int timeoutMs = kTimeoutMs);
};
