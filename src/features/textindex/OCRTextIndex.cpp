/*
 * Keeps a database of the text recognised in the library's files up to date and answers searches
 * from it. Library events and timers lead through scheduleRun and runPass to worker, which lets
 * process compare fingerprints, then recognise and store one file after another. Database calls go
 * through m_store and disk checks through m_work; the object may be gone when a co_await returns,
 * so a QPointer is tested before members are used again. cancelPass ends running passes by raising
 * m_generation, and noteHealth turns the database's reported state into retries and signals.
 * Passes need start() to have supplied a library, and none begins after stop().
 */
#include "OCRTextIndex.h"

#include "core/library/LibraryEvents.h"
#include "core/library/LibraryStore.h"
#include "features/textindex/TextIndexStore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/quicklook/BoundedProcess.h"
#include "platform/quicklook/FileStamp.h"
#include "platform/recognition/IsolatedRecognizer.h"
#include "platform/recognition/SystemPressure.h"
#include "platform/recognition/TextRecognizer.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace {

// 90 days of 86'400 seconds. It only decides which files come first: older images and PDFs are
// still read, after the recent ones.
constexpr qint64 kRecentWindowSecs = 7'776'000;
// Compared with "greater than", so a file of exactly this size is still a candidate.
constexpr qint64 kLargestFile = 150'000'000;

// The default for m_recognize when the constructor is given no function. The parameters are taken
// by value because the coroutine is suspended while the helper works, and references to a caller's
// arguments could dangle by then.
QCoro::Task<OCRTextIndex::Recognition> recognizeInHelper(QString path, bool interactive,
                                                         std::shared_ptr<ProcessCancellation> cancel)
{
    auto running = IsolatedRecognizer::shared().extractText(std::move(path),
                                                            interactive ? IsolatedRecognizer::Priority::interactive
                                                                        : IsolatedRecognizer::Priority::background,
                                                            std::move(cancel));
    const IsolatedRecognizer::Result r = co_await std::move(running);
    OCRTextIndex::Recognition out;
    out.text = r.text;
    switch (r.status) {
    case IsolatedRecognizer::Status::ok: out.status = OCRTextIndex::Recognition::Status::ok; break;
    case IsolatedRecognizer::Status::failed: out.status = OCRTextIndex::Recognition::Status::failed; break;
    case IsolatedRecognizer::Status::unavailable: out.status = OCRTextIndex::Recognition::Status::unavailable; break;
    case IsolatedRecognizer::Status::cancelled: out.status = OCRTextIndex::Recognition::Status::cancelled; break;
    }
    co_return out;
}

// Brings URLs into the standardized path form before they are used as database keys; a URL that is
// not a local file contributes its path part.
QString pathOf(const QUrl& url)
{
    return FileItem::standardizedPath(url.isLocalFile() ? url.toLocalFile() : url.path());
}

} // namespace

// m_store is built from m_directory, so m_directory has to be declared before it in the class:
// members are initialised in declaration order.
OCRTextIndex::OCRTextIndex(UserDefaults& defaults, QString databaseDirectory, Recognize recognize, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_directory(std::move(databaseDirectory)),
      m_store(std::make_unique<TextIndexStore>(m_directory)),
      m_recognize(recognize ? std::move(recognize) : Recognize(recognizeInHelper))
{
    // Without a stored setting the index is on.
    m_isEnabled = defaults.boolValue(enabledKey).value_or(true);
    m_cancel = std::make_shared<ProcessCancellation>();
    m_debounce.setSingleShot(true);
    connect(&m_debounce, &QTimer::timeout, this, &OCRTextIndex::runPass);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &OCRTextIndex::runPass);
}

// Raising the generation and cancelling the token ends a recognition in progress. Coroutines that
// are still suspended see through their QPointer that the object is gone and leave without
// touching it.
OCRTextIndex::~OCRTextIndex()
{
    cancelPass();
    m_work.requestStop();
}

void OCRTextIndex::stop()
{
    if (m_stopped)
        return;
    // Set before anything is torn down: scheduleRun, runPass and process refuse to begin from here
    // on, so nothing queues new work while the steps below run. The store is closed last, after
    // the background work has been stopped.
    m_stopped = true;
    m_debounce.stop();
    m_retry.stop();
    rerunAfterWorker = false;
    cancelPass();
    m_work.stop(Background::quitWait);
    m_store->close();
}

