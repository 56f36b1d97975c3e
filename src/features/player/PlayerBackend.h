#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

class QMediaPlayer;

// What the player service drives: one media player with a single source,
// its clock and its sound. The service keeps the queue and decides what
// plays; the backend only plays what it is given (QtPlayerBackend in the
// application, a scripted one in tests).
class PlayerBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PlayerBackend() override = default;

    // Replaces the current source (an empty URL removes it) and leaves the
    // player paused at its start.
    virtual void setSource(const QUrl& url) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // An exact seek, in seconds.
    virtual void seek(double seconds) = 0;
    // The playback position and the source's own length, in seconds (the
    // length is 0 while unknown).
    virtual double position() const = 0;
    virtual double itemDuration() const = 0;
    virtual bool hasSource() const = 0;
    virtual void setVolume(float volume) = 0;
    virtual void setMuted(bool muted) = 0;
    virtual bool isMuted() const = 0;
    // Whether sound has somewhere to go (an output device exists).
    virtual bool hasOutput() const = 0;
    // The media player that shows the picture, where there is one.
    virtual QMediaPlayer* mediaPlayer() { return nullptr; }
    // Frees the media player and its sound output, and with them their
    // decoding threads and the sound server's connection (the application
    // quits); the service plays nothing after it.
    virtual void release() {}

signals:
    // Both come from the event loop, never from inside a call of the
    // service's, which may set the next source on them.
    // The source played to its end.
    void itemEnded();
    // The source could not be opened or decoded.
    void itemFailed();
    // The playback position, in seconds, reported several times a second
    // while playing and when it jumps.
    void positionChanged(double seconds);
};
