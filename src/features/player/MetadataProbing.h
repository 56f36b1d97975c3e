#pragma once

#include "TrackMetadata.h"

#include <QObject>
#include <QUrl>

// Reads a media file's metadata without touching the player that plays (a
// load on the playing player would interrupt playback). One request at a
// time: a new request replaces the one still running, whose answer is never
// given.
class MetadataProbing : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~MetadataProbing() override = default;

    // Starts reading `url`; `loaded` follows from the event loop, never
    // before this returns, with the request's number (the value returned
    // here).
    virtual quint64 request(const QUrl& url) = 0;
    virtual void cancel() = 0;
    // Cancels and frees what reads (the application quits); no request follows.
    virtual void release() { cancel(); }

signals:
    void loaded(quint64 request, const TrackMetadata& metadata);
};
