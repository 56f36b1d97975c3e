#pragma once

#include "core/hooks/MediaPlaying.h"
#include "core/model/FileItem.h"

#include <QList>
#include <QObject>

#include <optional>

// The one audio and video player, with a single play queue.
class PlayerService : public QObject, public MediaPlaying {
    Q_OBJECT
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)

public:
    // The one player, made on first use.
    static PlayerService& shared();

    bool isPlaying() const override { return m_isPlaying; }
    // The queue is always empty until playback is attached, so there is no current item.
    std::optional<FileItem> current() const override { return std::nullopt; }

    // Playback is not attached yet: the queue stays empty and nothing plays.
    void play(const QList<FileItem>& items, const std::optional<FileItem>& startAt) override;
    // Without a current item nothing happens.
    void togglePause() override;
    // Leads to the idle state: nothing playing, an empty queue.
    void stop() override;
    // Music and videos, until the player reads what its backend decodes.
    bool canPlay(const FileItem& item) const override;

signals:
    void isPlayingChanged();

private:
    PlayerService();

    bool m_isPlaying = false;
};
