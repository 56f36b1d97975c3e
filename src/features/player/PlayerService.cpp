/*
 * Runs a play queue on top of a backend that knows only one source at a time. m_queue holds the
 * files, m_order holds indices into it in playing order, and m_position points into m_order;
 * shuffling rewrites the order and leaves the queue alone. Methods that change the item end in
 * loadCurrent, which starts the backend and asks the probe for metadata at the same time. The
 * answers arrive later as signals and either fill in title and length or lead to skipUnplayable,
 * which moves on or stops. State is changed first and announced afterwards, so listeners read
 * finished values.
 */
#include "PlayerService.h"

#include "core/services/FileActions.h"
#include "features/player/MetadataProbing.h"
#include "features/player/PlayerBackend.h"
#include "features/player/QtPlayerBackend.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/workspace/Workspace.h"

#include <QApplication>
#include <QDebug>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace {
const QString shuffleKey = QStringLiteral("player.shuffle");
const QString repeatKey = QStringLiteral("player.repeat");
const QString volumeKey = QStringLiteral("player.volume");

// A file name as it may appear in a log line: control characters escaped.
QString loggable(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}
} // namespace

// The name is what the settings store, so renaming one makes a saved choice unreadable and it
// falls back to off.
QString PlayerService::repeatModeName(RepeatMode mode)
{
    switch (mode) {
    case RepeatMode::all: return QStringLiteral("all");
    case RepeatMode::one: return QStringLiteral("one");
    case RepeatMode::off: break;
    }
    return QStringLiteral("off");
}

std::optional<PlayerService::RepeatMode> PlayerService::repeatModeFromName(const QString& name)
{
    // Compares against repeatModeName, so the two directions can't drift apart. An unknown or
    // empty name gives nullopt.
    for (RepeatMode m : {RepeatMode::off, RepeatMode::all, RepeatMode::one})
        if (repeatModeName(m) == name)
            return m;
    return std::nullopt;
}

PlayerService::RepeatMode PlayerService::nextRepeatMode(RepeatMode mode)
{
    switch (mode) {
    case RepeatMode::off: return RepeatMode::all;
    case RepeatMode::all: return RepeatMode::one;
    case RepeatMode::one: break;
    }
    return RepeatMode::off;
}

PlayerService::PlayerService(PlayerBackend* backend, MetadataProbing* probe, UserDefaults& defaults,
                             Workspace& workspace, QObject* parent)
    : QObject(parent), m_backend(backend), m_probe(probe), m_defaults(defaults), m_workspace(workspace)
{
    m_backend->setParent(this);
    m_probe->setParent(this);

    // The stored settings go straight into the fields; the setters would write them back and send
    // signals.
    m_shuffle = m_defaults.boolValue(shuffleKey).value_or(false);
    m_repeatMode = repeatModeFromName(m_defaults.string(repeatKey).value_or(QString())).value_or(RepeatMode::off);
    const std::optional<double> storedVolume = m_defaults.doubleValue(volumeKey);
    // NaN is tested apart because clamp would let it through. Stored values out of range are
    // pulled in: 1.7 becomes 1.0 and -0.2 becomes 0.
    if (!storedVolume || std::isnan(*storedVolume))
        m_volume = 1.0f;
    else
        m_volume = float(std::clamp(*storedVolume, 0.0, 1.0));
    m_backend->setVolume(m_volume);

    connect(m_backend, &PlayerBackend::positionChanged, this, &PlayerService::clockMoved);
    connect(m_backend, &PlayerBackend::itemEnded, this, &PlayerService::didFinishItem);
    connect(m_backend, &PlayerBackend::itemFailed, this, &PlayerService::itemFailed);
    connect(m_probe, &MetadataProbing::loaded, this, &PlayerService::metadataLoaded);
}

PlayerService::~PlayerService() = default;

std::optional<FileItem> PlayerService::current() const
{
    // With queue A, B, C, order 2, 0, 1 and position 1, the current file is A. An empty order has
    // no current file, which is how a stopped player is recognised throughout.
    if (m_position >= 0 && m_position < m_order.size())
        return m_queue.at(m_order.at(m_position));
    return std::nullopt;
}

bool PlayerService::hasNext() const
{
    // Under repeat all there is a next item even in a queue of one. Repeat one does not count,
    // since it affects only what happens when an item ends by itself.
    return m_position + 1 < m_order.size() || (m_repeatMode == RepeatMode::all && !m_order.isEmpty());
}

const QList<ContentType>& PlayerService::playableTypes()
{
    static const QList<ContentType> types = [] {
        QList<ContentType> made;
        for (const QString& id : QtPlayerBackend::reportedDecodableTypes())
            if (const auto type = ContentType::fromIdentifier(id))
                made.append(*type);
        return made;
    }();
    return types;
}

