#pragma once

#include "ui/feature/Feature.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMetaObject>

#include <memory>

class AppState;
class LibraryStore;
class NowPlayingBridge;
class PlayerService;

// The media player: the mini player bar, the play button on music cells, the
// Music page's "Play All" and "Shuffle", the desktop's media controls and
// the player's self-check.
class PlayerFeature : public Feature {
public:
    PlayerFeature();
    ~PlayerFeature() override;

    QString id() const override { return QStringLiteral("player"); }
    // The player (Qt Multimedia, the standard settings, the desktop), offered
    // as MediaPlaying.
    void makeServices() override;
    QObject* service() const override;
    PlayerService* player() const { return m_player.get(); }
    void start(const FeatureContext& context) override;
    // Playback stops and the media backend is released.
    void stop() override;
    QList<CellAction> cellActions() const override;
    // "Play" (one playable file) or "Play N Items" (several) before the
    // menu's own entries: plays the playable files among those the menu is
    // for, from the first.
    QList<ContextMenuEntry> contextMenuEntries() const override;
    // That entry, for `player`.
    static ContextMenuEntry playEntry(PlayerService& player);
    QList<OverlayBar> overlayBars() const override;
    QList<HeaderAction> headerActions() const override;
    QList<SelfCheck::FeatureCheck> selfChecks() const override;

    // The self-check: counts the library's playable music, then plays two
    // generated tones through the player, muted.
    static QCoro::Task<bool> selfCheck(PlayerService& player, LibraryStore& store);
    // The files among `items` the player takes, in their order.
    static QList<FileItem> playableItems(const QList<FileItem>& items);
    // "Play" for one file, "Play N Items" for several.
    static QString playTitle(qsizetype count);
    // What the window says when the player stopped on a file that does not
    // decode.
    static QString couldNotPlayMessage(const QString& name);
    // Says over the window, through `state`'s toast, why `player` plays
    // nothing: no sound output, or files that do not decode.
    static QList<QMetaObject::Connection> reportFailures(PlayerService& player, AppState& state);
    // Writes a WAV test tone: 32-bit float (16-bit PCM with `integer`), mono,
    // 44,100 Hz, amplitude 0.2. Answers whether the file was written.
    static bool writeTone(const QString& path, double seconds, double hz, bool integer = false,
                          QString* error = nullptr);

private:
    std::unique_ptr<PlayerService> m_player;
    // Declared after the player: it goes first.
    std::unique_ptr<NowPlayingBridge> nowPlaying;
    QList<QMetaObject::Connection> m_failureToasts;
};
