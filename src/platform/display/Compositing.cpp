/*
 * Decides whether see-through pixels will be blended, from the platform plugin's name and, on X11,
 * from who owns a selection. The argument-free isActive gathers both facts, using screenOf to pick
 * the screen and x11CompositorRunning to ask the server, then leaves the decision to the
 * two-argument form.
 */
#include "Compositing.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>

namespace Compositing {

bool isActive(QStringView platformName, std::optional<bool> compositorSelectionOwned)
{
    if (platformName == u"xcb")
        return compositorSelectionOwned.value_or(false);
    // Wayland compositors always composite; offscreen and the like draw into images.
    return true;
}

int screenOf(QStringView display)
{
    const qsizetype colon = display.lastIndexOf(u':');
    if (colon < 0)
        return 0;
    const qsizetype dot = display.indexOf(u'.', colon);
    if (dot < 0)
        return 0;
    bool ok = false;
    const int screen = display.mid(dot + 1).toInt(&ok);
    return ok && screen >= 0 ? screen : 0;
}

std::optional<bool> x11CompositorRunning(xcb_connection_t* connection, int screen)
{
    if (!connection || xcb_connection_has_error(connection))
        return std::nullopt;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    // The 0 lets the server create the atom if it does not exist yet; a new atom has no owner, so
    // the answer is then false rather than nothing. Replies are allocated by xcb and must be
    // released with free.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()), nullptr);
    if (!atom)
        return std::nullopt;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    if (!owner)
        return std::nullopt;
    const bool owned = owner->owner != XCB_NONE;
    std::free(owner);
    return owned;
}

bool isActive()
{
    const QString platform = QGuiApplication::platformName();
    std::optional<bool> owned;
    if (platform == QLatin1String("xcb")) {
        // The application's own connection: the server it shows its windows on.
        if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
            owned = x11CompositorRunning(x11->connection(), screenOf(QString::fromLocal8Bit(qgetenv("DISPLAY"))));
    }
    return isActive(platform, owned);
}

} // namespace Compositing
