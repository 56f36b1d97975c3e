#pragma once

#include "features/player/MetadataProbing.h"
#include "platform/concurrency/BackgroundWork.h"

#include <QTimer>

class QMediaPlayer;

// Reads metadata with a media player of its own (never the one that plays),
// giving up after 10 seconds: a file that has not opened by then counts as
// not playable.
class MediaProbe : public MetadataProbing {
    Q_OBJECT
public:
    explicit MediaProbe(QObject* parent = nullptr);
    ~MediaProbe() override;

    quint64 request(const QUrl& url) override;
    void cancel() override;
    void release() override;

    static constexpr int timeLimitMs = 10000;

private:
    QMediaPlayer* player();
    void finishLater(bool playable);
    void finish(bool playable);

    QMediaPlayer* m_player = nullptr;
    QTimer m_limit;
    quint64 m_next = 0;
    quint64 m_current = 0;
    // Declared last: it goes first. The look at a local file before the
    // player opens it (QtPlayerBackend does the same).
    Background::WorkGroup m_checks{Background::quitWait};
};
