#pragma once

#include "platform/mpris/MprisPlayer.h"
#include "platform/sessionbus/BusConnection.h"

#include <QObject>
#include <QString>

#include <memory>

class MprisService;
class PlayerService;
class PrivateFolder;

// The desktop's media controls over MPRIS2: the player is published on the
// session bus as "org.mpris.MediaPlayer2.selvane" (MprisService); the
// desktop's media keys and sound menu drive it, and it tells them what plays.
// Artwork goes to a file in a private 0700 folder under $XDG_RUNTIME_DIR.
class NowPlayingBridge : public QObject, public MprisPlayer {
    Q_OBJECT
public:
    static constexpr const char* serviceName = "org.mpris.MediaPlayer2.selvane";

    NowPlayingBridge(PlayerService& player, const BusConnection& bus, QObject* parent = nullptr);
    ~NowPlayingBridge() override;

    // Whether the name and the object were registered.
    bool isRegistered() const;
    PlayerService& player() { return m_player; }

    // MprisPlayer: what the desktop reads and asks.
    QString identity() const override;
    QString desktopEntry() const override;
    QString playbackStatus() const override;
    QString loopStatus() const override;
    bool shuffle() const override;
    double volume() const override;
    qint64 positionUs() const override;
    std::optional<MprisTrack> track() const override;
    bool canGoNext() const override;
    bool canGoPrevious() const override;
    bool canPlay() const override;
    bool canPause() const override;
    bool canSeek() const override;
    void next() override;
    void previous() override;
    void pause() override;
    void playPause() override;
    void stop() override;
    void play() override;
    void seek(qint64 offsetUs) override;
    void setPosition(qint64 positionUs) override;

    // Publishes the current state (PropertiesChanged for what differs).
    void update();
    // Clears what is shown: status "Stopped", no metadata.
    void clear();

private:
    QString makeArtwork();
    // Removes the picture last written, by the folder's descriptor.
    void removeArtwork();

    PlayerService& m_player;
    MprisService* m_service;
    // Where the artwork is written for the desktop to show, removed when the
    // bridge ends.
    std::unique_ptr<PrivateFolder> m_artworkDir;
    qint64 lastArtwork = 0;
    QString cachedArtwork;
    // The picture's name in the folder.
    QByteArray m_artworkName;
    int m_artworkSerial = 0;
};
