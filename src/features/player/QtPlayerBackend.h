#pragma once

#include "features/player/PlayerBackend.h"
#include "platform/concurrency/BackgroundWork.h"

#include <optional>

class QAudioOutput;
class QMediaPlayer;

// The player backend on Qt Multimedia: one QMediaPlayer with a QAudioOutput,
// on the FFmpeg media backend (which decodes the common audio and video
// formats and reports them truthfully).
class QtPlayerBackend : public PlayerBackend {
    Q_OBJECT
public:
    explicit QtPlayerBackend(QObject* parent = nullptr);
    ~QtPlayerBackend() override;

    // Chooses the FFmpeg media backend unless the environment names one;
    // must run before the first multimedia object is made.
    static void chooseMediaBackend();
    // The content type identifiers of what Qt Multimedia says it decodes.
    static QStringList reportedDecodableTypes();

    void setSource(const QUrl& url) override;
    void play() override;
    void pause() override;
    void seek(double seconds) override;
    double position() const override;
    double itemDuration() const override;
    bool hasSource() const override;
    void setVolume(float volume) override;
    void setMuted(bool muted) override;
    bool isMuted() const override;
    bool hasOutput() const override;
    QMediaPlayer* mediaPlayer() override { return player(); }
    void release() override;

private:
    QMediaPlayer* player();
    void reportFailure();
    void announce(void (PlayerBackend::*signal)());

    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_output = nullptr;
    float m_volume = 1.0f;
    bool m_muted = false;
    bool m_failureReported = false;
    // Counts the sources set, so that news of one replaced meanwhile is dropped.
    quint64 m_sourceSerial = 0;
    // A local file is looked at off the main thread before the player gets
    // it (the media backend opens it blocking, and a pipe put in its place
    // would hold the window): the source waiting for that look, and whether
    // it is to play once set.
    std::optional<QUrl> m_pending;
    bool m_playWanted = false;
    // Declared last: it goes first. A look hung in the file system holds
    // neither this object nor the application's end.
    Background::WorkGroup m_checks{Background::quitWait};
};