bool PlayerService::isPlayable(const FileItem& item)
{
    if (!item.categories.contains(FileCategory::music) && !item.categories.contains(FileCategory::videos))
        return false;
    const std::optional<ContentType> type = item.utType();
    if (!type)
        return false;
    const QList<ContentType>& types = playableTypes();
    // Conformance and not equality, so a more specific type than the one the backend names is
    // accepted too.
    return std::any_of(types.begin(), types.end(), [&](const ContentType& t) { return type->conformsTo(t); });
}

bool PlayerService::hasOutput() const { return m_backend->hasOutput(); }

QList<int> PlayerService::shuffledIndices(int count) const
{
    QList<int> indices(count);
    for (int i = 0; i < count; ++i)
        indices[i] = i;
    // The system generator needs no seed, so the order differs from one run to the next.
    std::shuffle(indices.begin(), indices.end(), *QRandomGenerator::system());
    return indices;
}

void PlayerService::play(const QList<FileItem>& items, const std::optional<FileItem>& startAt)
{
    if (m_shutDown)
        return;
    QList<FileItem> playable;
    for (const FileItem& item : items)
        if (isPlayable(item))
            playable.append(item);
    if (playable.isEmpty()) {
        // Nothing the player takes: the file goes to its own application and
        // whatever plays goes on.
        std::optional<FileItem> open = startAt;
        // Without a start file the first one is opened. This branch comes before the output check,
        // so it works without a sound device as well.
        if (!open && !items.isEmpty())
            open = items.first();
        if (open)
            FileActions::open({*open}, m_workspace);
        return;
    }
    if (!m_backend->hasOutput()) {
        // Nowhere for the sound to go: the queue stays as it was.
        emit unavailable();
        return;
    }

    m_queue = playable;
    int start = 0;
    bool found = false;
    if (startAt) {
        for (int i = 0; i < m_queue.size(); ++i) {
            // Files are matched by path and the first match wins. If the start file was filtered
            // out as unplayable, nothing is found and playing begins at the head of the order.
            if (m_queue.at(i).path == startAt->path) {
                start = i;
                found = true;
                break;
            }
        }
    }
    if (m_shuffle) {
        m_order = shuffledIndices(int(m_queue.size()));
        if (found) {
            // The requested file moves to the front and the others keep their random order: with
            // start 2, the order 1, 2, 3, 0 becomes 2, 1, 3, 0.
            m_order.removeOne(start);
            m_order.prepend(start);
        }
        m_position = 0;
    } else {
        m_order.clear();
        for (int i = 0; i < m_queue.size(); ++i)
            m_order.append(i);
        // The files before the start stay in the order, so previous can reach them.
        m_position = found ? start : 0;
    }
    // A new request starts its own count of failures; those of the old queue must not stop it
    // early.
    m_failureStreak = 0;
    loadCurrent();
}

void PlayerService::shutDown()
{
    if (m_shutDown)
        return;
    // Stopping still uses the probe and the backend, so it has to come before they are released.
    // It also empties the queue, and with play and playAll barred by the flag nothing fills it
    // again, which leaves resume and next without effect.
    stop();
    m_shutDown = true;
    m_probe->release();
    m_backend->release();
}

void PlayerService::playAll(const QList<FileItem>& items, bool shuffled)
{
    if (m_shutDown)
        return;
    // This changes the stored shuffle setting too, not just this one playback.
    if (shuffled != m_shuffle)
        setShuffle(shuffled);
    if (!shuffled) {
        play(items, std::nullopt);
        return;
    }
    QList<FileItem> playable;
    for (const FileItem& item : items)
        if (isPlayable(item))
            playable.append(item);
    if (playable.isEmpty()) {
        // Goes through play all the same, which opens the first file in its own application.
        play(items, std::nullopt);
        return;
    }
    // `bounded` excludes its upper limit, so the index is in range; it needs the non-empty list
    // checked above. With shuffle on, play puts the drawn file first.
    play(items, playable.at(int(QRandomGenerator::system()->bounded(qint64(playable.size())))));
}

void PlayerService::rebuildOrder(bool keepCurrent)
{
    if (m_queue.isEmpty())
        return;
    // Read before m_order is overwritten, since the position means nothing in the new order.
    // Playback is not touched; only what comes before and after the current item changes.
    std::optional<int> currentIndex;
    if (keepCurrent && m_position >= 0 && m_position < m_order.size())
        currentIndex = m_order.at(m_position);
    if (!m_shuffle) {
        m_order.clear();
        for (int i = 0; i < m_queue.size(); ++i)
            m_order.append(i);
        // In natural order position and queue index are the same. With order 2, 0, 3, 1 and
        // position 2 the current index is 3, so the position becomes 3.
        m_position = currentIndex.value_or(0);
    } else {
        m_order = shuffledIndices(int(m_queue.size()));
        if (currentIndex) {
            m_order.removeOne(*currentIndex);
            m_order.prepend(*currentIndex);
        }
        // The current item now leads, so every other file is still to come, including those
        // already heard.
        m_position = 0;
    }
    notify();
}

