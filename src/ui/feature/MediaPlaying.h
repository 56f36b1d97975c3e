#pragma once

#include "core/model/FileItem.h"

#include <QList>
#include <QObject>

#include <optional>

// The one audio and video player.
class MediaPlaying {
public:
    virtual ~MediaPlaying() = default;

    // Whether playback runs.
    virtual bool isPlaying() const = 0;
    // The item being played, if any.
    virtual std::optional<FileItem> current() const = 0;
    // Plays the items as a new queue, starting at `startAt` or at the first item.
    virtual void play(const QList<FileItem>& items, const std::optional<FileItem>& startAt) = 0;
    // Pauses when playing, resumes when paused.
    virtual void togglePause() = 0;
    // Stops playback and empties the queue.
    virtual void stop() = 0;

protected:
    MediaPlaying() = default;
    MediaPlaying(const MediaPlaying&) = delete;
    MediaPlaying& operator=(const MediaPlaying&) = delete;
};

Q_DECLARE_INTERFACE(MediaPlaying, "com.mirovant.selvane.MediaPlaying")
