/*
 * Declares the object through which QtDBus serves playback to desktop controls. Property reads go
 * through the getters and method calls arrive at the public slots, both ending at the player; the
 * Seeked signal travels the other way, raised by the service.
 */
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QVariantMap>

class MprisPlayer;
class MprisService;

// The MPRIS2 Player interface (org.mpris.MediaPlayer2.Player): transport
// methods and the playback properties. There is no OpenUri (CanOpenUri is
// not offered) and no rate or volume control from outside.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QString LoopStatus READ loopStatus)
    Q_PROPERTY(bool Shuffle READ shuffle)
    Q_PROPERTY(double Rate READ rate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)
public:
    explicit MprisPlayerAdaptor(MprisService* service);

    QString playbackStatus() const;
    QString loopStatus() const;
    bool shuffle() const;
    // Serves Rate, MinimumRate and MaximumRate alike, so clients see a range from 1.0 to 1.0,
    // which leaves no other speed to choose.
    double rate() const { return 1.0; }
    QVariantMap metadata() const;
    double volume() const;
    // In microseconds. MprisService::publish does not announce it, so clients read it when needed
    // and learn of jumps from Seeked.
    qlonglong position() const;
    bool canGoNext() const;
    bool canGoPrevious() const;
    bool canPlay() const;
    bool canPause() const;
    bool canSeek() const;
    // Constant, hence absent from the changes MprisService::publish sends.
    bool canControl() const { return true; }

public slots:
    // QtDBus exports slots under their C++ names, so these keep the capitals of the MPRIS methods.
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    // Microseconds, relative to the position.
    void Seek(qlonglong offset);
    void SetPosition(const QDBusObjectPath& trackId, qlonglong position);

signals:
    // Carries the new absolute position, unlike the relative offset that Seek takes.
    void Seeked(qlonglong position);

private:
    MprisService& m_service;
    // Bound once at construction, so the player must outlive the adaptor's use.
    MprisPlayer& m_player;
};
