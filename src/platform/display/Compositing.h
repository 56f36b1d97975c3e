#pragma once

#include <QStringView>

#include <optional>

struct xcb_connection_t;

// Whether the window system composites windows: draws a window's see-through
// pixels over what lies below it. Without a compositor (X11 under openbox,
// i3, or Xfce with compositing off) those pixels show black, so a window with
// rounded corners must draw itself square there.
namespace Compositing {

// The answer for the running GUI application, asked now (a compositor may
// start or stop at any time: ask again before each show). Wayland always
// composites; on X11 a compositing manager owns the screen's _NET_WM_CM_Sn
// selection; other platforms (offscreen) draw into an image and count as
// compositing.
bool isActive();

// The same from the platform plugin's name and, on X11, whether the
// selection has an owner (nothing: it could not be asked; counted as none).
bool isActive(QStringView platformName, std::optional<bool> compositorSelectionOwned);

// Whether a compositing manager owns the _NET_WM_CM_S<screen> selection on
// the X connection; nothing when the server could not be asked.
std::optional<bool> x11CompositorRunning(xcb_connection_t* connection, int screen);

// The screen number a DISPLAY value names (":0.1" is 1; ":0" and anything
// without one is 0).
int screenOf(QStringView display);

} // namespace Compositing
