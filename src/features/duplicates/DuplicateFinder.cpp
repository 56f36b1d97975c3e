#include "DuplicateFinder.h"

#include "core/services/FileActions.h"
#include "features/duplicates/DupProgressCounter.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/files/FileFacts.h"
#include "platform/quicklook/IsolatedDecoder.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QFile>
#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <memory>

using Progress = DuplicateScanner::Progress;
using Expected = DuplicateScanner::Expected;

namespace {

qint64 monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::optional<Expected> factsOf(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    const std::optional<FileFacts> f = FileFacts::read(encoded, FileFacts::noAutomount);
    if (!f || !f->isRegular())
        return std::nullopt;
    return Expected{f->size, f->device, f->inode, f->modifiedNs};
}

bool sameFile(const Expected& a, const Expected& b)
{
    return a.size == b.size && a.device == b.device && a.inode == b.inode && a.modifiedNs == b.modifiedNs;
}

// The date a keep rule compares: modified, else added, else created.
QDateTime keepDate(const FileItem& item)
{
    if (item.modified)
        return *item.modified;
    if (item.dateAdded)
        return *item.dateAdded;
    if (item.created)
        return *item.created;
    return FileItem::distantPast();
}

// The file as a picture fitting side × side, decoded by a printing worker's
// helper.
QCoro::Task<QImage> decodeInHelper(QPointer<ServingDecoder> helper, QString path, int side)
{
    if (!helper)
        co_return QImage();
    DecodeProtocol::Request request;
    request.mode = DecodeProtocol::Mode::image;
    request.path = std::move(path);
    request.box = QSize(side, side);
    // Tasks are made before they are awaited: GCC 12 destroys temporaries
    // inside a co_await operand twice.
    auto decoding = helper->request(std::move(request));
    ServingDecoder::Outcome outcome = co_await std::move(decoding);
    if (outcome.end != ServingDecoder::End::replied || outcome.picture.status != DecodeProtocol::Status::ok)
        co_return QImage();
    co_return std::move(outcome.picture.image);
}

struct ExactStage {
    QList<QList<FileItem>> groups;
    QHash<QString, Expected> facts;
    QHash<QString, QString> digests;
};

// One group about to lose files: the copies that stay, in group order, and
// the whole-file digest they must still have (exact groups only; an exact
// group whose digest is unknown cannot be vouched for).
struct KeptCheck {
    QList<FileItem> kept;
    bool exact = false;
    std::optional<QString> digest;
};

// For each check, whether one of its copies that stay still holds the
// group's content: a regular file (links not followed) of its recorded size
// and, for an exact group, of the group's digest. The first such copy of
// every exact group is read as the scan reads (its readers, its chunks, its
// stop); the next ones only when the first changed. Empty when stopped.
QList<bool> keptCopiesHold(const QList<KeptCheck>& checks, std::stop_token stop)
{
    QList<bool> holds(checks.size(), false);
    std::vector<QList<FileItem>> present(size_t(checks.size()));
    QList<FileItem> firstReads;
    for (qsizetype i = 0; i < checks.size(); ++i) {
        const KeptCheck& c = checks[i];
        for (const FileItem& f : c.kept) {
            const QByteArray encoded = QFile::encodeName(f.path);
            const std::optional<FileFacts> facts = FileFacts::read(encoded, FileFacts::noAutomount);
            if (facts && facts->isRegular() && facts->size == f.size)
                present[size_t(i)].append(f);
        }
        if (present[size_t(i)].isEmpty())
            continue;
        if (!c.exact)
            holds[i] = true;
        else if (c.digest)
            firstReads.append(present[size_t(i)].first());
    }
    const QHash<QString, QString> digests = DuplicateScanner::hashAll(firstReads, {}, false, stop);
    if (stop.stop_requested())
        return {};
    std::vector<char> buffer;
    for (qsizetype i = 0; i < checks.size(); ++i) {
        const KeptCheck& c = checks[i];
        if (!c.exact || !c.digest || present[size_t(i)].isEmpty())
            continue;
        const QList<FileItem>& copies = present[size_t(i)];
        holds[i] = digests.value(copies.first().path) == *c.digest;
        for (qsizetype k = 1; k < copies.size() && !holds[i]; ++k)
            holds[i] = DuplicateScanner::sha256(copies[k].path, std::nullopt, std::nullopt, stop, buffer) == *c.digest;
        if (stop.stop_requested())
            return {};
    }
    return holds;
}

} // namespace

