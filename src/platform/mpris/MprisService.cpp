/*
 * Puts a player on the session bus and tells the desktop when it changes. The constructor creates
 * the two adaptors, exports the object and claims a bus name; only when all of that succeeds does
 * publish send signals. Reads from the bus go through the adaptors to the player, while publish
 * works from the state handed to it and compares that with the previous one.
 */
#include "MprisService.h"

#include "platform/mpris/MprisPlayerAdaptor.h"
#include "platform/mpris/MprisRootAdaptor.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QStringList>

MprisService::MprisService(MprisPlayer& player, const BusConnection& bus, const QString& serviceName, QObject* parent)
    : QObject(parent), m_player(player), m_playerAdaptor(new MprisPlayerAdaptor(this)),
      m_export(QLatin1String(objectPath), BusExport::Contents::adaptors)
{
    // Not stored, since the parent owns it. Both adaptors are created before the object is
    // offered, so that neither interface is missing once clients can see it.
    new MprisRootAdaptor(this);
    // Returning here leaves m_registered unset, which keeps publish silent.
    if (!m_export.offer(this, bus))
        return;
    switch (m_export.requestName(serviceName)) {
    case BusExport::Name::owned: m_registered = true; return;
    case BusExport::Name::ownedElsewhere: break;
    // Without an answer there is no point in trying a second name, so the exported object is taken
    // back.
    case BusExport::Name::noAnswer: m_export.withdraw(); return;
    }
    // Another copy holds the name: MPRIS lets each instance add its own.
    const QString instance =
        serviceName + QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid());
    // For process 4321 the name ends in ".instance4321". If this one cannot be had either, the
    // object is withdrawn rather than left exported without a name.
    if (m_export.requestName(instance) != BusExport::Name::owned) {
        m_export.withdraw();
        return;
    }
    m_registered = true;
}

MprisService::~MprisService() = default;

QVariantMap MprisService::metadata(const std::optional<MprisTrack>& track)
{
    QVariantMap map;
    if (!track) {
        // With nothing current the map holds this one entry, the placeholder id, and no title or
        // length.
        map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(QLatin1String(noTrackId))));
        return map;
    }
    map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(track->id)));
    map.insert(QStringLiteral("xesam:title"), track->title);
    // MPRIS defines the artist as a list of strings, so the single name is wrapped in one.
    if (track->artist)
        map.insert(QStringLiteral("xesam:artist"), QStringList{*track->artist});
    map.insert(QStringLiteral("mpris:length"), qlonglong(track->lengthUs));
    map.insert(QStringLiteral("xesam:url"), track->url);
    if (!track->artUrl.isEmpty())
        map.insert(QStringLiteral("mpris:artUrl"), track->artUrl);
    return map;
}

void MprisService::publish(const MprisState& state)
{
    QVariantMap now;
    now.insert(QStringLiteral("PlaybackStatus"), state.playbackStatus);
    now.insert(QStringLiteral("Metadata"), metadata(state.track));
    now.insert(QStringLiteral("CanGoNext"), state.canGoNext);
    now.insert(QStringLiteral("CanGoPrevious"), state.canGoPrevious);
    now.insert(QStringLiteral("CanPlay"), state.canPlay);
    now.insert(QStringLiteral("CanPause"), state.canPause);
    now.insert(QStringLiteral("CanSeek"), state.canSeek);
    // An unset value gets no key at all instead of a made-up default.
    if (state.shuffle)
        now.insert(QStringLiteral("Shuffle"), *state.shuffle);
    if (state.loopStatus)
        now.insert(QStringLiteral("LoopStatus"), *state.loopStatus);

    QVariantMap changed;
    // A key not published before yields an invalid QVariant, which differs from any real value, so
    // the first call reports every property. Later, if only the status goes from "Playing" to
    // "Paused", only PlaybackStatus is sent.
    for (auto it = now.begin(); it != now.end(); ++it)
        if (m_lastProperties.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    // Stored before the early return, so the next comparison is against this state even when no
    // signal went out.
    m_lastProperties = now;
    if (changed.isEmpty() || !m_registered)
        return;
    QDBusMessage signal =
        QDBusMessage::createSignal(QLatin1String(objectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    // The arguments are the interface, the changed values and the names of invalidated properties;
    // the last is empty because the new values are sent along.
    signal << QStringLiteral("org.mpris.MediaPlayer2.Player") << changed << QStringList();
    m_export.connection()->qt().send(signal);
}

// Emitted on the adaptor because the signal belongs to the Player interface. It covers jumps in
// position, which publish does not report.
void MprisService::seeked(qint64 positionUs) { emit m_playerAdaptor->Seeked(positionUs); }
