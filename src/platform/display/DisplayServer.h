#pragma once

#include <QByteArray>

// Whether a window could be shown: a quick look at the display server the
// environment names, made before the GUI application object exists (Qt's
// platform plugin aborts the process when it cannot reach its server).
namespace DisplayServer {

// How long reaching the server may take; a server that does not accept the
// connection by then counts as missing.
inline constexpr int kTimeoutMs = 1500;

// True when the Wayland socket that WAYLAND_DISPLAY names, or the X server
// that DISPLAY names, accepts a connection within `timeoutMs`. Only the
// socket is tried: no protocol is spoken, so this is cheap and never waits
// on a server that accepts and then stalls.
bool isReachable(int timeoutMs = kTimeoutMs);

// The same for given values of the two variables (tests).
bool isReachable(const QByteArray& waylandDisplay, const QByteArray& display, int timeoutMs);

} // namespace DisplayServer
