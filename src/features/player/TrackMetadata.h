#pragma once

#include <QImage>
#include <QMetaType>
#include <QString>

#include <optional>

// What a media file says about itself, as read by the metadata probe.
struct TrackMetadata {
    bool isPlayable = false;
    std::optional<QString> title;
    // The artist, or else the album's name.
    std::optional<QString> artist;
    std::optional<QImage> artwork;
    bool hasVideo = false;
    // Seconds; 0 when unknown or not a finite number.
    double duration = 0;

    // Trims a text field; blank text gives none.
    static std::optional<QString> trimmed(const QString& text);
};

Q_DECLARE_METATYPE(TrackMetadata)
