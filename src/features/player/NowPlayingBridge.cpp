/*
 * Connects the player with the MPRIS service in both directions. Player signals lead to update()
 * or clear(), which build a whole MprisState and publish it; the service's reads and commands come
 * back through the overrides and go to the player. Artwork is written as a PNG file and passed on
 * as a file URL, with the last picture's key, name and URL kept so that an unchanged image is not
 * written again. The file must be made before track() is called, since track() reads the cached
 * URL.
 */
#include "NowPlayingBridge.h"

#include "features/player/PlayerService.h"
#include "platform/files/PrivateFolder.h"
#include "platform/mpris/MprisService.h"

#include <QBuffer>
#include <QDir>
#include <QStandardPaths>
#include <QUrl>

#include <cmath>

#include <fcntl.h>
#include <unistd.h>

NowPlayingBridge::NowPlayingBridge(PlayerService& player, const BusConnection& bus, QObject* parent)
    : QObject(parent), m_player(player), m_service(new MprisService(*this, bus, QLatin1String(serviceName), this))
{
    connect(&m_player, &PlayerService::seeked, this, [this] { m_service->seeked(positionUs()); });
    // Without a registration the state signals stay unconnected, so they cause no publishing and
    // no artwork files.
    if (!m_service->isRegistered())
        return;
    connect(&m_player, &PlayerService::nowPlayingChanged, this, &NowPlayingBridge::update);
    connect(&m_player, &PlayerService::nowPlayingCleared, this, &NowPlayingBridge::clear);
    connect(&m_player, &PlayerService::changed, this, &NowPlayingBridge::update);
    // Publishes the state the player already has, which no signal would announce.
    update();
}

// Defined here, where PrivateFolder is a complete type: the unique_ptr in the header needs that to
// delete it.
NowPlayingBridge::~NowPlayingBridge() = default;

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

// Rounds to the nearest microsecond instead of cutting off, so 1.5 s gives 1500000.
qint64 NowPlayingBridge::positionUs() const { return qint64(std::llround(m_player.currentTime() * 1e6)); }

std::optional<MprisTrack> NowPlayingBridge::track() const
{
    const std::optional<FileItem> item = m_player.current();
    if (!item)
        return std::nullopt;
    MprisTrack track;
    // The id comes from the player's position(), so position 3 gives "/org/selvane/track/3"; the
    // file itself plays no part in it.
    track.id = QStringLiteral("/org/selvane/track/%1").arg(m_player.position());
    // The file name stands in when the player has no title.
    track.title = m_player.title().isEmpty() ? item->name : m_player.title();
    track.artist = m_player.artist();
    track.lengthUs = qint64(std::llround(m_player.duration() * 1e6));
    track.url = item->url().toString();
    // The player's artwork is tested too, because makeArtwork() returns early for an item without
    // a picture and leaves the previous item's URL in the cache.
    if (!cachedArtwork.isEmpty() && m_player.artwork())
        track.artUrl = cachedArtwork;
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
    // Zero and the exact end are accepted. With a duration of 200 s, 250000000 is dropped, but
    // with a duration of 0 there is no upper limit.
    if (!m_player.current() || seconds < 0 || (m_player.duration() > 0 && seconds > m_player.duration()))
        return;
    m_player.seek(seconds);
}

// Writes the current picture to a new file and returns its URL, or an empty string when there is
// no picture or a step fails. The cached values are set after the file is complete, so a failed
// attempt leaves the cache empty and the next update() tries again.
QString NowPlayingBridge::makeArtwork()
{
    const std::optional<QImage>& art = m_player.artwork();
    if (!art || art->isNull())
        return {};
    // The key alone is not enough: after a failed write it can still match while no file exists.
    if (art->cacheKey() == lastArtwork && !cachedArtwork.isEmpty())
        return cachedArtwork;
    // The folder is made when the first picture needs it and then reused; a failure leaves the
    // member null, so a later call tries again.
    if (!m_artworkDir) {
        const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (runtime.isEmpty())
            return {};
        auto folder = std::make_unique<PrivateFolder>(runtime, "selvane-artwork-");
        if (!folder->isValid())
            return {};
        m_artworkDir = std::move(folder);
    }
    // The old file goes before the new one is written, so at most one picture is kept in the
    // folder.
    removeArtwork();
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !art->save(&buffer, "PNG"))
        return {};
    // A new file in the folder, by its descriptor: nothing is written through
    // a link put in the folder's place or in it.
    const QByteArray name = "art-" + QByteArray::number(++m_artworkSerial) + ".png";
    // The serial rises before each attempt, so names run art-1.png, art-2.png and are not reused
    // by this bridge. O_EXCL makes the open fail if the name exists, and 0600 keeps the file to
    // its owner.
    const int fd = ::openat(m_artworkDir->fd(), name.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return {};
    // A short write counts as a failure, since a truncated PNG must not be published.
    const bool written = ::write(fd, png.constData(), size_t(png.size())) == ssize_t(png.size());
    // close() comes first in the condition so that the descriptor is closed even when the write
    // failed.
    if (::close(fd) != 0 || !written) {
        FolderRemoval::removeAt(m_artworkDir->fd(), name.constData());
        return {};
    }
    m_artworkName = name;
    lastArtwork = art->cacheKey();
    cachedArtwork = QUrl::fromLocalFile(m_artworkDir->filePath(QString::fromLatin1(name))).toString();
    return cachedArtwork;
}

void NowPlayingBridge::update()
{
    if (!m_player.current()) {
        clear();
        return;
    }
    // Has to run before track() below, which picks up the URL it caches.
    makeArtwork();
    MprisState now;
    now.playbackStatus = playbackStatus();
    now.track = track();
    now.canGoNext = m_player.hasNext();
    // These three are plainly true because the check above has established a current item.
    now.canGoPrevious = true;
    now.canPlay = true;
    now.canPause = true;
    now.canSeek = m_player.duration() > 0;
    now.shuffle = m_player.shuffle();
    now.loopStatus = loopStatus();
    m_service->publish(now);
}

void NowPlayingBridge::removeArtwork()
{
    if (m_artworkDir && !m_artworkName.isEmpty())
        FolderRemoval::removeAt(m_artworkDir->fd(), m_artworkName.constData());
    m_artworkName.clear();
    cachedArtwork.clear();
}

void NowPlayingBridge::clear()
{
    // Emptying the cached URL before track() keeps a deleted file out of the published state.
    removeArtwork();
    lastArtwork = 0;
    MprisState now;
    now.playbackStatus = QStringLiteral("Stopped");
    now.track = track();
    m_service->publish(now);
}
