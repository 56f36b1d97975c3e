/*
 * Puts the media player into the application: it makes the one PlayerService and wraps it in the
 * buttons, menu entry, bars and desktop controls through which it is reached. makeServices comes
 * first; until then the hook methods return empty lists and start does nothing. The hooks hold a
 * plain pointer to the service, so the feature has to outlive whatever was built from them. Each
 * hook leads to a call on the service, and the service's signals bring failures back as toasts.
 * The self-check writes its own WAV tones and plays them through the same service.
 */
#include "PlayerFeature.h"

#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/model/Fmt.h"
#include "features/player/MediaProbe.h"
#include "features/player/MiniPlayerBar.h"
#include "features/player/NowPlayingBridge.h"
#include "features/player/PlayAllButtons.h"
#include "features/player/PlayerBackend.h"
#include "features/player/PlayerService.h"
#include "features/player/QtPlayerBackend.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/files/PrivateFolder.h"
#include "platform/workspace/Workspace.h"
#include "ui/feature/FeatureContext.h"
#include "ui/widgets/FileOpener.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>

namespace {
// Low byte first, as WAV files need on any host: 0x1234 is written as 34 12.
void put16(QByteArray& out, quint16 v)
{
    out.append(char(v & 0xff));
    out.append(char(v >> 8));
}
void put32(QByteArray& out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xff));
}
} // namespace

PlayerFeature::PlayerFeature() = default;

PlayerFeature::~PlayerFeature()
{
    // The connections are dropped before the members are destroyed, so no toast can be raised
    // while the service is going down.
    for (const QMetaObject::Connection& c : std::as_const(m_failureToasts))
        QObject::disconnect(c);
}

void PlayerFeature::makeServices()
{
    // A second call keeps the first service, because the hooks and the media controls hold its
    // address. The service becomes the parent of the backend and the probe passed here.
    if (!m_player)
        m_player = std::make_unique<PlayerService>(new QtPlayerBackend, new MediaProbe, UserDefaults::standard(),
                                                   Workspace::desktop());
}

// Null until makeServices has run.
QObject* PlayerFeature::service() const { return m_player.get(); }

void PlayerFeature::start(const FeatureContext& context)
{
    // Starting again first drops the earlier connections; otherwise one failure would raise a
    // toast for every start.
    if (!m_player)
        return;
    // Whatever asked the player to play (a play button, a menu, the
    // desktop's controls), the window says why nothing plays.
    for (const QMetaObject::Connection& c : std::as_const(m_failureToasts))
        QObject::disconnect(c);
    m_failureToasts.clear();
    if (context.windowState)
        m_failureToasts = reportFailures(*m_player, *context.windowState);
    // The desktop's media controls, on the application's bus connection; a
    // missing or silent bus leaves them off and the player plays all the same.
    if (!nowPlaying && context.bus)
        nowPlaying = std::make_unique<NowPlayingBridge>(*m_player, *context.bus);
}

void PlayerFeature::stop()
{
    // The service is shut down but not deleted, so buttons and menus that still point to it stay
    // valid until the feature itself goes.
    if (m_player)
        m_player->shutDown();
}

QList<CellAction> PlayerFeature::cellActions() const
{
    if (!m_player)
        return {};
    // The closures below capture this pointer and not the feature; they are valid as long as the
    // service lives.
    PlayerService* player = m_player.get();
    CellAction play;
    play.id = QStringLiteral("player.play");
    play.symbol = QStringLiteral("play.fill");
    play.toolTip = QStringLiteral("Play");
    // Narrower than isPlayable, which takes videos too: a video gets no button on its cell but can
    // still be played from the context menu.
    play.appliesTo = [](const FileItem& item) {
        return item.categories.contains(FileCategory::music) && PlayerService::isPlayable(item);
    };
    // A current but paused file shows the play symbol again, while `highlighted` below stays on
    // for it.
    play.symbolFor = [player](const FileItem& item) {
        return player->isCurrent(item) && player->isPlaying() ? QStringLiteral("pause.fill")
                                                              : QStringLiteral("play.fill");
    };
    play.highlighted = [player](const FileItem& item) { return player->isCurrent(item); };
    play.changes = &player->notifier();
    // On the current file the button pauses or resumes and leaves the queue alone. On another file
    // the whole displayed list becomes the queue, starting at that file; the service filters out
    // what it can't play. With nothing displayed, the file is queued alone.
    play.trigger = [player](const FileItem& item, const QList<FileItem>& displayed) {
        if (player->isCurrent(item)) {
            player->togglePause();
            return;
        }
        player->play(displayed.isEmpty() ? QList<FileItem>{item} : displayed, item);
    };
    return {play};
}

QList<ContextMenuEntry> PlayerFeature::contextMenuEntries() const
{
    if (!m_player)
        return {};
    return {playEntry(*m_player)};
}

