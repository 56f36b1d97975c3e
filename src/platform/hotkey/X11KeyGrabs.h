#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>

#include <cstdint>

class QSocketNotifier;
struct xcb_connection_t;

// Global key presses on an X server: passive grabs of a key with its
// modifiers on the root window, one grab for each lock variant (none, Caps
// Lock, Num Lock, both), made with checked requests so that a combination
// another client holds is known at once (BadAccess). The grabs run on a
// connection of their own (not the toolkit's), so they work whatever the
// toolkit draws with, and its events are read on the main thread.
//
// Each grab is known by an id that its owner chose. X does not refuse a second
// grab of the same combination by the same client, so the grabber keeps a
// registry and answers "in use" itself. A held key's auto-repeat reaches the
// owner once per press.
class X11KeyGrabs : public QObject {
    Q_OBJECT
public:
    // X modifier bits (the core protocol's masks).
    static constexpr quint16 shiftMask = 1;
    static constexpr quint16 lockMask = 2;
    static constexpr quint16 controlMask = 4;
    static constexpr quint16 mod1Mask = 8;  // Alt
    static constexpr quint16 mod2Mask = 16; // Num Lock
    static constexpr quint16 mod4Mask = 64; // Super
    // The modifiers a combination may hold.
    static constexpr quint16 combinationMask = shiftMask | controlMask | mod1Mask | mod4Mask;

    enum class Outcome {
        grabbed,
        inUse,     // another client, or another id of this process, holds it
        noDisplay, // no X server could be reached
        failed,    // the server refused the grab (`code` is the X error code)
    };
    struct Result {
        Outcome outcome = Outcome::failed;
        int code = 0;
    };

    // The grabber of the process, on the X server named by $DISPLAY.
    static X11KeyGrabs& shared();

    // A grabber on the named X server (empty: $DISPLAY). Connects on first use.
    explicit X11KeyGrabs(const QByteArray& displayName = {}, QObject* parent = nullptr);
    ~X11KeyGrabs() override;

    // Whether an X server can be reached (connects when not yet connected).
    bool connect();

    // Grabs `keycode` with exactly `modifiers` (of combinationMask) for `id`,
    // replacing what `id` held. Nothing stays grabbed unless the result is
    // `grabbed`.
    Result grab(quint32 id, quint8 keycode, quint16 modifiers);
    // Releases every grab of `id`; an id without grabs does nothing.
    void ungrab(quint32 id);
    bool isGrabbed(quint32 id) const { return m_grabs.contains(id); }

    // Handles one event of the connection, an xcb_generic_event_t (public so
    // that the press logic can be driven with made-up events).
    void handleEvent(const void* event);

signals:
    // The key of `id` went down (once per press; repeats are dropped).
    void pressed(quint32 id);

private:
    struct Grab {
        quint8 keycode = 0;
        quint16 modifiers = 0;
    };
    void readEvents();
    // Handles, from the event loop, the events a reply wait has queued.
    void readEventsLater();
    void ungrabVariants(const Grab& g, int count);
    std::uint32_t rootWindow() const;

    QByteArray m_displayName;
    xcb_connection_t* m_connection = nullptr;
    bool m_tried = false;
    QSocketNotifier* m_notifier = nullptr;
    QHash<quint32, Grab> m_grabs;
    // Ids whose key is down, with the time of the release seen since (0: none):
    // X repeats a held key as release and press with the same time.
    QHash<quint32, std::uint32_t> m_down;
};
