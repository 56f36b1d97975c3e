/*
 * Passes property reads and transport calls from the bus straight to the player, caching nothing,
 * so each read gives the player's state at that moment. The track is the one value converted on
 * the way, by MprisService::metadata. SetPosition forwards a request only after its own checks.
 */
#include "MprisPlayerAdaptor.h"

#include "platform/mpris/MprisService.h"
#include "platform/sessionbus/BusLimits.h"

// The service is the parent because Qt finds adaptors among the children of the exported object,
// and it also owns this one. Its player() is called here, so the service must have its player set
// before it creates the adaptor.
MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService* service)
    : QDBusAbstractAdaptor(service), m_service(*service), m_player(service->player())
{}

QString MprisPlayerAdaptor::playbackStatus() const { return m_player.playbackStatus(); }
QString MprisPlayerAdaptor::loopStatus() const { return m_player.loopStatus(); }
bool MprisPlayerAdaptor::shuffle() const { return m_player.shuffle(); }
QVariantMap MprisPlayerAdaptor::metadata() const { return MprisService::metadata(m_player.track()); }
double MprisPlayerAdaptor::volume() const { return m_player.volume(); }
qlonglong MprisPlayerAdaptor::position() const { return m_player.positionUs(); }
bool MprisPlayerAdaptor::canGoNext() const { return m_player.canGoNext(); }
bool MprisPlayerAdaptor::canGoPrevious() const { return m_player.canGoPrevious(); }
bool MprisPlayerAdaptor::canPlay() const { return m_player.canPlay(); }
bool MprisPlayerAdaptor::canPause() const { return m_player.canPause(); }
bool MprisPlayerAdaptor::canSeek() const { return m_player.canSeek(); }

void MprisPlayerAdaptor::Next() { m_player.next(); }
void MprisPlayerAdaptor::Previous() { m_player.previous(); }
void MprisPlayerAdaptor::Pause() { m_player.pause(); }
void MprisPlayerAdaptor::PlayPause() { m_player.playPause(); }
void MprisPlayerAdaptor::Stop() { m_player.stop(); }
void MprisPlayerAdaptor::Play() { m_player.play(); }
void MprisPlayerAdaptor::Seek(qlonglong offset) { m_player.seek(offset); }

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& trackId, qlonglong position)
{
    // Comes first, so a call that is not admitted never reaches the player.
    if (!BusLimits::admit(m_service))
        return;
    // A position for another track than the current one is ignored.
    const std::optional<MprisTrack> track = m_player.track();
    // A client may act on a track that has just ended: if it names "/track/1" while "/track/2" is
    // current, the position is dropped. With no current track nothing matches.
    if (!track || trackId.path() != track->id)
        return;
    m_player.setPosition(position);
}