void PlayerService::next()
{
    if (m_order.isEmpty())
        return;
    if (m_position + 1 < m_order.size()) {
        ++m_position;
    } else {
        // At the end only repeat all goes on. Under repeat one a call to next still moves to the
        // following item, and does nothing on the last.
        if (m_repeatMode != RepeatMode::all)
            return;
        // Each round gets a fresh order, in which the item just played may come first again.
        if (m_shuffle)
            m_order = shuffledIndices(int(m_queue.size()));
        m_position = 0;
    }
    loadCurrent();
}

void PlayerService::previous()
{
    if (m_order.isEmpty())
        return;
    // More than 3 s into an item, or on the first one, the item starts over: at 3.5 s it restarts,
    // at 2 s the one before is loaded. There is no wrap to the end, even under repeat all.
    if (m_currentTime > 3.0 || m_position == 0) {
        seek(0);
        return;
    }
    --m_position;
    loadCurrent();
}

void PlayerService::seek(double seconds)
{
    double t = seconds;
    // A length of 0 means unknown, so there is no upper limit then. With a length of 200, a seek
    // to 250 goes to 200.
    if (m_duration > 0)
        t = std::min(t, m_duration);
    // Written as a negation so that NaN, for which every comparison is false, becomes 0 along with
    // negative values.
    if (!(t >= 0))
        t = 0;
    setCurrentTime(t);
    m_backend->seek(t);
    emit nowPlayingChanged();
    emit seeked();
}

void PlayerService::togglePause()
{
    if (!current())
        return;
    if (m_isPlaying)
        pause();
    else
        resume();
}

void PlayerService::pause()
{
    m_backend->pause();
    // The clock shows where the item stopped, not the last half second.
    tick();
    setPlaying(false);
    emit nowPlayingChanged();
}

void PlayerService::resume()
{
    if (!current())
        return;
    // Within the last quarter second the item starts over: with a length of 200 s that is from
    // 199.75 s on. didFinishItem leaves the clock at the full length, so playing again after the
    // end lands here.
    if (m_duration > 0 && m_currentTime >= m_duration - 0.25)
        m_backend->seek(0);
    m_backend->play();
    setPlaying(true);
    emit nowPlayingChanged();
}

void PlayerService::stop()
{
    m_probe->cancel();
    // With no request pending and the load settled, an answer or failure still on its way is
    // ignored.
    metadataTask = 0;
    m_loadSettled = true;
    m_backend->pause();
    m_backend->setSource(QUrl());
    // -1 matches no half second from 0 up, so the first position of the next item ticks the clock.
    m_clockMark = -1;
    m_queue.clear();
    m_order.clear();
    m_position = 0;
    // Set directly and not through setPlaying, so that listeners hear once, after all fields are
    // reset.
    m_isPlaying = false;
    m_currentTime = 0;
    m_duration = 0;
    m_title.clear();
    m_artist.reset();
    m_artwork.reset();
    m_hasVideo = false;
    notify();
    emit timeChanged();
    emit nowPlayingCleared();
}

bool PlayerService::isCurrent(const FileItem& item) const
{
    const std::optional<FileItem> c = current();
    return c && c->path == item.path;
}

void PlayerService::setShuffle(bool on)
{
    m_shuffle = on;
    m_defaults.setBool(shuffleKey, on);
    rebuildOrder(true);
    // rebuildOrder returns without a signal when the queue is empty, so the change of the setting
    // is announced here as well.
    notify();
}

void PlayerService::setRepeatMode(RepeatMode mode)
{
    m_repeatMode = mode;
    m_defaults.setString(repeatKey, repeatModeName(mode));
    notify();
    emit nowPlayingChanged();
}

void PlayerService::setVolume(float volume)
{
    m_volume = volume;
    m_backend->setVolume(volume);
    m_defaults.setDouble(volumeKey, double(volume));
    notify();
}