// Switching off stops the debounce timer and the running pass, and clears rerunAfterWorker so that
// no follow-up is left over. If the index is switched on again while the old pass is still winding
// down, runPass finds m_workerRunning set and records a rerun, which worker schedules when it
// ends.
void OCRTextIndex::setEnabled(bool v)
{
    if (m_isEnabled == v)
        return;
    m_isEnabled = v;
    m_defaults.setBool(enabledKey, v);
    if (v) {
        scheduleRun(std::chrono::milliseconds(0));
    } else {
        m_debounce.stop();
        cancelPass();
        rerunAfterWorker = false;
    }
    emit isEnabledChanged();
    emit notifier().changed();
}

void OCRTextIndex::setIndexing(bool v)
{
    if (m_isIndexing == v)
        return;
    m_isIndexing = v;
    emit isIndexingChanged();
}

void OCRTextIndex::setPending(int v)
{
    v = std::max(0, v);
    if (m_pendingCount == v)
        return;
    m_pendingCount = v;
    emit pendingCountChanged();
}

// A running pass holds copies of the old generation number and the old token, so it notices the
// difference at its next check. The token is replaced because a cancelled one would also end the
// passes that begin later.
void OCRTextIndex::cancelPass()
{
    ++m_generation;
    // Every pass of the generation ends, also one in the middle of a file.
    if (m_cancel)
        m_cancel->cancel();
    m_cancel = std::make_shared<ProcessCancellation>();
}

// Only the first call with a library takes effect. Additions and changes wait for a debounced
// pass, while removed and trashed files leave the database at once through forget. The discarded
// tasks still run: a QCoro task starts when it is called and does not end with its handle.
void OCRTextIndex::start(LibraryStore* library)
{
    if (m_library || !library || m_stopped)
        return;
    m_library = library;
    refreshStats();
    LibraryEvents& events = library->events();
    connect(&events, &LibraryEvents::filesAdded, this, [this] { scheduleRun(m_timing.afterChange); });
    connect(&events, &LibraryEvents::filesChanged, this, [this] { scheduleRun(m_timing.afterChange); });
    connect(&events, &LibraryEvents::filesRemoved, this, [this](const QList<QUrl>& urls) {
        QStringList paths;
        for (const QUrl& u : urls)
            paths.append(pathOf(u));
        forget(paths);
    });
    connect(&events, &LibraryEvents::filesTrashed, this, [this](const QList<LibraryEvents::Trashed>& files) {
        QStringList paths;
        for (const LibraryEvents::Trashed& t : files)
            paths.append(pathOf(t.url));
        forget(paths);
    });
    scheduleRun(m_timing.afterStart);
}

QCoro::Task<> OCRTextIndex::forget(QStringList paths)
{
    if (paths.isEmpty())
        co_return;
    QPointer<OCRTextIndex> self(this);
    auto removing = m_store->call([paths](TextIndexDatabase& db) { return db.remove(paths); });
    co_await std::move(removing);
    if (!self)
        co_return;
    // fileIndexed is also sent for removed paths, so a listener has to look the record up again
    // and must not assume that there is text.
    for (const QString& p : paths)
        emit fileIndexed(p);
    co_await refreshStats();
}

