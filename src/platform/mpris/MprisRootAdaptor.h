/*
 * Describes the application itself to desktop controls: fixed answers for what it does not offer,
 * and its names fetched through the service.
 */
#pragma once

#include <QDBusAbstractAdaptor>
#include <QStringList>

class MprisService;

// The MPRIS2 root interface (org.mpris.MediaPlayer2): the application can be
// neither raised nor quit from outside and has no track list.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
public:
    explicit MprisRootAdaptor(MprisService* service);

    bool canQuit() const { return false; }
    bool canRaise() const { return false; }
    bool hasTrackList() const { return false; }
    QString identity() const;
    QString desktopEntry() const;
    // Empty because no URI can be opened through these interfaces.
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }

public slots:
    // The interface requires both methods, so they exist but do nothing, in line with CanRaise and
    // CanQuit being false.
    void Raise() {}
    void Quit() {}

private:
    // Also the parent, which owns this adaptor.
    MprisService* m_service;
};
