// DuplicateFinder: the settings, the scan and its exact groups. Its other
// parts: the look-alike photos (DuplicateFinderSimilar.cpp), and the
// selection, keep rules and move to the Trash (DuplicateFinderTrash.cpp).

#include "DuplicateFinder.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/quicklook/IsolatedDecoder.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <chrono>

using Progress = DuplicateScanner::Progress;
using Identity = DuplicateScanner::Identity;

namespace {

// The steady clock does not jump when the system time is changed, so the pauses between progress
// reports stay right.
qint64 monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What the exact stage hands back from its worker in one piece: the groups, and the facts and
// digests the scanner fills in through pointers. The finder's own members are set from it only
// after the scan has checked that it is still wanted.
struct ExactStage {
    QList<QList<FileItem>> groups;
    QHash<QString, Identity> facts;
    QHash<QString, QString> digests;
};

} // namespace

DuplicateFinder::DuplicateFinder(UserDefaults& defaults, QObject* parent) : QObject(parent), m_defaults(defaults)
{
    // A photo is decoded under the same bounds as any other picture.
    const IsolatedDecoder::Limits decoding;
    m_printLimits.memoryBytes = decoding.memoryBytes;
    m_printLimits.time = decoding.time;
    m_includeSimilar = defaults.boolValue(includeSimilarKey).value_or(true);
    // Absent or not a number reads as 0, which is not a usable threshold.
    const double stored = defaults.doubleValue(similarThresholdKey).value_or(0);
    // A stored value of zero or less gives the default; a positive one is pulled into the
    // permitted range, so a value below the minimum becomes the minimum.
    m_similarThreshold =
        stored > 0 ? std::min(std::max(stored, minSimilarThreshold), maxSimilarThreshold) : defaultSimilarThreshold;
    m_regroupTimer.setSingleShot(true);
    m_regroupTimer.setInterval(regroupDelayMs);
    // Groups the photos again from the prints of the last scan, so no photo is decoded anew for a
    // changed threshold. A running scan does its own grouping, and the timer then does nothing.
    connect(&m_regroupTimer, &QTimer::timeout, this, [this] {
        if (m_prints.isEmpty() || m_isScanning || m_stopped)
            return;
        const quint64 generation = ++m_regroupGeneration;
        const float threshold = float(m_similarThreshold);
        // The worker gets its own copies of the candidates and prints, so both members may change
        // while it runs.
        m_work.run(
            Background::Pool::compute, this,
            [candidates = similarCandidates, prints = m_prints, threshold](std::stop_token stop) {
                return DuplicateScanner::similarGroups(candidates, prints, threshold, stop);
            },
            [this, generation](const QList<QList<FileItem>>& raw) {
                // The number moves on with a later regrouping, a cancel or a new scan, and a
                // result that comes after that is dropped.
                if (generation != m_regroupGeneration || m_isScanning)
                    return;
                // Files moved to the Trash since the regrouping began are no
                // longer candidates: they are never published again.
                QSet<QString> live;
                for (const FileItem& item : std::as_const(similarCandidates))
                    live.insert(item.path);
                QList<QList<FileItem>> kept;
                for (const QList<FileItem>& group : raw) {
                    QList<FileItem> still;
                    for (const FileItem& item : group)
                        if (live.contains(item.path))
                            still.append(item);
                    // One photo alone is no longer a group of look-alikes.
                    if (still.size() >= 2)
                        kept.append(still);
                }
                setSimilarGroups(makeGroups(kept, DuplicateGroup::Kind::similar));
                QSet<QString> grouped;
                for (const QList<DuplicateGroup>* list : {&m_exactGroups, &m_similarGroups})
                    for (const DuplicateGroup& g : *list)
                        for (const FileItem& item : g.items)
                            grouped.insert(item.path);
                // Paths that are in no group any more leave the selection. Both kinds of group are
                // counted, so a file chosen in an exact group stays chosen.
                m_selection.intersect(grouped);
                emit selectionChanged();
            });
    });
}

DuplicateFinder::~DuplicateFinder()
{
    m_scanStop.request_stop();
    m_work.requestStop();
}

void DuplicateFinder::setIncludeSimilar(bool v)
{
    const bool changed = m_includeSimilar != v;
    m_includeSimilar = v;
    m_defaults.setBool(includeSimilarKey, v);
    if (changed)
        emit includeSimilarChanged();
}

// Regroups with the new value. A scan already running keeps the threshold it read at its start.
void DuplicateFinder::setSimilarThreshold(double v)
{
    const bool changed = !(m_similarThreshold == v);
    m_similarThreshold = v;
    m_defaults.setDouble(similarThresholdKey, v);
    if (changed)
        emit similarThresholdChanged();
    regroupSimilar();
}

