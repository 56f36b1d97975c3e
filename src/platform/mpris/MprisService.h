#pragma once

#include "platform/mpris/MprisPlayer.h"
#include "platform/sessionbus/BusConnection.h"
#include "platform/sessionbus/BusExport.h"

#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QVariantMap>

class MprisPlayerAdaptor;

// A player on the session bus as MPRIS2 defines it: the root and Player
// interfaces at /org/mpris/MediaPlayer2 under the well-known name given (or,
// when another copy of the application holds it, that name plus
// ".instance<pid>", as MPRIS lets each instance add its own). The desktop's
// media keys and sound menu read and drive the player through it; it tells
// them what changed (PropertiesChanged, Seeked). Calls from the bus reach
// its adaptors with their context here (QDBusContext), where their arguments
// are measured (BusLimits).
class MprisService : public QObject, public QDBusContext {
    Q_OBJECT
public:
    static constexpr const char* objectPath = "/org/mpris/MediaPlayer2";
    // The track id MPRIS reserves for "no track".
    static constexpr const char* noTrackId = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

    MprisService(MprisPlayer& player, const BusConnection& bus, const QString& serviceName, QObject* parent = nullptr);
    ~MprisService() override;

    // Whether the object and a name were registered.
    bool isRegistered() const { return m_registered; }
    MprisPlayer& player() const { return m_player; }

    // Tells the desktop the properties of `now` that differ from what it was
    // told last (PropertiesChanged); nothing while not registered.
    void publish(const MprisState& now);
    // Tells the desktop the position jumped (Seeked).
    void seeked(qint64 positionUs);

    // The Metadata property's value for `track` (the "no track" id alone for none).
    static QVariantMap metadata(const std::optional<MprisTrack>& track);

private:
    MprisPlayer& m_player;
    MprisPlayerAdaptor* m_playerAdaptor;
    BusExport m_export;
    bool m_registered = false;
    QVariantMap m_lastProperties;
};