// Compares the state a database call reported with the last one seen. passFillsIt says that the
// calling pass itself fills a new database, so no other pass is asked for. For example, when a
// write fails because the database was set aside, rebuilds goes from 0 to 1 and the argument is
// false: with the worker running, rerunAfterWorker is set, and worker schedules the next pass once
// this one has stopped.
void OCRTextIndex::noteHealth(const TextIndexDatabase::Health& health, bool passFillsIt)
{
    // A pass that will not fill the database otherwise: the running one
    // is followed by another.
    const auto runAgain = [this, passFillsIt] {
        if (passFillsIt)
            return;
        if (m_workerRunning)
            rerunAfterWorker = true;
        else
            scheduleRun(m_timing.afterPass);
    };
    bool changed = false;
    if (health.rebuilds != m_rebuilds) {
        m_rebuilds = health.rebuilds;
        // A further rebuild during a rebuild is counted but not signalled, since m_isRebuilding
        // does not change.
        changed = !m_isRebuilding;
        m_isRebuilding = true;
        // The new database is empty: every file is read into it.
        runAgain();
    }
    if (health.fault != m_writeFault) {
        m_writeFault = health.fault;
        changed = true;
        // The database can be written again (another call found it): what
        // is due is stored now.
        if (m_writeFault == TextIndexDatabase::Fault::none)
            runAgain();
    }
    // While nothing can be written the pass stops; this brings the next
    // one, the first after the disk has room again stores what is due.
    if (m_writeFault == TextIndexDatabase::Fault::none)
        m_retry.stop();
    else if (!m_retry.isActive() && !m_stopped)
        m_retry.start(m_timing.afterWriteFailure);
    if (changed)
        emit healthChanged();
}

// Starting a running timer restarts it, so a burst of library events leads to one pass, counted
// from the last event. The newest delay also replaces a shorter one that has not run out yet.
void OCRTextIndex::scheduleRun(std::chrono::milliseconds delay)
{
    if (!m_isEnabled || m_stopped)
        return;
    m_debounce.start(delay);
}

// At most one worker runs at a time: a run that falls due meanwhile is remembered in
// rerunAfterWorker. While the library is loading its lists may be incomplete, so the run is put
// off and tried again.
void OCRTextIndex::runPass()
{
    if (m_stopped)
        return;
    if (m_isEnabled && m_library) {
        if (!m_library->isLoading()) {
            if (m_workerRunning) {
                rerunAfterWorker = true;
                return;
            }
            worker(candidates(*m_library));
            return;
        }
    }
    if (m_isEnabled)
        scheduleRun(m_timing.whileLoading);
}

// INT_MAX means no limit on new files and marks the pass as one that ends when the index is
// switched off. The state is reset before passFinished is emitted, because deleteIndex waits for
// that signal and goes on to use the database.
QCoro::Task<> OCRTextIndex::worker(QList<Candidate> list)
{
    m_workerRunning = true;
    setIndexing(true);
    QPointer<OCRTextIndex> self(this);
    auto processing = process(std::move(list), INT_MAX);
    co_await std::move(processing);
    if (!self)
        co_return;
    m_workerRunning = false;
    setIndexing(false);
    setPending(0);
    emit passFinished();
    if (rerunAfterWorker && m_isEnabled) {
        rerunAfterWorker = false;
        scheduleRun(m_timing.afterPass);
    }
}

// Heat takes precedence over the power profile: the low-power pause applies only at a nominal
// thermal state.
std::chrono::milliseconds OCRTextIndex::pauseFor(SystemPressure::Thermal thermal, bool lowPower) const
{
    switch (thermal) {
    case SystemPressure::Thermal::serious:
    case SystemPressure::Thermal::critical: return m_timing.pauseSerious;
    case SystemPressure::Thermal::fair: return m_timing.pauseFair;
    case SystemPressure::Thermal::nominal: break;
    }
    return lowPower ? m_timing.pauseLowPower : m_timing.pauseNominal;
}

