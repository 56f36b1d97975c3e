#include "QtPlayerBackend.h"

#include "platform/files/OutsideFile.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaPlayer>

#include <cmath>

void QtPlayerBackend::chooseMediaBackend()
{
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
}

QStringList QtPlayerBackend::reportedDecodableTypes()
{
    chooseMediaBackend();
    QStringList out;
    const auto add = [&out](std::initializer_list<const char*> ids) {
        for (const char* id : ids)
            if (!out.contains(QLatin1String(id)))
                out.append(QString::fromLatin1(id));
    };
    QMediaFormat format;
    for (const QMediaFormat::FileFormat f : format.supportedFileFormats(QMediaFormat::Decode)) {
        switch (f) {
        case QMediaFormat::Wave: add({"com.microsoft.waveform-audio"}); break;
        case QMediaFormat::MP3: add({"public.mp3"}); break;
        case QMediaFormat::AAC: add({"public.aac-audio"}); break;
        case QMediaFormat::Mpeg4Audio: add({"com.apple.m4a-audio"}); break;
        case QMediaFormat::FLAC: add({"org.xiph.flac"}); break;
        case QMediaFormat::Ogg: add({"org.xiph.ogg-audio", "org.xiph.opus", "org.xiph.ogv"}); break;
        case QMediaFormat::MPEG4: add({"public.mpeg-4", "com.apple.m4v-video"}); break;
        case QMediaFormat::QuickTime: add({"com.apple.quicktime-movie"}); break;
        case QMediaFormat::Matroska: add({"org.matroska.mkv"}); break;
        case QMediaFormat::WebM: add({"org.webmproject.webm"}); break;
        case QMediaFormat::AVI: add({"public.avi"}); break;
        default: break;
        }
    }
    // Formats without a container of their own are reported as codecs.
    for (const QMediaFormat::AudioCodec c : format.supportedAudioCodecs(QMediaFormat::Decode)) {
        if (c == QMediaFormat::AudioCodec::MP3)
            add({"public.mp3"});
        else if (c == QMediaFormat::AudioCodec::FLAC)
            add({"org.xiph.flac"});
        else if (c == QMediaFormat::AudioCodec::AAC)
            add({"public.aac-audio"});
    }
    return out;
}

QtPlayerBackend::QtPlayerBackend(QObject* parent) : PlayerBackend(parent) { chooseMediaBackend(); }

QMediaPlayer* QtPlayerBackend::player()
{
    // Made on first use: a process that never plays (tests, the tray) never
    // opens the sound server.
    if (m_player)
        return m_player;
    m_player = new QMediaPlayer(this);
    m_output = new QAudioOutput(this);
    m_output->setVolume(m_volume);
    m_output->setMuted(m_muted);
    m_player->setAudioOutput(m_output);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia)
            announce(&PlayerBackend::itemEnded);
        else if (status == QMediaPlayer::InvalidMedia)
            reportFailure();
    });
    connect(m_player, &QMediaPlayer::positionChanged, this,
            [this](qint64 ms) { emit positionChanged(double(ms) / 1000.0); });
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString&) {
        if (error != QMediaPlayer::NoError)
            reportFailure();
    });
    return m_player;
}

QtPlayerBackend::~QtPlayerBackend() = default;

void QtPlayerBackend::release()
{
    ++m_sourceSerial; // news of the last source is dropped
    m_pending.reset();
    m_playWanted = false;
    delete m_player;
    m_player = nullptr;
    delete m_output;
    m_output = nullptr;
}

void QtPlayerBackend::setSource(const QUrl& url)
{
    const quint64 serial = ++m_sourceSerial;
    m_failureReported = false;
    m_pending.reset();
    m_playWanted = false;
    if (!url.isLocalFile()) {
        if (url.isEmpty() && !m_player)
            return;
        player()->setSource(url);
        return;
    }
    // What played before stops now; the new file is given to the player
    // once it is known to be a regular file that opens. Anything else (a
    // pipe, a device, a file gone or unreadable) fails as a file the player
    // cannot open does.
    if (m_player && !m_player->source().isEmpty())
        m_player->setSource(QUrl());
    m_pending = url;
    m_checks.run(
        Background::Pool::disk, this, [path = url.toLocalFile()] { return OutsideFile::check(path); },
        [this, serial, url](OutsideFile::Status status) {
            if (serial != m_sourceSerial)
                return;
            m_pending.reset();
            if (status != OutsideFile::Status::Read) {
                m_failureReported = true;
                announce(&PlayerBackend::itemFailed);
                return;
            }
            player()->setSource(url);
            if (m_playWanted)
                play();
        });
}

void QtPlayerBackend::reportFailure()
{
    // The error and the invalid status of one source are one failure.
    if (m_failureReported || m_player->source().isEmpty())
        return;
    m_failureReported = true;
    announce(&PlayerBackend::itemFailed);
}

void QtPlayerBackend::announce(void (PlayerBackend::*signal)())
{
    // The FFmpeg backend reports a file it cannot open from inside
    // setSource(), and the service answers by setting the next source, which
    // there would free the decoder the first call is still using. So the end
    // and the failure of a source are told once the player's call has
    // returned, and only while that source is still the one set.
    const quint64 serial = m_sourceSerial;
    QMetaObject::invokeMethod(
        this,
        [this, serial, signal] {
            if (serial == m_sourceSerial)
                emit(this->*signal)();
        },
        Qt::QueuedConnection);
}

void QtPlayerBackend::play()
{
    if (m_pending) {
        m_playWanted = true;
        return;
    }
    QMediaPlayer* media = player();
    // Qt 6.4's FFmpeg backend writes to a sound device it could not open when
    // there is none, and crashes: without a device nothing plays and the
    // source counts as failed. An output made while there was no device
    // takes the default one that has come since.
    if (m_output->device().isNull())
        m_output->setDevice(QMediaDevices::defaultAudioOutput());
    if (m_output->device().isNull()) {
        reportFailure();
        return;
    }
    media->play();
}

void QtPlayerBackend::pause()
{
    m_playWanted = false;
    if (m_player && !m_player->source().isEmpty())
        m_player->pause();
}

void QtPlayerBackend::seek(double seconds)
{
    if (m_player)
        m_player->setPosition(qint64(std::llround(seconds * 1000.0)));
}

double QtPlayerBackend::position() const { return m_player ? double(m_player->position()) / 1000.0 : 0.0; }

double QtPlayerBackend::itemDuration() const { return m_player ? double(m_player->duration()) / 1000.0 : 0.0; }

bool QtPlayerBackend::hasSource() const { return m_pending || (m_player && !m_player->source().isEmpty()); }

void QtPlayerBackend::setVolume(float volume)
{
    m_volume = volume;
    if (m_output)
        m_output->setVolume(volume);
}

void QtPlayerBackend::setMuted(bool muted)
{
    m_muted = muted;
    if (m_output)
        m_output->setMuted(muted);
}

bool QtPlayerBackend::isMuted() const { return m_muted; }

bool QtPlayerBackend::hasOutput() const { return !QMediaDevices::audioOutputs().isEmpty(); }
