// DuplicateFinder's selection, keep rules and move to the Trash, with the
// check of the copies that stay.

#include "DuplicateFinder.h"

#include "core/services/FileActions.h"
#include "features/duplicates/DuplicateReads.h"
#include "platform/files/FileFacts.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QPointer>

#include <algorithm>

using Expected = DuplicateScanner::Expected;

namespace {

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
        const std::optional<Expected> now = DuplicateReads::factsOf(f.path);
        if (scanned != m_scannedFacts.constEnd() && now && DuplicateReads::sameFile(*scanned, *now))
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