// Returns how many files were stored. The pass first finds the files whose fingerprints differ,
// then recognises and stores them one at a time, and finally drops rows of vanished files. The
// arguments are kept by value across the many suspensions.
QCoro::Task<int> OCRTextIndex::process(QList<Candidate> list, int maxNew, bool interactive)
{
    if (m_stopped)
        co_return 0;
    QPointer<OCRTextIndex> self(this);
    // Copied once for the whole pass, since cancelPass replaces both members. The lambda tests
    // self first, so it can be called after the object is gone; once it returns false, members may
    // be used.
    const quint64 generation = m_generation;
    const std::shared_ptr<ProcessCancellation> cancel = m_cancel;
    auto cancelled = [self, generation] { return !self || self->m_generation != generation; };

    struct Stored {
        bool opened = false;
        QHash<QString, Fingerprint> map;
        TextIndexDatabase::Health health;
    };
    auto reading = m_store->call([](TextIndexDatabase& db) {
        Stored s;
        s.opened = db.openIfNeeded();
        if (s.opened)
            s.map = db.fingerprints();
        s.health = db.health();
        // A database set aside meanwhile left an empty one behind.
        if (!db.isOpen())
            s.map.clear();
        return s;
    });
    const Stored stored = co_await std::move(reading);
    if (!self)
        co_return 0;
    // A database set aside as the pass opened it is the one it fills.
    noteHealth(stored.health, true);
    // The baseline for this pass: a different count later means that the database it was filling
    // has been replaced.
    const int rebuilds = stored.health.rebuilds;
    // Without a database nothing could be stored: the pass stops rather than
    // read every file again for nothing (a later one tries again).
    if (!stored.opened) {
        co_await self->refreshStats();
        co_return 0;
    }

    struct Work {
        Candidate candidate;
        Fingerprint fingerprint;
    };
    auto comparing = m_work.run(Background::Pool::disk, [list, map = stored.map](std::stop_token stop) {
        QList<Work> out;
        for (const Candidate& c : list) {
            if (stop.stop_requested())
                break;
            const std::optional<Fingerprint> now = fingerprint(c.path);
            if (!now)
                continue;
            const auto it = map.constFind(c.path);
            // A file counts as unchanged when its size is equal and its time differs by less than
            // a second. Stored 1000.2 against 1000.9 is skipped, while 1001.3 is 1.1 away and is
            // read again. Files without a fingerprint, such as missing ones, were passed over
            // above.
            if (it != map.constEnd() && std::abs(it->mtime - now->mtime) < 1.0 && it->size == now->size)
                continue;
            out.append(Work{c, *now});
        }
        return out;
    });
    const QList<Work> work = co_await std::move(comparing);
    if (!self)
        co_return 0;

    const int budget = std::max(0, maxNew);
    // Counts only what this pass may do: with 40 files due and a budget of 25, 25 are pending.
    setPending(int(std::min<qsizetype>(budget, work.size())));
    int storedCount = 0;
    qsizetype done = 0;
    bool notStored = false;
    for (qsizetype i = 0; i < work.size(); ++i) {
        if (cancelled() || i >= budget)
            break;
        // Only the unlimited pass obeys the switch here; a call with a limit goes on while the
        // index is off.
        if (!m_isEnabled && maxNew == INT_MAX)
            break;
        const Work& w = work[i];
        Recognition r{Recognition::Status::ok, QString()};
        // Text left over from a failed write is used again only if both path and fingerprint
        // match, so a file changed since then is recognised afresh.
        if (m_unstored && m_unstored->path == w.candidate.path && m_unstored->fingerprint == w.fingerprint) {
            r.text = m_unstored->text;
        } else {
            auto recognizing = m_recognize(w.candidate.path, interactive, cancel);
            r = co_await std::move(recognizing);
        }
        if (cancelled() || r.status == Recognition::Status::cancelled)
            break;
        // No helper to recognise with: nothing is stored, so that the files
        // are read once it is there.
        if (r.status == Recognition::Status::unavailable)
            break;
        // A file that crashed or overran the helper is stored as read with
        // nothing found, so that it is not tried again until it changes.
        const QString text = r.status == Recognition::Status::ok ? r.text : QString();
        struct Write {
            bool ok = false;
            TextIndexDatabase::Health health;
        };
        // The fingerprint stored is the one taken before recognition. If the file changes while it
        // is being read, the next pass sees a difference and reads it again.
        auto storing = m_store->call([path = w.candidate.path, fp = w.fingerprint, text](TextIndexDatabase& db) {
            const bool ok = db.upsert(path, fp.mtime, fp.size, text);
            return Write{ok, db.health()};
        });
        const Write written = co_await std::move(storing);
        if (!self)
            co_return storedCount;
        // A pass that goes on fills the database itself.
        noteHealth(written.health, written.ok);
        if (written.ok) {
            if (m_unstored && m_unstored->path == w.candidate.path)
                m_unstored.reset();
            ++storedCount;
            emit fileIndexed(w.candidate.path);
        } else if (written.health.rebuilds != rebuilds || written.health.fault != TextIndexDatabase::Fault::none) {
            // The database was set aside (the next pass reads every file
            // into the new one) or cannot be written now (the next try
            // stores this text without reading the file again).
            m_unstored = Unstored{w.candidate.path, w.fingerprint, text};
            notStored = true;
            break;
        }
        // Reaches work.size() only if the loop got through the whole list. If the helper becomes
        // unavailable at the fourth of ten files, it stays at 3 and a rebuild is not declared over
        // below.
        done = i + 1;
        setPending(m_pendingCount - 1);
        if ((i + 1) % 10 == 0)
            co_await refreshStats();
        if (!self)
            co_return storedCount;
        if (cancelled())
            break;
        // The machine's state is read afresh for every file, off the GUI
        // thread: the thermal zones' files on the disk pool, the power
        // profile on the system bus's own thread.
        auto reading = m_work.run(Background::Pool::disk, [] { return SystemPressure::thermalState(); });
        auto asking = m_work.run(Background::Pool::systemBus, [] { return SystemPressure::lowPowerMode(); });
        const SystemPressure::Thermal thermal = co_await std::move(reading);
        const bool lowPower = co_await std::move(asking);
        if (cancelled())
            break;
        // Only this coroutine is suspended; the event loop keeps running, so the pass can be
        // cancelled during the pause and ends at the next check.
        auto pausing = QCoro::sleepFor(pauseFor(thermal, lowPower));
        co_await std::move(pausing);
    }
    if (!self)
        co_return storedCount;
    // Such a pass leaves the old rows alone. One that ended at its budget or for lack of a helper
    // still goes on to remove vanished files.
    if (cancelled() || notStored) {
        co_await refreshStats();
        co_return storedCount;
    }

    // Stored files that are gone from disk and from the candidates leave the index.
    QSet<QString> listed;
    for (const Candidate& c : list)
        listed.insert(c.path);
    auto looking = m_work.run(Background::Pool::disk, [map = stored.map, listed](std::stop_token stop) {
        QStringList gone;
        for (auto it = map.constBegin(); it != map.constEnd() && !stop.stop_requested(); ++it) {
            // Both conditions are needed: a file that dropped out of the candidates but still
            // exists keeps its text and stays searchable. A stop leaves the list short, and what
            // it missed is left for a later pass.
            if (!listed.contains(it.key()) && !FileStamp::of(it.key()).exists)
                gone.append(it.key());
        }
        return gone;
    });
    const QStringList gone = co_await std::move(looking);
    if (!self)
        co_return storedCount;
    auto removing = m_store->call([gone](TextIndexDatabase& db) {
        db.remove(gone);
        return db.health();
    });
    const TextIndexDatabase::Health health = co_await std::move(removing);
    if (!self)
        co_return storedCount;
    // Called without the second argument, unlike the calls above, as this pass has no more files
    // to store.
    noteHealth(health);
    // Every file is in the new database: the rebuild is over.
    if (m_isRebuilding && done == work.size() && health.rebuilds == rebuilds
        && health.fault == TextIndexDatabase::Fault::none) {
        m_isRebuilding = false;
        emit healthChanged();
    }
    co_await refreshStats();
    co_return storedCount;
}

