#pragma once

#include "core/model/FileItem.h"
#include "ui/feature/Feature.h"
#include "ui/feature/MediaPlaying.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// A player that plays nothing: it takes music and videos and records the
// queues it is asked to play.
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
    bool canPlay(const FileItem& item) const override
    {
        return item.categories.contains(FileCategory::music) || item.categories.contains(FileCategory::videos);
    }
};

// A feature that offers a FakePlayer to the others, as the player feature
// offers the application's.
class FakePlayerFeature : public Feature {
public:
    QString id() const override { return QStringLiteral("fake-player"); }
    QObject* service() const override { return &m_player; }
    FakePlayer& player() const { return m_player; }

private:
    mutable FakePlayer m_player;
};