ContextMenuEntry PlayerFeature::playEntry(PlayerService& service)
{
    // The entry keeps the address of `service`, which must outlive it.
    PlayerService* player = &service;
    ContextMenuEntry play;
    play.leading = true;
    play.title = playTitle(1);
    play.appliesTo = [](const QList<FileItem>& items) { return !playableItems(items).isEmpty(); };
    // Only playable files count: with two songs and a text file selected the title is "Play 2
    // Items", and those two are what `run` queues.
    play.titleFor = [](const QList<FileItem>& items) { return playTitle(playableItems(items).size()); };
    play.run = [player](const QList<FileItem>& items) {
        // Filtered again here, so that `first` is never taken from an empty list even if appliesTo
        // was not asked before.
        const QList<FileItem> playable = playableItems(items);
        if (!playable.isEmpty())
            player->play(playable, playable.first());
    };
    return play;
}

QList<FileItem> PlayerFeature::playableItems(const QList<FileItem>& items)
{
    QList<FileItem> out;
    for (const FileItem& item : items)
        if (PlayerService::isPlayable(item))
            out.append(item);
    return out;
}

QString PlayerFeature::playTitle(qsizetype count)
{
    // A count of 0 would read as a plural; playEntry avoids showing that by not applying to a
    // selection without playable files.
    return count == 1 ? QStringLiteral("Play")
                      : QStringLiteral("Play ") + Fmt::number(count) + QStringLiteral(" Items");
}

QList<OverlayBar> PlayerFeature::overlayBars() const
{
    if (!m_player)
        return {};
    PlayerService* player = m_player.get();
    OverlayBar bar;
    bar.order = 10;
    bar.make = [player](const PageContext&, QWidget* parent) -> QWidget* { return new MiniPlayerBar(*player, parent); };
    return {bar};
}

QList<HeaderAction> PlayerFeature::headerActions() const
{
    if (!m_player)
        return {};
    PlayerService* player = m_player.get();
    HeaderAction playAll;
    playAll.appliesTo = [](const SidebarItem& page) { return page == SidebarItem::category(FileCategory::music); };
    // The page's files are handed on as a function and not as a list, so this hook takes no
    // snapshot of them.
    playAll.make = [player](std::function<QList<FileItem>()> items, QWidget* parent) -> QWidget* {
        return new PlayAllButtons(*player, std::move(items), parent);
    };
    return {playAll};
}

QList<SelfCheck::FeatureCheck> PlayerFeature::selfChecks() const
{
    // Run after the services were made.
    return {SelfCheck::FeatureCheck{8, QStringLiteral("player"), [this](LibraryStore& store) {
                                        // The service is looked up when the check runs, not when
                                        // this list is built.
                                        return SelfCheck::checked(selfCheck(*m_player, store));
                                    }}};
}