QString DuplicateFinder::rawValue(KeepRule rule)
{
    switch (rule) {
    case KeepRule::newest: return QStringLiteral("newest");
    case KeepRule::oldest: return QStringLiteral("oldest");
    case KeepRule::largest: return QStringLiteral("largest");
    }
    return {};
}

std::optional<DuplicateFinder::KeepRule> DuplicateFinder::keepRuleFromRawValue(QStringView raw)
{
    for (KeepRule r : allKeepRules())
        if (rawValue(r) == raw)
            return r;
    return std::nullopt;
}

DuplicateFinder::DuplicateFinder(UserDefaults& defaults, QObject* parent) : QObject(parent), m_defaults(defaults)
{
    // A photo is decoded under the same bounds as any other picture.
    const IsolatedDecoder::Limits decoding;
    m_printLimits.memoryBytes = decoding.memoryBytes;
    m_printLimits.time = decoding.time;
    m_includeSimilar = defaults.boolValue(includeSimilarKey).value_or(true);
    // Absent or not a number reads as 0, which is not a usable threshold.
    const double stored = defaults.doubleValue(similarThresholdKey).value_or(0);
    m_similarThreshold =
        stored > 0 ? std::min(std::max(stored, minSimilarThreshold), maxSimilarThreshold) : defaultSimilarThreshold;
    m_regroupTimer.setSingleShot(true);
    m_regroupTimer.setInterval(regroupDelayMs);
    connect(&m_regroupTimer, &QTimer::timeout, this, [this] {
        if (m_prints.isEmpty() || m_isScanning || m_stopped)
            return;
        const quint64 generation = ++m_regroupGeneration;
        const float threshold = float(m_similarThreshold);
        m_work.run(
            Background::Pool::compute, this,
            [candidates = m_similarCandidates, prints = m_prints, threshold](std::stop_token stop) {
                return DuplicateScanner::similarGroups(candidates, prints, threshold, stop);
            },
            [this, generation](const QList<QList<FileItem>>& raw) {
                if (generation != m_regroupGeneration || m_isScanning)
                    return;
                // Files moved to the Trash since the regrouping began are no
                // longer candidates: they are never published again.
                QSet<QString> live;
                for (const FileItem& item : std::as_const(m_similarCandidates))
                    live.insert(item.path);
                QList<QList<FileItem>> kept;
                for (const QList<FileItem>& group : raw) {
                    QList<FileItem> still;
                    for (const FileItem& item : group)
                        if (live.contains(item.path))
                            still.append(item);
                    if (still.size() >= 2)
                        kept.append(still);
                }
                setSimilarGroups(makeGroups(kept, DuplicateGroup::Kind::similar));
                QSet<QString> grouped;
                for (const QList<DuplicateGroup>* list : {&m_exactGroups, &m_similarGroups})
                    for (const DuplicateGroup& g : *list)
                        for (const FileItem& item : g.items)
                            grouped.insert(item.path);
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

void DuplicateFinder::setPrintHelper(QString helperPath, const ServingDecoder::Limits& limits)
{
    m_printHelperPath = std::move(helperPath);
    m_printLimits = limits;
    m_printHelpers.clear();
}

void DuplicateFinder::setSelection(const QSet<QString>& paths)
{
    const bool changed = m_selection != paths;
    m_selection = paths;
    if (changed)
        emit selectionChanged();
}

void DuplicateFinder::toggle(const FileItem& item)
{
    if (!m_selection.remove(item.path))
        m_selection.insert(item.path);
    emit selectionChanged();
}

void DuplicateFinder::setIncludeSimilar(bool v)
{
    const bool changed = m_includeSimilar != v;
    m_includeSimilar = v;
    m_defaults.setBool(includeSimilarKey, v);
    if (changed)
        emit includeSimilarChanged();
}

void DuplicateFinder::setSimilarThreshold(double v)
{
    const bool changed = !(m_similarThreshold == v);
    m_similarThreshold = v;
    m_defaults.setDouble(similarThresholdKey, v);
    if (changed)
        emit similarThresholdChanged();
    regroupSimilar();
}

void DuplicateFinder::regroupSimilar()
{
    if (m_prints.isEmpty() || m_isScanning || m_stopped)
        return;
    // Each change starts the wait again: dragging regroups once, after the last.
    ++m_regroupGeneration;
    m_regroupTimer.start();
}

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

void DuplicateFinder::post(const Progress& p, bool force)
{
    if (!m_isScanning)
        return;
    const qint64 now = monotonicMs();
    const bool publish = force || p.done >= p.total || !m_progress || m_progress->phase != p.phase
        || now - m_lastProgressPostMs > progressIntervalMs;
    if (!publish)
        return;
    m_progress = p;
    m_lastProgressPostMs = now;
    emit progressChanged();
}

QCoro::Task<> DuplicateFinder::scan(QList<FileItem> items)
{
    if (m_stopped)
        co_return;
    QPointer<DuplicateFinder> self(this);
    const quint64 generation = ++m_generation;
    // The running scan stops within one chunk read; this one begins when its
    // stage has returned.
    m_scanStop.request_stop();
    m_regroupTimer.stop();
    ++m_regroupGeneration;
    while (m_runningScans > 0) {
        auto ended = qCoro(this, &DuplicateFinder::scanTaskEnded);
        co_await std::move(ended);
        if (!self)
            co_return;
    }
    // A still newer scan came while this one waited: it takes over.
    if (generation != m_generation || m_stopped)
        co_return;

    m_scanStop = std::stop_source();
    const std::stop_token stop = m_scanStop.get_token();
    ++m_runningScans;
    m_isScanning = true;
    m_wasCancelled = false;
    m_scannedCount = items.size();
    m_skippedPhotos = 0;
    setSelection({});
    setExactGroups({});
    setSimilarGroups({});
    m_prints.clear();
    m_scannedFacts.clear();
    m_scannedDigests.clear();
    emit isScanningChanged();
    emit scanStateChanged();
    const bool includeSimilar = m_includeSimilar;
    const float threshold = float(m_similarThreshold);

    // Reports come on the engine's thread and are published here, throttled.
    auto forward = [this, generation](const Progress& p) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, p] {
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
    if (!stop.stop_requested() && generation == m_generation) {
        m_scannedFacts = exactResult.facts;
        m_scannedDigests = exactResult.digests;
        setExactGroups(makeGroups(exactResult.groups, DuplicateGroup::Kind::exact));

        if (includeSimilar) {
            // Candidates: photos, one file of each byte-identical set, of a
            // size worth analysing, the newest first.
            QSet<QString> excluded;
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
            if (candidates.size() > maxSimilarCandidates)
                candidates.resize(maxSimilarCandidates);

            auto printing = featurePrints(candidates, generation, stop);
            QHash<QString, std::vector<float>> prints = co_await std::move(printing);
            if (!self)
                co_return;
            if (!stop.stop_requested() && generation == m_generation) {
                m_prints = std::move(prints);
                m_similarCandidates = candidates;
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

    --m_runningScans;
    // Only the newest scan closes the scan.
    if (generation == m_generation) {
        m_wasCancelled = stop.stop_requested();
        if (!m_wasCancelled)
            m_lastScan = QDateTime::currentDateTime();
        m_isScanning = false;
        m_progress.reset();
        emit progressChanged();
        emit isScanningChanged();
        emit scanStateChanged();
    }
    emit scanTaskEnded();
}

QCoro::Task<QHash<QString, std::vector<float>>> DuplicateFinder::featurePrints(QList<FileItem> candidates,
                                                                               quint64 generation, std::stop_token stop)
{
    struct State {
        QList<FileItem> items;
        qsizetype next = 0;
        QHash<QString, std::vector<float>> prints;
        DupProgressCounter counter;
        int skipped = 0;
        int workers = 0;
    };
    auto state = std::make_shared<State>();
    state->items = std::move(candidates);
    if (state->items.isEmpty())
        co_return {};
    QPointer<DuplicateFinder> self(this);
    const int width = int(std::min<qsizetype>(printingWidth, state->items.size()));
    std::vector<PhotoDecoder> decoders;
    for (int w = 0; w < width; ++w) {
        if (m_decodePhoto) {
            decoders.push_back(m_decodePhoto);
            continue;
        }
        if (qsizetype(m_printHelpers.size()) <= w) {
            const QString path = m_printHelperPath.isEmpty() ? IsolatedDecoder::defaultHelperPath() : m_printHelperPath;
            m_printHelpers.push_back(std::make_unique<ServingDecoder>(path, false));
            m_printHelpers.back()->setLimits(m_printLimits);
        }
        decoders.push_back([helper = QPointer<ServingDecoder>(m_printHelpers[size_t(w)].get())](
                               QString path, int side) { return decodeInHelper(helper, std::move(path), side); });
    }

    // A few photos decoded at once; each worker takes the next.
    struct Worker {
        static QCoro::Task<> run(QPointer<DuplicateFinder> self, std::shared_ptr<State> s, PhotoDecoder decode,
                                 quint64 generation, std::stop_token stop)
        {
            while (self && !stop.stop_requested() && s->next < s->items.size()) {
                const FileItem item = s->items[s->next++];
                const std::optional<Expected> before = factsOf(item.path);
                QImage picture;
                if (before) {
                    auto decoding = decode(item.path, DuplicateScanner::decodeSide);
                    picture = co_await std::move(decoding);
                }
                if (!self)
                    co_return;
                // A print belongs to the file as it was read.
                const std::optional<Expected> after = before ? factsOf(item.path) : std::nullopt;
                std::optional<std::vector<float>> print;
                if (before && after && sameFile(*before, *after))
                    print = DuplicateScanner::printOf(picture);
                if (print) {
                    s->prints.insert(item.path, std::move(*print));
                    if (!self->m_scannedFacts.contains(item.path))
                        self->m_scannedFacts.insert(item.path, *after);
                } else {
                    ++s->skipped;
                }
                const qint64 done = s->counter.add(1);
                if (generation == self->m_generation)
                    self->post(Progress{Progress::Phase::printing, done, s->items.size()}, false);
            }
        }
    };
    std::vector<QCoro::Task<>> workers;
    for (int w = 0; w < width; ++w)
        workers.push_back(Worker::run(self, state, decoders[size_t(w)], generation, stop));
    for (QCoro::Task<>& w : workers)
        co_await std::move(w);
    // The helpers end with the printing; the next scan starts them again.
    if (self) {
        for (const std::unique_ptr<ServingDecoder>& helper : m_printHelpers)
            helper->stop();
    }
    if (self && generation == m_generation) {
        m_skippedPhotos = state->skipped;
        emit scanStateChanged();
    }
    co_return std::move(state->prints);
}

QList<DuplicateGroup> DuplicateFinder::makeGroups(const QList<QList<FileItem>>& raw, DuplicateGroup::Kind kind)
{
    QList<DuplicateGroup> groups;
    groups.reserve(raw.size());
    for (QList<FileItem> files : raw) {
        std::stable_sort(files.begin(), files.end(),
                         [](const FileItem& a, const FileItem& b) { return a.effectiveDate() > b.effectiveDate(); });
        DuplicateGroup g;
        g.kind = kind;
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

qint64 DuplicateFinder::reclaimableBytes(const DuplicateGroup& group)
{
    qint64 sum = 0;
    for (qsizetype i = 1; i < group.items.size(); ++i)
        sum += group.items[i].size;
    return sum;
}

qint64 DuplicateFinder::totalReclaimable() const
{
    qint64 sum = 0;
    for (const DuplicateGroup& g : m_exactGroups)
        sum += reclaimableBytes(g);
    return sum;
}

// --- Selection, keep rules and trash ---

std::optional<FileItem> DuplicateFinder::keeper(const DuplicateGroup& group, KeepRule rule)
{
    if (group.items.isEmpty())
        return std::nullopt;
    const FileItem* choice = &group.items.first();
    for (qsizetype i = 1; i < group.items.size(); ++i) {
        const FileItem& f = group.items[i];
        switch (rule) {
        case KeepRule::newest:
            if (keepDate(f) > keepDate(*choice))
                choice = &f;
            break;
        case KeepRule::oldest:
            if (keepDate(f) < keepDate(*choice))
                choice = &f;
            break;
        case KeepRule::largest:
            if (f.size > choice->size
                || (f.size == choice->size
                    && f.name.normalized(QString::NormalizationForm_C)
                        < choice->name.normalized(QString::NormalizationForm_C)))
                choice = &f;
            break;
        }
    }
    return *choice;
}

void DuplicateFinder::autoSelect(KeepRule rule, const QSet<DuplicateGroup::Kind>& kinds)
{
    QSet<QString> paths;
    QSet<QString> kept;
    for (const QList<DuplicateGroup>* list : {&m_exactGroups, &m_similarGroups})
        for (const DuplicateGroup& g : *list) {
            if (!kinds.contains(g.kind))
                continue;
            const std::optional<FileItem> keep = keeper(g, rule);
            if (!keep)
                continue;
            kept.insert(keep->path);
            for (const FileItem& f : g.items)
                if (f.path != keep->path)
                    paths.insert(f.path);
        }
    paths.subtract(kept);
    setSelection(paths);
}

QList<FileItem> DuplicateFinder::selectedItems() const
{
    QList<FileItem> out;
    QSet<QString> taken;
    for (const QList<DuplicateGroup>* list : {&m_exactGroups, &m_similarGroups})
        for (const DuplicateGroup& g : *list)
            for (const FileItem& f : g.items)
                if (m_selection.contains(f.path) && !taken.contains(f.path)) {
                    taken.insert(f.path);
                    out.append(f);
                }
    return out;
}

int DuplicateFinder::fullySelectedGroups() const
{
    int n = 0;
    for (const QList<DuplicateGroup>* list : {&m_exactGroups, &m_similarGroups})
        for (const DuplicateGroup& g : *list)
            if (!g.items.isEmpty() && std::all_of(g.items.begin(), g.items.end(), [this](const FileItem& f) {
                    return m_selection.contains(f.path);
                }))
                ++n;
    return n;
}

QList<FileItem> DuplicateFinder::itemsToTrash() const
{
    QSet<QString> moving;
    for (const FileItem& f : selectedItems())
        moving.insert(f.path);
    // Whatever is ticked, every group keeps one copy: its first file stays
    // when all of its files would go.
    for (const QList<DuplicateGroup>* list : {&m_exactGroups, &m_similarGroups})
        for (const DuplicateGroup& g : *list)
            if (!g.items.isEmpty() && std::all_of(g.items.begin(), g.items.end(), [&](const FileItem& f) {
                    return moving.contains(f.path);
                }))
                moving.remove(g.items.first().path);
    QList<FileItem> out;
    for (const FileItem& f : selectedItems())
        if (moving.contains(f.path))
            out.append(f);
    return out;
}

QCoro::Task<DuplicateFinder::TrashOutcome> DuplicateFinder::trashSelected(LibraryStore* store)
{
    TrashOutcome outcome;
    const QList<FileItem> items = itemsToTrash();
    if (items.isEmpty() || m_trashing || m_stopped)
        co_return outcome;
    QSet<QString> moving;
    for (const FileItem& f : items)
        moving.insert(f.path);

    // Every group about to lose a file, with the copies it keeps.
    QList<KeptCheck> checks;
    QList<QList<FileItem>> members;
    for (const QList<DuplicateGroup>* list : {&m_exactGroups, &m_similarGroups})
        for (const DuplicateGroup& g : *list) {
            if (std::none_of(g.items.begin(), g.items.end(),
                             [&](const FileItem& f) { return moving.contains(f.path); }))
                continue;
            KeptCheck c;
            c.exact = g.kind == DuplicateGroup::Kind::exact;
            for (const FileItem& f : g.items) {
                if (!moving.contains(f.path))
                    c.kept.append(f);
                if (c.exact && !c.digest && m_scannedDigests.contains(f.path))
                    c.digest = m_scannedDigests.value(f.path);
            }
            checks.append(std::move(c));
            members.append(g.items);
        }

    QPointer<DuplicateFinder> self(this);
    const quint64 generation = m_generation;
    m_trashing = true;
    auto checking =
        m_work.run(Background::Pool::disk, [checks](std::stop_token stop) { return keptCopiesHold(checks, stop); });
    const QList<bool> holds = co_await std::move(checking);
    if (!self)
        co_return outcome;
    m_trashing = false;
    // A scan that began meanwhile replaced the groups; a stop ends the move.
    if (m_stopped || m_work.isStopping() || generation != m_generation || holds.size() != checks.size())
        co_return outcome;

    // Nothing of a group whose kept copy changed moves.
    QSet<QString> heldBack;
    for (qsizetype i = 0; i < checks.size(); ++i)
        if (!holds[i]) {
            ++outcome.keptChangedGroups;
            for (const FileItem& f : members[i])
                if (moving.contains(f.path))
                    heldBack.insert(f.path);
        }
    outcome.keptChangedFiles = int(heldBack.size());

    // What may go now: checked above, still to go (the selection may have
    // shrunk meanwhile) and not held back.
    QSet<QString> stillMoving;
    for (const FileItem& f : itemsToTrash())
        stillMoving.insert(f.path);
    QSet<QString> withheld;
    for (const FileItem& f : selectedItems())
        withheld.insert(f.path);
    for (const QString& path : std::as_const(stillMoving))
        withheld.remove(path);
    // Each file again, just before it goes: only the file the scan read.
    QList<FileItem> movable;
    for (const FileItem& f : items) {
        if (heldBack.contains(f.path) || !stillMoving.contains(f.path))
            continue;
        const auto scanned = m_scannedFacts.constFind(f.path);
        const std::optional<Expected> now = factsOf(f.path);
        if (scanned != m_scannedFacts.constEnd() && now && sameFile(*scanned, *now))
            movable.append(f);
        else
            ++outcome.failed;
    }
    const FileActions::TrashResult result = FileActions::moveToTrash(movable, store);
    outcome.failed += int(result.failed.size());
    QSet<QString> trashed;
    for (const QUrl& url : result.trashed)
        trashed.insert(FileItem::standardizedPath(url.toLocalFile()));
    outcome.trashed = int(trashed.size());
    for (const FileItem& f : movable)
        if (trashed.contains(f.path))
            outcome.bytes += f.size;

    auto prune = [&](const QList<DuplicateGroup>& groups) {
        QList<DuplicateGroup> out;
        for (DuplicateGroup g : groups) {
            g.items.removeIf([&](const FileItem& f) { return trashed.contains(f.path); });
            if (g.items.size() >= 2)
                out.append(std::move(g));
        }
        return out;
    };
    setExactGroups(prune(m_exactGroups));
    setSimilarGroups(prune(m_similarGroups));
    m_similarCandidates.removeIf([&](const FileItem& f) { return trashed.contains(f.path); });
    // The copies kept back so that no group lost all of them are no longer
    // marked; files that failed to move or were held back stay marked.
    QSet<QString> selection = m_selection;
    selection.subtract(trashed);
    for (const QString& path : std::as_const(withheld))
        selection.remove(path);
    setSelection(selection);
    co_return outcome;
}
