#pragma once

#include "core/model/FileItem.h"
#include "features/player/TrackMetadata.h"
#include "platform/contenttypes/ContentType.h"
#include "ui/feature/HookNotifier.h"
#include "ui/feature/MediaPlaying.h"

#include <QImage>
#include <QList>
#include <QObject>

#include <optional>

class MetadataProbing;
class PlayerBackend;
class UserDefaults;
class Workspace;

// The one audio and video player: a single play queue of library files, the
// order it plays in (natural or shuffled), the transport state and the
// listening settings "player.shuffle", "player.repeat" and "player.volume".
class PlayerService : public QObject, public MediaPlaying {
    Q_OBJECT
    Q_INTERFACES(MediaPlaying)

public:
    enum class RepeatMode { off, all, one };
    static QString repeatModeName(RepeatMode mode);
    static std::optional<RepeatMode> repeatModeFromName(const QString& name);
    // off -> all -> one -> off.
    static RepeatMode nextRepeatMode(RepeatMode mode);

    // A player that reads its settings from `defaults` and opens unplayable
    // files through `workspace` (the application's: the Qt Multimedia
    // backend, the standard settings and the desktop). Takes ownership of the
    // backend and the probe.
    PlayerService(PlayerBackend* backend, MetadataProbing* probe, UserDefaults& defaults, Workspace& workspace,
                  QObject* parent = nullptr);
    ~PlayerService() override;

    // The application's player: its player feature's, made on first use
    // (Qt Multimedia, the standard settings, the desktop).
    static PlayerService& shared();

    // MediaPlaying
    bool isPlaying() const override { return m_isPlaying; }
    std::optional<FileItem> current() const override;
    void play(const QList<FileItem>& items, const std::optional<FileItem>& startAt) override;
    void togglePause() override;
    void stop() override;

    // Whether the player takes this file: music or a video of a type the
    // media backend decodes.
    static bool isPlayable(const FileItem& item);
    // Tells when playback, the current item or what can be played changed.
    HookNotifier& notifier() { return m_notifier; }

    const QList<FileItem>& queue() const { return m_queue; }
    const QList<int>& order() const { return m_order; }
    int position() const { return m_position; }
    double currentTime() const { return m_currentTime; }
    double duration() const { return m_duration; }
    const QString& title() const { return m_title; }
    const std::optional<QString>& artist() const { return m_artist; }
    const std::optional<QImage>& artwork() const { return m_artwork; }
    bool hasVideo() const { return m_hasVideo; }
    bool hasNext() const;
    bool shuffle() const { return m_shuffle; }
    RepeatMode repeatMode() const { return m_repeatMode; }
    float volume() const { return m_volume; }
    int failureStreak() const { return m_failureStreak; }

    // Each runs its effect on every assignment: shuffle writes the setting
    // and rebuilds the order around the current item; repeat writes the
    // setting; volume sets the backend's volume and writes the setting.
    void setShuffle(bool on);
    void setRepeatMode(RepeatMode mode);
    void setVolume(float volume);

    void playAll(const QList<FileItem>& items, bool shuffled);
    // Stops for good (the application quits): playback stops as with `stop`,
    // and the backend and the metadata probe free their media players;
    // nothing plays after it.
    void shutDown();
    bool isShutDown() const { return m_shutDown; }
    void pause();
    void resume();
    void next();
    void previous();
    void seek(double seconds);
    bool isCurrent(const FileItem& item) const;

    // The content types the media backend decodes, in its order; asked once
    // per process, on first use.
    static const QList<ContentType>& playableTypes();
    PlayerBackend& backend() { return *m_backend; }
    // Whether sound has an output device to go to.
    bool hasOutput() const;

    // Advances the clock by one tick: the service runs one each time the
    // backend's position moves into another half second of the item's time,
    // and on a pause (tests call it directly).
    void tick();

signals:
    // A field the views show changed (everything but the clock).
    void changed();
    // currentTime changed.
    void timeChanged();
    // What the desktop's media controls show should be published again.
    void nowPlayingChanged();
    // The player stopped: the desktop's media controls show nothing.
    void nowPlayingCleared();
    // The position jumped (a seek).
    void seeked();
    // Files were to play but there is no sound output device.
    void unavailable();
    // The player stopped because the files it was to play did not decode;
    // `name` is the last one's.
    void couldNotPlay(const QString& name);

private:
    HookNotifier m_notifier;
    void rebuildOrder(bool keepCurrent);
    void loadCurrent();
    void skipUnplayable();
    void didFinishItem();
    void metadataLoaded(quint64 request, const TrackMetadata& metadata);
    void itemFailed();
    QList<int> shuffledIndices(int count) const;
    void setPlaying(bool playing);
    void setCurrentTime(double seconds);
    void notify();
    void clockMoved(double seconds);

    PlayerBackend* m_backend;
    MetadataProbing* m_probe;
    UserDefaults& m_defaults;
    Workspace& m_workspace;
    // The half second of the item's time the clock last ticked in.
    double m_clockMark = -1;

    QList<FileItem> m_queue;
    QList<int> m_order;
    int m_position = 0;
    bool m_isPlaying = false;
    double m_currentTime = 0;
    double m_duration = 0;
    QString m_title;
    std::optional<QString> m_artist;
    std::optional<QImage> m_artwork;
    bool m_hasVideo = false;
    bool m_shuffle = false;
    RepeatMode m_repeatMode = RepeatMode::off;
    float m_volume = 1.0f;

    // The metadata request of the loaded item and whether its fate (plays or
    // not) is settled; 0 when none runs.
    quint64 metadataTask = 0;
    bool m_loadSettled = true;
    bool m_shutDown = false;
    int m_failureStreak = 0;
};
