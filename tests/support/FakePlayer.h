#pragma once

#include "core/model/FileItem.h"
#include "ui/feature/MediaPlaying.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// A player that plays nothing: it records the queues it is asked to play.
class FakePlayer : public QObject, public MediaPlaying {
    Q_OBJECT
    Q_INTERFACES(MediaPlaying)
public:
    QList<QList<FileItem>> played;

    bool isPlaying() const override { return false; }
    std::optional<FileItem> current() const override { return std::nullopt; }
    void play(const QList<FileItem>& items, const std::optional<FileItem>&) override { played.append(items); }
    void togglePause() override {}
    void stop() override {}
};