void PlayerService::loadCurrent()
{
    const std::optional<FileItem> item = current();
    if (!item) {
        stop();
        return;
    }
    m_probe->cancel();
    m_backend->setSource(item->url());
    m_currentTime = 0;
    // The library's length and the file name stand in until the metadata arrives. "a.b.mp3" shows
    // as "a.b".
    m_duration = item->durationSeconds.value_or(0);
    m_title = QFileInfo(item->path).completeBaseName();
    m_artist.reset();
    m_artwork.reset();
    m_hasVideo = item->categories.contains(FileCategory::videos);
    m_backend->play();
    m_isPlaying = true;
    m_clockMark = -1;
    // From here the item can be judged unplayable, by the probe or by the backend. Setting this
    // after play is enough because the backend reports failures from the event loop, not from
    // within the call.
    m_loadSettled = false;
    // An answer is matched by this number, so one that came before `request` returned would be
    // ignored.
    metadataTask = m_probe->request(item->url());
    notify();
    emit timeChanged();
    emit nowPlayingChanged();
}

void PlayerService::metadataLoaded(quint64 request, const TrackMetadata& metadata)
{
    // An answer for an item the player has moved on from changes nothing.
    if (request == 0 || request != metadataTask || m_loadSettled || !current())
        return;
    metadataTask = 0;
    if (!metadata.isPlayable) {
        m_loadSettled = true;
        skipUnplayable();
        return;
    }
    // A readable item ends the run of failures. m_loadSettled stays false on purpose of the check
    // in itemFailed: an item that breaks while decoding later is still skipped.
    m_failureStreak = 0;
    if (metadata.title && !metadata.title->isEmpty())
        m_title = *metadata.title;
    m_artist = metadata.artist;
    m_artwork = metadata.artwork;
    m_hasVideo = metadata.hasVideo;
    if (metadata.duration > 0)
        m_duration = metadata.duration;
    notify();
    emit nowPlayingChanged();
}

void PlayerService::itemFailed()
{
    // The playing player could not open what the probe may still be reading:
    // the item is unplayable either way, and is judged once.
    if (m_loadSettled || !current())
        return;
    m_loadSettled = true;
    m_probe->cancel();
    metadataTask = 0;
    skipUnplayable();
}

void PlayerService::skipUnplayable()
{
    ++m_failureStreak;
    const std::optional<FileItem> item = current();
    // Copied before moving on, because stop empties the queue and the name is still needed for the
    // signal.
    const QString name = item ? item->name : QStringLiteral("file");
    qWarning().noquote() << QStringLiteral("[Player] could not play ") + loggable(name);
    // The limit is five failures in a row, or the queue's size if smaller. With three bad files
    // the first two lead to next and the third stops; a single bad file stops at once. Under
    // repeat all this ends a round in which no item can be read.
    if (m_failureStreak < std::min<qsizetype>(5, m_queue.size())) {
        if (m_position + 1 < m_order.size() || m_repeatMode == RepeatMode::all) {
            next();
            return;
        }
    }
    stop();
    QApplication::beep();
    emit couldNotPlay(name);
}

void PlayerService::clockMoved(double seconds)
{
    // The clock ticks as the item's own time passes each half second, and
    // when that time jumps to another half second (a seek, the next item).
    const double mark = std::isfinite(seconds) ? std::floor(seconds / 0.5) : -1;
    if (mark == m_clockMark)
        return;
    m_clockMark = mark;
    tick();
}

void PlayerService::tick()
{
    const double t = m_backend->position();
    if (std::isfinite(t))
        setCurrentTime(t);
    if (m_backend->hasSource()) {
        const double d = m_backend->itemDuration();
        // The backend's length replaces the known one only when they differ by more than half a
        // second: 200 gives way to 203.2 but not to 200.3. Small differences would otherwise
        // redraw the views for nothing.
        if (std::isfinite(d) && d > 0 && std::abs(d - m_duration) > 0.5) {
            m_duration = d;
            notify();
            emit nowPlayingChanged();
        }
    }
}

void PlayerService::didFinishItem()
{
    // The signal comes from the event loop and may arrive after a stop, when there is nothing left
    // to repeat or follow.
    if (!current())
        return;
    if (m_repeatMode == RepeatMode::one) {
        // The same source is rewound and not loaded again, so title, artwork and length stay as
        // they are.
        seek(0);
        m_backend->play();
        setPlaying(true);
        return;
    }
    if (m_position + 1 < m_order.size() || m_repeatMode == RepeatMode::all) {
        next();
        return;
    }
    // The last item stays current, paused at its end, so resume can play it again.
    m_isPlaying = false;
    setCurrentTime(m_duration);
    notify();
    emit nowPlayingChanged();
}

void PlayerService::setPlaying(bool playing)
{
    if (m_isPlaying == playing)
        return;
    m_isPlaying = playing;
    notify();
}

void PlayerService::setCurrentTime(double seconds)
{
    // An unchanged time sends no signal.
    if (m_currentTime == seconds)
        return;
    m_currentTime = seconds;
    emit timeChanged();
}

void PlayerService::notify()
{
    // Two audiences: views connected to the service itself, and feature hooks such as the cell
    // button, which watch only the notifier.
    emit changed();
    emit notifier().changed();
}
