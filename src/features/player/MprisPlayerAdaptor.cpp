/*
 * Presents the player to D-Bus as an adaptor on the bridge, which it keeps both as its parent and
 * as its way to the player. Property reads fetch the current value on every call and nothing is
 * cached here, while commands go straight to the player. Times cross the bus in microseconds and
 * the player counts in seconds, so the seek methods divide by 1e6.
 */
#include "MprisPlayerAdaptor.h"

#include "features/player/NowPlayingBridge.h"
#include "features/player/PlayerService.h"

MprisPlayerAdaptor::MprisPlayerAdaptor(NowPlayingBridge* bridge) : QDBusAbstractAdaptor(bridge), m_bridge(bridge)
{
    // The position is read when the signal arrives, so Seeked carries where the player then
    // stands.
    connect(&bridge->player(), &PlayerService::seeked, this,
            [this] { emit Seeked(m_bridge->positionMicroseconds()); });
}

QString MprisPlayerAdaptor::playbackStatus() const
{
    return m_bridge->playbackStatus();
}

QString MprisPlayerAdaptor::loopStatus() const
{
    switch (m_bridge->player().repeatMode()) {
    case PlayerService::RepeatMode::all:
        return QStringLiteral("Playlist");
    case PlayerService::RepeatMode::one:
        return QStringLiteral("Track");
    case PlayerService::RepeatMode::off:
        // Off leaves the switch to share the final return, so a mode that matches no case also
        // reads as "None".
        break;
    }
    return QStringLiteral("None");
}

bool MprisPlayerAdaptor::shuffle() const
{
    return m_bridge->player().shuffle();
}

QVariantMap MprisPlayerAdaptor::metadata() const
{
    return m_bridge->metadata();
}

double MprisPlayerAdaptor::volume() const
{
    return double(m_bridge->player().volume());
}

qlonglong MprisPlayerAdaptor::position() const
{
    return m_bridge->positionMicroseconds();
}

bool MprisPlayerAdaptor::canGoNext() const
{
    return m_bridge->player().hasNext();
}

bool MprisPlayerAdaptor::canGoPrevious() const
{
    // Needs a current item but not an earlier one in the queue, unlike canGoNext, which asks the
    // player for a next item.
    return m_bridge->player().current().has_value();
}

bool MprisPlayerAdaptor::canPlay() const
{
    return m_bridge->player().current().has_value();
}

bool MprisPlayerAdaptor::canPause() const
{
    return m_bridge->player().current().has_value();
}

bool MprisPlayerAdaptor::canSeek() const
{
    // A duration of zero, as for a length not known, makes the item unseekable.
    return m_bridge->player().current().has_value() && m_bridge->player().duration() > 0;
}

void MprisPlayerAdaptor::Next()
{
    m_bridge->player().next();
}

void MprisPlayerAdaptor::Previous()
{
    m_bridge->player().previous();
}

void MprisPlayerAdaptor::Pause()
{
    m_bridge->player().pause();
}

void MprisPlayerAdaptor::PlayPause()
{
    m_bridge->player().togglePause();
}

void MprisPlayerAdaptor::Stop()
{
    m_bridge->player().stop();
}

void MprisPlayerAdaptor::Play()
{
    m_bridge->player().resume();
}

void MprisPlayerAdaptor::Seek(qlonglong offset)
{
    PlayerService& p = m_bridge->player();
    if (!p.current())
        return;
    // The offset is relative and may be negative: at 90 s, -5000000 asks the player for 85 s.
    p.seek(p.currentTime() + double(offset) / 1e6);
}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& trackId, qlonglong position)
{
    PlayerService& p = m_bridge->player();
    // A position for another track, or outside the track, is ignored.
    if (!p.current() || trackId.path() != m_bridge->metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path())
        return;
    const double seconds = double(position) / 1e6;
    // The upper limit applies when the duration is above zero; a position equal to the duration
    // still passes.
    if (seconds < 0 || (p.duration() > 0 && seconds > p.duration()))
        return;
    p.seek(seconds);
}