QCoro::Task<> OCRTextIndex::refreshStats()
{
    // A closed database answers nothing worth showing.
    if (m_stopped)
        co_return;
    QPointer<OCRTextIndex> self(this);
    struct Stats {
        int count = 0;
        int withText = 0;
        qint64 bytes = 0;
        bool fts5 = true;
        TextIndexDatabase::Health health;
    };
    auto reading = m_store->call([](TextIndexDatabase& db) {
        Stats s;
        s.count = db.count();
        s.withText = db.countWithText();
        s.bytes = db.sizeOnDisk();
        s.fts5 = db.usesFTS5();
        s.health = db.health();
        return s;
    });
    const Stats s = co_await std::move(reading);
    if (!self)
        co_return;
    noteHealth(s.health);
    const bool changed =
        s.count != m_indexedCount || s.withText != m_withTextCount || s.bytes != m_indexBytes || s.fts5 != m_usesFTS5;
    // All four values are in place before the signal, so a slot that reads them gets one
    // consistent set.
    m_indexedCount = s.count;
    m_withTextCount = s.withText;
    m_indexBytes = s.bytes;
    m_usesFTS5 = s.fts5;
    if (changed)
        emit statsChanged();
}

QCoro::Task<QList<TextHit>> OCRTextIndex::hits(QString query, int limit)
{
    auto searching = searchDatabase(std::move(query), limit, TextIndexDatabase::Detail::snippets);
    co_return co_await std::move(searching);
}