// Only asks the scan to end: m_isScanning stays set until the coroutine wakes and closes itself.
// The new number discards a regrouping that is already under way.
void DuplicateFinder::cancel()
{
    m_scanStop.request_stop();
    m_regroupTimer.stop();
    ++m_regroupGeneration;
}

void DuplicateFinder::stop()
{
    if (m_stopped)
        return;
    // Set before the waiting below, so a scan that wakes from now on does not begin and the timer
    // starts no more work.
    m_stopped = true;
    cancel();
    // The scan's stages see both stops; a stage blocked in a read past the
    // wait holds only its own copies and ends by itself.
    m_work.stop(Background::quitWait);
    for (const std::unique_ptr<ServingDecoder>& helper : m_printHelpers)
        helper->stop();
}

void DuplicateFinder::setExactGroups(QList<DuplicateGroup> groups)
{
    if (groups == m_exactGroups)
        return;
    m_exactGroups = std::move(groups);
    emit exactGroupsChanged();
}

void DuplicateFinder::setSimilarGroups(QList<DuplicateGroup> groups)
{
    if (groups == m_similarGroups)
        return;
    m_similarGroups = std::move(groups);
    emit similarGroupsChanged();
}

// Publishes a report at once if it is forced, complete, the first one or of a new phase; others
// only after the interval has passed since the last. A report still queued when the scan has ended
// is dropped.
void DuplicateFinder::post(const Progress& p, bool force)
{
    if (!m_isScanning)
        return;
    const qint64 now = monotonicMs();
    const bool publish = force || p.done >= p.total || !m_progress || m_progress->phase != p.phase
        || now - lastProgressPost > progressIntervalMs;
    if (!publish)
        return;
    m_progress = p;
    lastProgressPost = now;
    emit progressChanged();
}

QCoro::Task<> DuplicateFinder::scan(QList<FileItem> items)
{
    if (m_stopped)
        co_return;
    QPointer<DuplicateFinder> self(this);
    // The number is taken before the wait. If scans 2 and 3 are both asked for while 1 runs, 2
    // finds a newer number when it wakes and gives way, and 3 does the work.
    const quint64 generation = ++m_generation;
    // The running scan stops within one chunk read; this one begins when its
    // stage has returned.
    m_scanStop.request_stop();
    m_regroupTimer.stop();
    ++m_regroupGeneration;
    // Tested again after each signal, because another waiting scan may have started first.
    while (m_runningScans > 0) {
        auto ended = qCoro(this, &DuplicateFinder::scanTaskEnded);
        co_await std::move(ended);
        if (!self)
            co_return;
    }
    // A still newer scan came while this one waited: it takes over.
    if (generation != m_generation || m_stopped)
        co_return;

    // A stop cannot be taken back, so each scan needs a new source. The token is kept locally and
    // stays tied to this scan when a later one replaces the member.
    m_scanStop = std::stop_source();
    const std::stop_token stop = m_scanStop.get_token();
    // From here on the scan has to reach the matching decrement, or waiting scans would never
    // start. The early returns below are taken only when the finder itself is gone.
    ++m_runningScans;
    m_isScanning = true;
    m_wasCancelled = false;
    m_scannedCount = items.size();
    m_skippedPhotos.clear();
    setSelection({});
    setExactGroups({});
    setSimilarGroups({});
    m_prints.clear();
    m_scannedFacts.clear();
    m_scannedDigests.clear();
    emit isScanningChanged();
    emit scanStateChanged();
    // Both settings are read once, so a change during the scan does not mix two thresholds in one
    // result.
    const bool includeSimilar = m_includeSimilar;
    const float threshold = float(m_similarThreshold);

    // Reports come on the engine's thread and are published here, throttled.
    auto forward = [this, generation](const Progress& p) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, p] {
                // A report of an earlier scan can still be in the queue when the next one begins;
                // its number tells it apart.
                if (generation == m_generation)
                    post(p, false);
            },
            Qt::QueuedConnection);
    };

    // Exact stage.
    auto exact = m_work.run(Background::Pool::disk, [items, stop, forward] {
        ExactStage r;
        r.groups = DuplicateScanner::exactGroups(items, stop, forward, nullptr, &r.facts, &r.digests);
        return r;
    });
    ExactStage exactResult = co_await std::move(exact);
    if (!self)
        co_return;
    // Checked after each wait: a stage that was stopped may return part of its work, and that part
    // is not published.
    if (!stop.stop_requested() && generation == m_generation) {
        m_scannedFacts = exactResult.facts;
        m_scannedDigests = exactResult.digests;
        setExactGroups(makeGroups(exactResult.groups, DuplicateGroup::Kind::exact));

        if (includeSimilar) {
            // Candidates: photos, one file of each byte-identical set, of a
            // size worth analysing, the newest first.
            QSet<QString> excluded;
            // The first item of a group is its newest, as makeGroups() sorted it, and stands for
            // the whole set. Without this the identical copies would turn up again as look-alikes.
            for (const DuplicateGroup& g : std::as_const(m_exactGroups))
                for (qsizetype i = 1; i < g.items.size(); ++i)
                    excluded.insert(g.items[i].path);
            QList<FileItem> candidates;
            for (const FileItem& item : std::as_const(items)) {
                if (!item.categories.contains(FileCategory::images)
                    && !item.categories.contains(FileCategory::screenshots))
                    continue;
                if (excluded.contains(item.path) || item.size < 1 || item.size >= maxPhotoBytes)
                    continue;
                candidates.append(item);
            }
            std::stable_sort(candidates.begin(), candidates.end(), [](const FileItem& a, const FileItem& b) {
                return a.effectiveDate() > b.effectiveDate();
            });
            // The list is sorted by now, so the cut drops the oldest photos.
            if (candidates.size() > maxSimilarCandidates)
                candidates.resize(maxSimilarCandidates);

            auto printing = featurePrints(candidates, generation, stop);
            QHash<QString, std::vector<float>> prints = co_await std::move(printing);
            if (!self)
                co_return;
            if (!stop.stop_requested() && generation == m_generation) {
                // The prints and their candidates are stored together, because the regroup timer
                // uses them as a pair.
                m_prints = std::move(prints);
                similarCandidates = candidates;
                post(Progress{Progress::Phase::grouping, 0, 1}, true);
                auto grouping = m_work.run(Background::Pool::compute, [candidates, prints = m_prints, threshold, stop] {
                    return DuplicateScanner::similarGroups(candidates, prints, threshold, stop);
                });
                const QList<QList<FileItem>> raw = co_await std::move(grouping);
                if (!self)
                    co_return;
                if (!stop.stop_requested() && generation == m_generation)
                    setSimilarGroups(makeGroups(raw, DuplicateGroup::Kind::similar));
            }
        }
    }

    // Cancelled and overtaken scans come through here as well. An overtaken one leaves
    // m_isScanning set for the scan that is waiting to take over.
    --m_runningScans;
    // Only the newest scan closes the scan.
    if (generation == m_generation) {
        m_wasCancelled = stop.stop_requested();
        // A cancelled scan does not count as the last one; the earlier date stays.
        if (!m_wasCancelled)
            m_lastScan = QDateTime::currentDateTime();
        m_isScanning = false;
        m_progress.reset();
        emit progressChanged();
        emit isScanningChanged();
        emit scanStateChanged();
    }
    // Comes after the count has gone down, since the waiting scans read the count when this signal
    // wakes them.
    emit scanTaskEnded();
}

