#include "NowPlayingBridge.h"

#include "features/player/PlayerService.h"
#include "platform/mpris/MprisService.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <cmath>

NowPlayingBridge::NowPlayingBridge(PlayerService& player, const BusConnection& bus, QObject* parent)
    : QObject(parent), m_player(player), m_service(new MprisService(*this, bus, QLatin1String(serviceName), this))
{
    connect(&m_player, &PlayerService::seeked, this, [this] { m_service->seeked(positionUs()); });
    if (!m_service->isRegistered())
        return;
    connect(&m_player, &PlayerService::nowPlayingChanged, this, &NowPlayingBridge::update);
    connect(&m_player, &PlayerService::nowPlayingCleared, this, &NowPlayingBridge::clear);
    connect(&m_player, &PlayerService::changed, this, &NowPlayingBridge::update);
    update();
}

NowPlayingBridge::~NowPlayingBridge() { delete m_artworkDir; }

bool NowPlayingBridge::isRegistered() const { return m_service->isRegistered(); }

QString NowPlayingBridge::identity() const { return QStringLiteral("Selvane"); }

QString NowPlayingBridge::desktopEntry() const { return QStringLiteral("selvane"); }

QString NowPlayingBridge::playbackStatus() const
{
    if (!m_player.current())
        return QStringLiteral("Stopped");
    return m_player.isPlaying() ? QStringLiteral("Playing") : QStringLiteral("Paused");
}

QString NowPlayingBridge::loopStatus() const
{
    switch (m_player.repeatMode()) {
    case PlayerService::RepeatMode::all: return QStringLiteral("Playlist");
    case PlayerService::RepeatMode::one: return QStringLiteral("Track");
    case PlayerService::RepeatMode::off: break;
    }
    return QStringLiteral("None");
}

bool NowPlayingBridge::shuffle() const { return m_player.shuffle(); }
double NowPlayingBridge::volume() const { return double(m_player.volume()); }

qint64 NowPlayingBridge::positionUs() const { return qint64(std::llround(m_player.currentTime() * 1e6)); }

std::optional<MprisTrack> NowPlayingBridge::track() const
{
    const std::optional<FileItem> item = m_player.current();
    if (!item)
        return std::nullopt;
    MprisTrack track;
    track.id = QStringLiteral("/org/selvane/track/%1").arg(m_player.position());
    track.title = m_player.title().isEmpty() ? item->name : m_player.title();
    track.artist = m_player.artist();
    track.lengthUs = qint64(std::llround(m_player.duration() * 1e6));
    track.url = item->url().toString();
    if (!m_artworkUrl.isEmpty() && m_player.artwork())
        track.artUrl = m_artworkUrl;
    return track;
}

bool NowPlayingBridge::canGoNext() const { return m_player.hasNext(); }
bool NowPlayingBridge::canGoPrevious() const { return m_player.current().has_value(); }
bool NowPlayingBridge::canPlay() const { return m_player.current().has_value(); }
bool NowPlayingBridge::canPause() const { return m_player.current().has_value(); }
bool NowPlayingBridge::canSeek() const { return m_player.current().has_value() && m_player.duration() > 0; }

void NowPlayingBridge::next() { m_player.next(); }
void NowPlayingBridge::previous() { m_player.previous(); }
void NowPlayingBridge::pause() { m_player.pause(); }
void NowPlayingBridge::playPause() { m_player.togglePause(); }
void NowPlayingBridge::stop() { m_player.stop(); }
void NowPlayingBridge::play() { m_player.resume(); }

void NowPlayingBridge::seek(qint64 offsetUs)
{
    if (!m_player.current())
        return;
    m_player.seek(m_player.currentTime() + double(offsetUs) / 1e6);
}

void NowPlayingBridge::setPosition(qint64 positionUs)
{
    // A position outside the track is ignored.
    const double seconds = double(positionUs) / 1e6;
    if (!m_player.current() || seconds < 0 || (m_player.duration() > 0 && seconds > m_player.duration()))
        return;
    m_player.seek(seconds);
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
    MprisState now;
    now.playbackStatus = playbackStatus();
    now.track = track();
    now.canGoNext = m_player.hasNext();
    now.canGoPrevious = true;
    now.canPlay = true;
    now.canPause = true;
    now.canSeek = m_player.duration() > 0;
    now.shuffle = m_player.shuffle();
    now.loopStatus = loopStatus();
    m_service->publish(now);
}

void NowPlayingBridge::clear()
{
    if (!m_artworkUrl.isEmpty())
        QFile::remove(QUrl(m_artworkUrl).toLocalFile());
    m_artworkUrl.clear();
    m_lastArtworkCache = 0;
    MprisState now;
    now.playbackStatus = QStringLiteral("Stopped");
    now.track = track();
    m_service->publish(now);
}