// Shared by hits and search, which differ in the detail they ask for. The hits are returned even
// if the index object was destroyed meanwhile; only the health report needs it alive.
QCoro::Task<QList<TextHit>> OCRTextIndex::searchDatabase(QString query, int limit, TextIndexDatabase::Detail detail)
{
    QPointer<OCRTextIndex> self(this);
    auto searching = m_store->call([query, limit, detail](TextIndexDatabase& db) {
        QList<TextHit> hits = db.search(query, limit, detail);
        return std::pair(std::move(hits), db.health());
    });
    auto [found, health] = co_await std::move(searching);
    // A search that met a damaged database set it aside.
    if (self)
        self->noteHealth(health);
    co_return found;
}

QCoro::Task<QList<QUrl>> OCRTextIndex::search(QString query, int limit)
{
    // The library's search lists files: no snippets are made for it.
    auto searching = searchDatabase(std::move(query), limit, TextIndexDatabase::Detail::paths);
    const QList<TextHit> found = co_await std::move(searching);
    QList<QUrl> urls;
    urls.reserve(found.size());
    for (const TextHit& h : found)
        urls.append(QUrl::fromLocalFile(h.path));
    co_return urls;
}

QCoro::Task<OCRTextIndex::Record> OCRTextIndex::record(QString path)
{
    auto reading = m_store->call([path](TextIndexDatabase& db) {
        Record r;
        r.indexed = db.isIndexed(path);
        r.text = db.text(path);
        return r;
    });
    co_return co_await std::move(reading);
}

// nullopt means that the file is not in the index, whereas an empty string means that it was read
// and no text is stored for it.
QCoro::Task<std::optional<QString>> OCRTextIndex::indexedText(QUrl url)
{
    auto reading = record(pathOf(url));
    const Record r = co_await std::move(reading);
    if (!r.indexed)
        co_return std::nullopt;
    co_return r.text.value_or(QString());
}

// Reads one file at interactive priority, whether or not the index is enabled, and returns the
// text even when it cannot be stored. It gets an empty token in place of m_cancel, so cancelling a
// pass does not end it.
QCoro::Task<QString> OCRTextIndex::indexNow(QUrl url)
{
    if (m_stopped)
        co_return QString();
    QPointer<OCRTextIndex> self(this);
    // A deletion of the index while the file is read keeps its text out.
    const quint64 deletions = m_deletions;
    const QString path = pathOf(url);
    auto recognizing = m_recognize(path, true, {});
    const Recognition r = co_await std::move(recognizing);
    if (!self || r.status == Recognition::Status::unavailable || r.status == Recognition::Status::cancelled)
        co_return r.text;
    auto fingerprinting = m_work.run(Background::Pool::disk, [path] { return fingerprint(path); });
    const std::optional<Fingerprint> fp = co_await std::move(fingerprinting);
    // If m_deletions was 2 at the start and deleteIndex has raised it to 3, the caller still gets
    // the text but the emptied index does not.
    if (!self || !fp || self->m_deletions != deletions)
        co_return r.text;
    auto storing = m_store->call(
        [path, fp = *fp, text = r.text](TextIndexDatabase& db) { return db.upsert(path, fp.mtime, fp.size, text); });
    co_await std::move(storing);
    if (!self)
        co_return r.text;
    emit fileIndexed(path);
    co_await refreshStats();
    co_return r.text;
}

// Leaves the index switched off. The count of deletions goes up first, so that an indexNow already
// under way sees it after its recognition.
QCoro::Task<> OCRTextIndex::deleteIndex()
{
    QPointer<OCRTextIndex> self(this);
    ++m_deletions;
    const bool wasRunning = m_workerRunning;
    setEnabled(false);
    // setEnabled returns early when the index was off already, so the timer, the pass and the
    // rerun flag are dealt with here in either case.
    m_debounce.stop();
    cancelPass();
    rerunAfterWorker = false;
    // The pass may still have a write under way, which would put a row back after deleteAll.
    // m_workerRunning is tested again because passFinished would not come for a worker that has
    // already ended.
    if (wasRunning && m_workerRunning)
        co_await qCoro(this, &OCRTextIndex::passFinished);
    if (!self)
        co_return;
    auto deleting = m_store->call([](TextIndexDatabase& db) { db.deleteAll(); });
    co_await std::move(deleting);
    if (!self)
        co_return;
    // Otherwise the next pass could store the kept text without reading the file again.
    m_unstored.reset();
    if (m_isRebuilding) {
        m_isRebuilding = false;
        emit healthChanged();
    }
    co_await refreshStats();
    if (self)
        emit notifier().changed();
}

