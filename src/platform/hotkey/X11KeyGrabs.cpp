#include "X11KeyGrabs.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <utility>

namespace {

constexpr int badAccess = 10;

// The lock variants every grab is made in, so that Caps Lock or Num Lock being
// on does not stop the shortcut.
constexpr std::array<quint16, 4> lockVariants = {0, X11KeyGrabs::lockMask, X11KeyGrabs::mod2Mask,
                                                 X11KeyGrabs::lockMask | X11KeyGrabs::mod2Mask};

} // namespace

X11KeyGrabs& X11KeyGrabs::shared()
{
    // Made once and never released: grabs end with the process's connection.
    static X11KeyGrabs* instance = new X11KeyGrabs();
    return *instance;
}

X11KeyGrabs::X11KeyGrabs(const QByteArray& displayName, QObject* parent) : QObject(parent), m_displayName(displayName)
{}

X11KeyGrabs::~X11KeyGrabs()
{
    delete m_notifier;
    if (m_connection) {
        // Closing the connection ends every grab too, but the server may take
        // it up after other clients' requests: let go first and wait for it.
        for (const Grab& g : std::as_const(m_grabs))
            ungrabVariants(g, int(lockVariants.size()));
        xcb_disconnect(m_connection);
    }
}

bool X11KeyGrabs::connect()
{
    if (m_connection)
        return true;
    if (m_tried)
        return false;
    m_tried = true;
    const QByteArray name = m_displayName.isEmpty() ? qgetenv("DISPLAY") : m_displayName;
    if (name.isEmpty())
        return false;
    xcb_connection_t* c = xcb_connect(name.constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    m_connection = c;
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    QObject::connect(m_notifier, &QSocketNotifier::activated, this, &X11KeyGrabs::readEvents);
    return true;
}

std::uint32_t X11KeyGrabs::rootWindow() const
{
    return xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
}

X11KeyGrabs::Result X11KeyGrabs::grab(quint32 id, quint8 keycode, quint16 modifiers)
{
    ungrab(id);
    modifiers &= combinationMask;
    if (!connect())
        return {Outcome::noDisplay, 0};
    for (auto it = m_grabs.cbegin(); it != m_grabs.cend(); ++it) {
        if (it->keycode == keycode && it->modifiers == modifiers)
            return {Outcome::inUse, badAccess};
    }
    const Grab g{keycode, modifiers};
    std::array<xcb_void_cookie_t, lockVariants.size()> cookies{};
    for (size_t i = 0; i < lockVariants.size(); ++i) {
        cookies[i] = xcb_grab_key_checked(m_connection, 1, rootWindow(), modifiers | lockVariants[i], keycode,
                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    }
    Result result{Outcome::grabbed, 0};
    for (auto cookie : cookies) {
        if (xcb_generic_error_t* error = xcb_request_check(m_connection, cookie)) {
            if (result.outcome == Outcome::grabbed) {
                result = error->error_code == badAccess ? Result{Outcome::inUse, badAccess}
                                                        : Result{Outcome::failed, error->error_code};
            }
            std::free(error);
        }
    }
    readEventsLater();
    if (xcb_connection_has_error(m_connection))
        return {Outcome::failed, xcb_connection_has_error(m_connection)};
    if (result.outcome != Outcome::grabbed) {
        // Variants that did succeed are released again (ungrabbing one we do
        // not hold is harmless).
        ungrabVariants(g, int(lockVariants.size()));
        return result;
    }
    m_grabs.insert(id, g);
    return result;
}

void X11KeyGrabs::ungrabVariants(const Grab& g, int count)
{
    for (int i = 0; i < count; ++i)
        xcb_ungrab_key(m_connection, g.keycode, rootWindow(), g.modifiers | lockVariants[size_t(i)]);
    // The server takes requests of different clients in no promised order; a
    // round trip makes sure the key is free for others once this returns.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    readEventsLater();
}

void X11KeyGrabs::readEventsLater()
{
    // Waiting for a reply reads every event that came before it off the socket
    // into the connection's queue, where the socket notifier no longer sees
    // them: they are handled once the caller is done.
    QMetaObject::invokeMethod(this, &X11KeyGrabs::readEvents, Qt::QueuedConnection);
}

void X11KeyGrabs::ungrab(quint32 id)
{
    const auto it = m_grabs.find(id);
    if (it == m_grabs.end())
        return;
    const Grab g = *it;
    m_grabs.erase(it);
    m_down.remove(id);
    if (m_connection)
        ungrabVariants(g, int(lockVariants.size()));
}

void X11KeyGrabs::readEvents()
{
    if (!m_connection)
        return;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        handleEvent(event);
        std::free(event);
    }
}

void X11KeyGrabs::handleEvent(const void* generic)
{
    const auto* event = static_cast<const xcb_generic_event_t*>(generic);
    const quint8 type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return;
    const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
    const quint16 mods = key->state & combinationMask;
    for (auto it = m_grabs.cbegin(); it != m_grabs.cend(); ++it) {
        if (it->keycode != key->detail)
            continue;
        const quint32 id = it.key();
        if (type == XCB_KEY_RELEASE) {
            // Modifiers may already be up: the release of the key itself counts.
            if (m_down.contains(id))
                m_down[id] = key->time;
            continue;
        }
        if (it->modifiers != mods)
            continue;
        const auto down = m_down.find(id);
        // Still down, or a release and press at one instant: auto-repeat, and
        // the key is still down.
        if (down != m_down.end() && (*down == 0 || *down == key->time)) {
            *down = 0;
            return;
        }
        m_down.insert(id, 0);
        emit pressed(id);
        return;
    }
}
