#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

class PlayerService;
class QTemporaryDir;

// The desktop's media controls over MPRIS2: the player is published on the
// session bus as "org.mpris.MediaPlayer2.selvane" at /org/mpris/MediaPlayer2
// (root and Player interfaces); the desktop's media keys and sound menu drive
// it, and it tells them what plays (PropertiesChanged, Seeked). Artwork goes
// to a file in a private 0700 folder under $XDG_RUNTIME_DIR.
class NowPlayingBridge : public QObject {
    Q_OBJECT
public:
    static constexpr const char* serviceName = "org.mpris.MediaPlayer2.selvane";
    static constexpr const char* objectPath = "/org/mpris/MediaPlayer2";

    NowPlayingBridge(PlayerService& player, QDBusConnection bus, QObject* parent = nullptr);
    ~NowPlayingBridge() override;

    // Whether the name and the object were registered.
    bool isRegistered() const { return m_registered; }
    PlayerService& player() { return m_player; }

    // What the Player interface's properties say now.
    QString playbackStatus() const;
    QVariantMap metadata() const;
    // Microseconds.
    qint64 positionMicroseconds() const;

    // Publishes the current state (PropertiesChanged for what differs).
    void update();
    // Clears what is shown: status "Stopped", no metadata.
    void clear();

private:
    void emitChanges(const QVariantMap& changed);
    QString artworkUrl();

    PlayerService& m_player;
    QDBusConnection m_bus;
    bool m_registered = false;
    QVariantMap m_lastProperties;
    QTemporaryDir* m_artworkDir = nullptr;
    const void* m_lastArtworkKey = nullptr;
    qint64 m_lastArtworkCache = 0;
    QString m_artworkUrl;
    int m_artworkSerial = 0;
};
