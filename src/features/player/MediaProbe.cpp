#include "MediaProbe.h"

#include "features/player/QtPlayerBackend.h"
#include "platform/files/OutsideFile.h"

#include <QMediaMetaData>
#include <QMediaPlayer>

namespace {
std::optional<QString> text(const QMediaMetaData& data, QMediaMetaData::Key key)
{
    const QVariant v = data.value(key);
    if (!v.isValid())
        return std::nullopt;
    if (v.typeId() == QMetaType::QStringList)
        return TrackMetadata::trimmed(v.toStringList().join(QStringLiteral(", ")));
    return TrackMetadata::trimmed(v.toString());
}
} // namespace

MediaProbe::MediaProbe(QObject* parent) : MetadataProbing(parent)
{
    QtPlayerBackend::chooseMediaBackend();
    m_limit.setSingleShot(true);
    m_limit.setInterval(timeLimitMs);
    connect(&m_limit, &QTimer::timeout, this, [this] { finish(false); });
}

QMediaPlayer* MediaProbe::player()
{
    // Made on the first request; it has no audio output and plays nothing.
    if (m_player)
        return m_player;
    m_player = new QMediaPlayer(this);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia)
            finishLater(true);
        else if (status == QMediaPlayer::InvalidMedia)
            finishLater(false);
    });
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString&) {
        if (error != QMediaPlayer::NoError)
            finishLater(false);
    });
    return m_player;
}

void MediaProbe::finishLater(bool playable)
{
    // The FFmpeg backend reports a file it cannot open from inside
    // setSource(), and replacing the source there frees the decoder it is
    // still using. So the answer is given once the player's call has
    // returned (and never before request() has), and only if it is still
    // about the current request.
    const quint64 request = m_current;
    if (request == 0)
        return;
    QMetaObject::invokeMethod(
        this,
        [this, request, playable] {
            if (m_current == request)
                finish(playable);
        },
        Qt::QueuedConnection);
}

MediaProbe::~MediaProbe() = default;

quint64 MediaProbe::request(const QUrl& url)
{
    cancel();
    m_current = ++m_next;
    m_limit.start();
    if (!url.isLocalFile()) {
        player()->setSource(url);
        return m_current;
    }
    // The player opens the file blocking: only a regular file that opens is
    // given to it, looked at off the main thread.
    const quint64 request = m_current;
    m_checks.run(
        Background::Pool::disk, this, [path = url.toLocalFile()] { return OutsideFile::check(path); },
        [this, request, url](OutsideFile::Status status) {
            if (m_current != request)
                return;
            if (status != OutsideFile::Status::Read)
                finish(false);
            else
                player()->setSource(url);
        });
    return m_current;
}

void MediaProbe::cancel()
{
    m_limit.stop();
    m_current = 0;
    if (m_player && !m_player->source().isEmpty())
        m_player->setSource(QUrl());
}

void MediaProbe::release()
{
    cancel();
    delete m_player;
    m_player = nullptr;
}

void MediaProbe::finish(bool playable)
{
    if (m_current == 0)
        return;
    const quint64 request = m_current;
    TrackMetadata md;
    md.isPlayable = playable;
    if (playable) {
        const QMediaMetaData data = m_player->metaData();
        md.title = text(data, QMediaMetaData::Title);
        md.artist = text(data, QMediaMetaData::ContributingArtist);
        if (!md.artist)
            md.artist = text(data, QMediaMetaData::AlbumArtist);
        if (!md.artist)
            md.artist = text(data, QMediaMetaData::AlbumTitle);
        for (const QMediaMetaData::Key key : {QMediaMetaData::CoverArtImage, QMediaMetaData::ThumbnailImage}) {
            const QImage image = data.value(key).value<QImage>();
            if (!image.isNull()) {
                md.artwork = image;
                break;
            }
        }
        md.hasVideo = m_player->hasVideo();
        const double seconds = double(m_player->duration()) / 1000.0;
        md.duration = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    }
    cancel();
    emit loaded(request, md);
}