bool PlayerFeature::writeTone(const QString& path, double seconds, double hz, bool integer, QString* error)
{
    // The file is assembled in memory: first the samples, whose size the header needs, then the
    // chunks, then the RIFF header around them. 1.5 s gives 66,150 frames, or 264,600 bytes of
    // samples as float and 132,300 as 16-bit.
    constexpr quint32 rate = 44100;
    const quint32 frames = quint32(seconds * rate);
    const quint16 bytes = integer ? 2 : 4;
    QByteArray data;
    data.reserve(int(frames * bytes));
    for (quint32 i = 0; i < frames; ++i) {
        // The factor 0.2 is the amplitude: a 16-bit sample peaks near 0.2 * 32767, about 6553, far
        // from overflowing.
        const float sample = float(std::sin(2.0 * M_PI * hz * double(i) / rate)) * 0.2f;
        if (integer) {
            put16(data, quint16(qint16(std::lround(sample * 32767.0f))));
        } else {
            quint32 bits;
            // Copies the float's bit pattern; a cast to quint32 would convert the value and lose
            // the fraction.
            std::memcpy(&bits, &sample, 4);
            put32(data, bits);
        }
    }
    QByteArray out("RIFF");
    QByteArray body("WAVE");
    body.append("fmt ");
    // The format chunk is 16 bytes for PCM. The float form has 18, the last two being the zero
    // extension size appended below; the number must match what follows or readers lose the next
    // chunk.
    put32(body, integer ? 16 : 18);
    put16(body, integer ? 1 : 3); // PCM or IEEE float
    put16(body, 1);
    // Sample rate, bytes per second, bytes per frame, bits per sample. For mono float these are
    // 44100, 176400, 4 and 32.
    put32(body, rate);
    put32(body, rate * bytes);
    put16(body, bytes);
    put16(body, quint16(bytes * 8));
    if (!integer) {
        put16(body, 0);
        // Formats other than PCM carry a fact chunk with the number of frames.
        body.append("fact");
        put32(body, 4);
        put32(body, frames);
    }
    body.append("data");
    put32(body, quint32(data.size()));
    body.append(data);
    // The RIFF size counts everything after itself, "WAVE" included. The 1.5 s float tone has 50
    // bytes of headers in `body`, so 264,650 is written here and the file is 264,658 bytes long.
    put32(out, quint32(body.size()));
    out.append(body);

    QFile file(path);
    // NewOnly makes opening fail when the path already exists, so an existing file is never
    // overwritten.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(out) != out.size()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

QCoro::Task<bool> PlayerFeature::selfCheck(PlayerService& player, LibraryStore& store)
{
    const QList<FileItem> music = store.collections().value(FileCategory::music).items;
    qsizetype playable = 0;
    for (const FileItem& item : music)
        if (PlayerService::isPlayable(item))
            ++playable;
    SelfCheck::print(QStringLiteral("  player: music=%1 playable=%2 avTypes=%3")
                         .arg(music.size())
                         .arg(playable)
                         .arg(PlayerService::playableTypes().size()));

    // A private folder, removed afterwards by descriptor, never through a link.
    PrivateFolder folder(QDir::tempPath(), "player-selfcheck-");
    const QStringList tones{folder.filePath(QStringLiteral("tone1.wav")), folder.filePath(QStringLiteral("tone2.wav"))};
    QString error;
    bool written = folder.isValid();
    if (!written)
        error = QStringLiteral("no folder can be made in ") + QDir::tempPath();
    // Evaluation stops at the first failure, so `error` keeps the message that belongs to it.
    written = written && writeTone(tones[0], 1.5, 440, false, &error) && writeTone(tones[1], 1.5, 880, false, &error);
    if (!written) {
        SelfCheck::print(QStringLiteral("  player: FAILED to generate test tone: ") + error);
        co_return false;
    }

    QList<FileItem> records;
    for (const QString& t : tones) {
        FileItem item = FileItem::fromPath(t);
        // isPlayable asks for both a content type and a music or video category, so the records
        // get them here without going through the library.
        item.contentType = QStringLiteral("com.microsoft.waveform-audio");
        item.categories = FileCategorySet{FileCategory::music};
        records.append(item);
    }

    // The first tone's metadata, read the way the player reads it.
    MediaProbe probe;
    const quint64 request = probe.request(QUrl::fromLocalFile(tones[0]));
    TrackMetadata tone;
    for (;;) {
        // Answers carry the number of their request; one with another number is passed over and
        // the wait goes on.
        const auto [answered, metadata] = co_await qCoro(&probe, &MetadataProbing::loaded);
        if (answered == request) {
            tone = metadata;
            break;
        }
    }

    if (!player.hasOutput())
        SelfCheck::print(QStringLiteral("  player: no sound output device"));
    // Muted on the backend, so the clock runs as usual while nothing is heard and the stored
    // volume setting is not touched.
    player.backend().setMuted(true);
    player.play(records, records.first());
    // The tone has started once the clock shows it past 0.2 s while playing.
    // A sound server can take most of a second to start a stream on a busy
    // machine, so the check looks every 0.1 s for up to 5 s.
    const auto started = [&player] { return player.currentTime() > 0.2 && player.isPlaying(); };
    QElapsedTimer waited;
    waited.start();
    // The wait also ends when nothing is current: play refused for lack of an output, or both
    // tones failed and the service stopped. Awaiting the timer keeps the event loop running, which
    // the position reports need.
    while (!started() && player.current() && waited.elapsed() < 5000) {
        QTimer wait;
        wait.setSingleShot(true);
        wait.start(100);
        co_await wait;
    }
    // Kept before next is called, because loading the second tone sets the clock back to 0.
    const bool advanced = started();
    player.next();
    const std::optional<FileItem> second = player.current();
    // This holds with shuffle on as well: play puts the requested first tone at the head of the
    // order, which leaves the second as the only one to follow.
    const bool next = second && second->path == records[1].path;
    const bool allPlayable = PlayerService::isPlayable(records[0]) && PlayerService::isPlayable(records[1]);
    const bool ok = tone.isPlayable && advanced && next && allPlayable;
    const auto yesNo = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    SelfCheck::print(QStringLiteral("  player: tone playable=%1 duration=%2s advanced=%3 next=%4 \u2192 %5")
                         .arg(yesNo(tone.isPlayable))
                         .arg(QString::asprintf("%.1f", tone.duration))
                         .arg(yesNo(advanced), yesNo(next), ok ? QStringLiteral("ok") : QStringLiteral("FAILED")));
    // Stopping removes the source and empties the queue before the folder with the tones is
    // deleted.
    player.stop();
    player.backend().setMuted(false);
    folder.remove();
    co_return ok;
}

QList<QMetaObject::Connection> PlayerFeature::reportFailures(PlayerService& player, AppState& state)
{
    // `state` is the context object of both connections, so Qt drops them when it is destroyed and
    // the captured reference is not used afterwards. The caller keeps the returned handles to
    // disconnect earlier.
    return {QObject::connect(&player, &PlayerService::unavailable, &state,
                             [&state] {
                                 state.showToast(QStringLiteral("The player is unavailable: there is no sound output"),
                                                 QStringLiteral("exclamationmark.triangle"), 3);
                             }),
            // The beep is not heard without sound: the window names the file.
            QObject::connect(&player, &PlayerService::couldNotPlay, &state, [&state](const QString& name) {
                state.showToast(couldNotPlayMessage(name), QStringLiteral("exclamationmark.triangle"), 3);
            })};
}

QString PlayerFeature::couldNotPlayMessage(const QString& name)
{
    return QStringLiteral("Couldn\u2019t play ") + FileOpener::quotedName(name)
        + QStringLiteral(": the file could not be decoded");
}