// Turns the scanner's raw lists into groups for display: newest file first within a group, and the
// group that frees the most space first. Ties keep the order they came in.
QList<DuplicateGroup> DuplicateFinder::makeGroups(const QList<QList<FileItem>>& raw, DuplicateGroup::Kind kind)
{
    QList<DuplicateGroup> groups;
    groups.reserve(raw.size());
    for (QList<FileItem> files : raw) {
        std::stable_sort(files.begin(), files.end(),
                         [](const FileItem& a, const FileItem& b) { return a.effectiveDate() > b.effectiveDate(); });
        DuplicateGroup g;
        g.kind = kind;
        // The id is built from the alphabetically first path and not from the newest file, so it
        // stays the same when dates change or the scanner returns another order. Files "/p/b.jpg"
        // and "/p/a.jpg" give an id ending in ":/p/a.jpg". An empty group has no path and gets a
        // random id.
        QString smallest;
        for (const FileItem& f : files)
            if (smallest.isNull() || f.path < smallest)
                smallest = f.path;
        if (smallest.isNull())
            smallest = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        g.id = DuplicateGroup::rawValue(kind) + u':' + smallest;
        g.items = std::move(files);
        groups.append(std::move(g));
    }
    std::stable_sort(groups.begin(), groups.end(), [](const DuplicateGroup& a, const DuplicateGroup& b) {
        return reclaimableBytes(a) > reclaimableBytes(b);
    });
    return groups;
}

// Counts all files but the first, as one copy remains. Three files of 5 MB give 10 MB; an empty
// group or a single file gives 0.
qint64 DuplicateFinder::reclaimableBytes(const DuplicateGroup& group)
{
    qint64 sum = 0;
    for (qsizetype i = 1; i < group.items.size(); ++i)
        sum += group.items[i].size;
    return sum;
}

// Look-alike photos are left out: they are not identical, so their space does not count as free to
// reclaim.
qint64 DuplicateFinder::totalReclaimable() const
{
    qint64 sum = 0;
    for (const DuplicateGroup& g : m_exactGroups)
        sum += reclaimableBytes(g);
    return sum;
}
