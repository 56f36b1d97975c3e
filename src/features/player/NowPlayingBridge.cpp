#include "NowPlayingBridge.h"

#include "features/player/MprisPlayerAdaptor.h"
#include "features/player/MprisRootAdaptor.h"
#include "features/player/PlayerService.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <cmath>

namespace {
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
}

NowPlayingBridge::NowPlayingBridge(PlayerService& player, QDBusConnection bus, QObject* parent)
    : QObject(parent), m_player(player), m_bus(std::move(bus))
{
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
    if (!m_bus.isConnected())
        return;
    if (!m_bus.registerObject(QString::fromLatin1(objectPath), this, QDBusConnection::ExportAdaptors))
        return;
    QString name = QString::fromLatin1(serviceName);
    if (!m_bus.registerService(name)) {
        // Another copy holds the name: MPRIS lets each instance add its own.
        name += QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid());
        if (!m_bus.registerService(name)) {
            m_bus.unregisterObject(QString::fromLatin1(objectPath));
            return;
        }
    }
    m_registered = true;
    connect(&m_player, &PlayerService::nowPlayingChanged, this, &NowPlayingBridge::update);
    connect(&m_player, &PlayerService::nowPlayingCleared, this, &NowPlayingBridge::clear);
    connect(&m_player, &PlayerService::changed, this, &NowPlayingBridge::update);
    update();
}

NowPlayingBridge::~NowPlayingBridge()
{
    delete m_artworkDir;
}

QString NowPlayingBridge::playbackStatus() const
{
    if (!m_player.current())
        return QStringLiteral("Stopped");
    return m_player.isPlaying() ? QStringLiteral("Playing") : QStringLiteral("Paused");
}

qint64 NowPlayingBridge::positionMicroseconds() const
{
    return qint64(std::llround(m_player.currentTime() * 1e6));
}

QVariantMap NowPlayingBridge::metadata() const
{
    QVariantMap map;
    const std::optional<FileItem> item = m_player.current();
    if (!item) {
        map.insert(QStringLiteral("mpris:trackid"),
                   QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"))));
        return map;
    }
    map.insert(QStringLiteral("mpris:trackid"),
               QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/selvane/track/%1").arg(m_player.position()))));
    map.insert(QStringLiteral("xesam:title"), m_player.title().isEmpty() ? item->name : m_player.title());
    if (m_player.artist())
        map.insert(QStringLiteral("xesam:artist"), QStringList{*m_player.artist()});
    map.insert(QStringLiteral("mpris:length"), qlonglong(std::llround(m_player.duration() * 1e6)));
    map.insert(QStringLiteral("xesam:url"), item->url().toString());
    if (!m_artworkUrl.isEmpty() && m_player.artwork())
        map.insert(QStringLiteral("mpris:artUrl"), m_artworkUrl);
    return map;
}

QString NowPlayingBridge::artworkUrl()
{
    const std::optional<QImage>& art = m_player.artwork();
    if (!art || art->isNull())
        return {};
    if (art->cacheKey() == m_lastArtworkCache && !m_artworkUrl.isEmpty())
        return m_artworkUrl;
    if (!m_artworkDir) {
        const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (runtime.isEmpty())
            return {};
        // QTemporaryDir makes its folder readable by its owner alone.
        m_artworkDir = new QTemporaryDir(runtime + QStringLiteral("/selvane-artwork-XXXXXX"));
        if (!m_artworkDir->isValid()) {
            delete m_artworkDir;
            m_artworkDir = nullptr;
            return {};
        }
    }
    if (!m_artworkUrl.isEmpty())
        QFile::remove(QUrl(m_artworkUrl).toLocalFile());
    const QString path = m_artworkDir->filePath(QStringLiteral("art-%1.png").arg(++m_artworkSerial));
    if (!art->save(path, "PNG"))
        return {};
    m_lastArtworkCache = art->cacheKey();
    m_artworkUrl = QUrl::fromLocalFile(path).toString();
    return m_artworkUrl;
}

void NowPlayingBridge::update()
{
    if (!m_player.current()) {
        clear();
        return;
    }
    artworkUrl();
    QVariantMap now;
    now.insert(QStringLiteral("PlaybackStatus"), playbackStatus());
    now.insert(QStringLiteral("Metadata"), metadata());
    now.insert(QStringLiteral("CanGoNext"), m_player.hasNext());
    now.insert(QStringLiteral("CanGoPrevious"), true);
    now.insert(QStringLiteral("CanPlay"), true);
    now.insert(QStringLiteral("CanPause"), true);
    now.insert(QStringLiteral("CanSeek"), m_player.duration() > 0);
    now.insert(QStringLiteral("Shuffle"), m_player.shuffle());
    const PlayerService::RepeatMode mode = m_player.repeatMode();
    now.insert(QStringLiteral("LoopStatus"), mode == PlayerService::RepeatMode::all   ? QStringLiteral("Playlist")
                                             : mode == PlayerService::RepeatMode::one ? QStringLiteral("Track")
                                                                                      : QStringLiteral("None"));
    emitChanges(now);
}

void NowPlayingBridge::clear()
{
    if (!m_artworkUrl.isEmpty())
        QFile::remove(QUrl(m_artworkUrl).toLocalFile());
    m_artworkUrl.clear();
    m_lastArtworkCache = 0;
    QVariantMap now;
    now.insert(QStringLiteral("PlaybackStatus"), QStringLiteral("Stopped"));
    now.insert(QStringLiteral("Metadata"), metadata());
    now.insert(QStringLiteral("CanGoNext"), false);
    now.insert(QStringLiteral("CanGoPrevious"), false);
    now.insert(QStringLiteral("CanPlay"), false);
    now.insert(QStringLiteral("CanPause"), false);
    now.insert(QStringLiteral("CanSeek"), false);
    emitChanges(now);
}

void NowPlayingBridge::emitChanges(const QVariantMap& now)
{
    QVariantMap changed;
    for (auto it = now.begin(); it != now.end(); ++it)
        if (m_lastProperties.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    m_lastProperties = now;
    if (changed.isEmpty() || !m_registered)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(objectPath),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << playerInterface << changed << QStringList();
    m_bus.send(signal);
}
