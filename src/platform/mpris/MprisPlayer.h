#pragma once

#include <QString>

#include <optional>

// What the desktop's media controls (MPRIS2) see of a player and ask of it,
// in plain terms; MprisService puts it on the bus. Times are microseconds.

// The track that is current.
struct MprisTrack {
    QString id; // an object path naming the track
    QString title;
    std::optional<QString> artist;
    qint64 lengthUs = 0;
    QString url;
    QString artUrl; // empty: no artwork
};

// What the player tells the desktop when it changes (MprisService::publish).
struct MprisState {
    QString playbackStatus; // "Playing", "Paused" or "Stopped"
    std::optional<MprisTrack> track;
    bool canGoNext = false;
    bool canGoPrevious = false;
    bool canPlay = false;
    bool canPause = false;
    bool canSeek = false;
    // Left out while nothing is current.
    std::optional<bool> shuffle;
    std::optional<QString> loopStatus; // "None", "Track" or "Playlist"
};

// The player as the desktop drives it. The properties are read when the
// desktop asks for them; the methods are the desktop's requests.
class MprisPlayer {
public:
    virtual ~MprisPlayer() = default;

    // The application's name and its desktop entry's name (without ".desktop").
    virtual QString identity() const = 0;
    virtual QString desktopEntry() const = 0;

    virtual QString playbackStatus() const = 0;
    virtual QString loopStatus() const = 0;
    virtual bool shuffle() const = 0;
    virtual double volume() const = 0;
    virtual qint64 positionUs() const = 0;
    // None while nothing is current.
    virtual std::optional<MprisTrack> track() const = 0;
    virtual bool canGoNext() const = 0;
    virtual bool canGoPrevious() const = 0;
    virtual bool canPlay() const = 0;
    virtual bool canPause() const = 0;
    virtual bool canSeek() const = 0;

    virtual void next() = 0;
    virtual void previous() = 0;
    virtual void pause() = 0;
    virtual void playPause() = 0;
    virtual void stop() = 0;
    virtual void play() = 0;
    // Moves by `offsetUs` from the position.
    virtual void seek(qint64 offsetUs) = 0;
    // Moves to `positionUs` in the current track (the desktop named it: a
    // request for another track never arrives here).
    virtual void setPosition(qint64 positionUs) = 0;
};