// Nanoseconds become seconds, so 1'500'000'000 gives 1.5. Directories and other entries that are
// not regular files have no fingerprint and are therefore not stored.
std::optional<OCRTextIndex::Fingerprint> OCRTextIndex::fingerprint(const QString& path)
{
    const FileStamp stamp = FileStamp::of(path);
    if (!stamp.exists || !stamp.isRegularFile)
        return std::nullopt;
    return Fingerprint{double(stamp.modificationNSecs) / 1e9, stamp.size};
}

// Collects the lists from the library and leaves the choice to the overload below. A category the
// library does not have is left out of the hash and reads there as an empty list.
QList<OCRTextIndex::Candidate> OCRTextIndex::candidates(const LibraryStore& library)
{
    QHash<FileCategory, QList<FileItem>> collections;
    for (FileCategory c : {FileCategory::screenshots, FileCategory::images, FileCategory::documents}) {
        const auto it = library.collections().constFind(c);
        if (it != library.collections().constEnd())
            collections.insert(c, it->items);
    }
    return candidates(collections, library.downloads(), QDateTime::currentDateTime());
}

// Decides the order of a pass without asking the clock or the library itself, as both come in as
// arguments. Recent files go ahead of older ones, except that screenshots come first at any age.
// Older downloads are taken only if they also appear in another list.
QList<OCRTextIndex::Candidate> OCRTextIndex::candidates(const QHash<FileCategory, QList<FileItem>>& collections,
                                                        const QList<FileItem>& downloads, const QDateTime& now)
{
    const QDateTime cutoff = now.addSecs(-kRecentWindowSecs);
    auto kindOf = [](const FileItem& item) { return TextRecognizer::kind(item.path); };
    const QList<FileItem> screenshots = collections.value(FileCategory::screenshots);
    const QList<FileItem> images = collections.value(FileCategory::images);
    QList<FileItem> pdfs;
    for (const FileItem& i : collections.value(FileCategory::documents)) {
        if (kindOf(i) == TextRecognizer::Kind::pdf)
            pdfs.append(i);
    }
    QList<FileItem> knownDownloads;
    for (const FileItem& i : downloads) {
        if (kindOf(i))
            knownDownloads.append(i);
    }
    auto newestFirst = [](QList<FileItem> l) {
        // A stable sort keeps files with equal dates in the order in which they were listed.
        std::stable_sort(l.begin(), l.end(),
                         [](const FileItem& a, const FileItem& b) { return a.effectiveDate() > b.effectiveDate(); });
        return l;
    };
    auto recent = [&](const QList<FileItem>& l) {
        QList<FileItem> out;
        for (const FileItem& i : l) {
            if (i.effectiveDate() >= cutoff)
                out.append(i);
        }
        return out;
    };
    // The order here is the reading order. A ten-day-old image is in the second and the fifth list
    // and is taken from the second; one 200 days old is only in the fifth.
    const QList<QList<FileItem>> lists{
        newestFirst(screenshots),  newestFirst(recent(images)), newestFirst(recent(knownDownloads)),
        newestFirst(recent(pdfs)), newestFirst(images),         newestFirst(pdfs)};
    QSet<QString> seen;
    QList<Candidate> out;
    for (const QList<FileItem>& l : lists) {
        for (const FileItem& item : l) {
            if (seen.contains(item.path))
                continue;
            // Marked before the checks, so a path that is turned down is not examined again in a
            // later list.
            seen.insert(item.path);
            if (!kindOf(item) || item.size > kLargestFile)
                continue;
            out.append(Candidate{item.url(), item.path});
        }
    }
    return out;
}
