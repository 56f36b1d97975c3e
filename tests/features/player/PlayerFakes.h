#pragma once

#include "core/model/FileItem.h"
#include "features/player/MetadataProbing.h"
#include "features/player/PlayerBackend.h"
#include "platform/workspace/Workspace.h"

#include <QList>
#include <QStringList>
#include <QUrl>

// A player backend that plays nothing: it records what it was told and lets
// the test set the clock and raise the end or a failure of an item.
class FakePlayerBackend : public PlayerBackend {
public:
    QList<QUrl> sources;
    QList<double> seeks;
    bool playing = false;
    bool muted = false;
    // Stays at -1 until setVolume() is called.
    float volume = -1;
    double clock = 0;
    double length = 0;
    bool output = true;

    // A new source stops and rewinds, but length, volume and mute keep their values, so a test
    // sets the length itself.
    void setSource(const QUrl& url) override
    {
        sources.append(url);
        clock = 0;
        playing = false;
    }
    void play() override { playing = true; }
    void pause() override { playing = false; }
    // Moves the clock without a signal; report() is the one that also emits positionChanged.
    void seek(double seconds) override
    {
        seeks.append(seconds);
        clock = seconds;
    }
    double position() const override { return clock; }
    double itemDuration() const override { return length; }
    // Setting an empty URL counts as having no source, even though it is recorded.
    bool hasSource() const override { return !sources.isEmpty() && !sources.last().isEmpty(); }
    void setVolume(float v) override { volume = v; }
    void setMuted(bool m) override { muted = m; }
    bool isMuted() const override { return muted; }
    bool hasOutput() const override { return output; }

    void end() { emit itemEnded(); }
    // The position moves, as the playing media reports it.
    void report(double seconds)
    {
        clock = seconds;
        emit positionChanged(seconds);
    }
    void fail() { emit itemFailed(); }
};

// A metadata probe whose answers the test gives.
class FakeMetadataProbe : public MetadataProbing {
public:
    QList<QUrl> requested;
    quint64 last = 0;
    int cancels = 0;

    // Numbers start at 1, and no answer comes until the test gives one.
    quint64 request(const QUrl& url) override
    {
        requested.append(url);
        return ++last;
    }
    // Only counted: the last number stays, so a test can still send an answer after a cancel.
    void cancel() override { ++cancels; }
    void answer(quint64 request, const TrackMetadata& metadata) { emit loaded(request, metadata); }
    void answerPlayable(double duration = 0)
    {
        TrackMetadata md;
        md.isPlayable = true;
        md.duration = duration;
        answer(last, md);
    }
    void answerUnplayable() { answer(last, TrackMetadata{}); }
};

class FakePlayerWorkspace : public Workspace {
public:
    QList<QUrl> opened;
    void open(const QUrl& url) override { opened.append(url); }
    void reveal(const QList<QUrl>&) override {}
    void copyText(const QString&) override {}
    bool prepareTrash() override { return false; }
    TrashOutcome moveToTrash(const QString&) override { return {}; }
};

// The type and category given here replace whatever fromPath() derived from the name.
inline FileItem playerTestItem(const QString& name, FileCategory category = FileCategory::music,
                               const QString& type = QStringLiteral("public.mp3"))
{
    FileItem item = FileItem::fromPath(QStringLiteral("/music/") + name);
    item.contentType = type;
    item.categories = FileCategorySet{category};
    return item;
}
