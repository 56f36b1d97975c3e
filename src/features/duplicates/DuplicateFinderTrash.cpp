// DuplicateFinder's selection, keep rules and move to the Trash, with the
// check of the copies that stay.

#include "DuplicateFinder.h"

#include "core/services/FileActions.h"
#include "features/duplicates/DuplicateReads.h"

#include <QCoro/QCoroFuture>
#include <QHash>
#include <QPointer>

#include <algorithm>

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

// The copy that stays in a group and still holds its content, as it was
// when that was found: the moves of the group's other files go only while
// the path still names this very file.
struct KeptCopy {
    QString path;
    DuplicateScanner::Identity identity;
};

// For each check, the copy that stays and still holds the group's content:
// a regular file (links not followed) of its recorded size and, for an exact
// group, of the group's digest, read from the file the path names before and
// after the read. The first such copy of every exact group is read (a few at
// once, as the scan reads); the next ones only when the first changed.
// Nothing for a group without one; an empty list when stopped.
QList<std::optional<KeptCopy>> keptCopiesHold(const QList<KeptCheck>& checks,
                                              const std::function<void(const QString&)>& opened, std::stop_token stop)
{
    using DuplicateReads::IdentifiedDigest;
    QList<std::optional<KeptCopy>> holds(checks.size());
    std::vector<QList<FileItem>> present(size_t(checks.size()));
    QList<qsizetype> toRead;
    for (qsizetype i = 0; i < checks.size(); ++i) {
        const KeptCheck& c = checks[i];
        for (const FileItem& f : c.kept) {
            const std::optional<DuplicateScanner::Identity> id = DuplicateScanner::identityOf(f.path);
            if (!id || id->size != f.size)
                continue;
            present[size_t(i)].append(f);
            if (!c.exact && !holds[i])
                holds[i] = KeptCopy{f.path, *id};
        }
        if (c.exact && c.digest && !present[size_t(i)].isEmpty())
            toRead.append(i);
    }
    const int width = DuplicateScanner::readingWidth();
    std::vector<std::vector<char>> buffers(static_cast<size_t>(width)); // one per reader
    std::vector<std::optional<IdentifiedDigest>> firsts(size_t(toRead.size()));
    DuplicateReads::runWide(toRead.size(), width, stop, [&](qsizetype j, int reader) {
        firsts[size_t(j)] = DuplicateReads::identifiedDigest(present[size_t(toRead[j])].first().path, stop,
                                                             buffers[size_t(reader)], opened);
    });
    if (stop.stop_requested())
        return {};
    for (qsizetype j = 0; j < toRead.size(); ++j) {
        const qsizetype i = toRead[j];
        const QList<FileItem>& copies = present[size_t(i)];
        auto take = [&](const FileItem& f, const std::optional<IdentifiedDigest>& read) {
            if (read && read->identity.size == f.size && DuplicateReads::hexOf(read->digest) == *checks[i].digest)
                holds[i] = KeptCopy{f.path, read->identity};
        };
        take(copies.first(), firsts[size_t(j)]);
        for (qsizetype k = 1; k < copies.size() && !holds[i]; ++k)
            take(copies[k], DuplicateReads::identifiedDigest(copies[k].path, stop, buffers[0], opened));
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
    auto checking = m_work.run(Background::Pool::disk, [checks, opened = m_keptCopyOpened](std::stop_token stop) {
        return keptCopiesHold(checks, opened, stop);
    });
    const QList<std::optional<KeptCopy>> held = co_await std::move(checking);
    if (!self)
        co_return outcome;
    m_trashing = false;
    // A scan that began meanwhile replaced the groups; a stop ends the move.
    if (m_stopped || m_work.isStopping() || generation != m_generation || held.size() != checks.size())
        co_return outcome;

    // The checked groups each file to go belongs to.
    QHash<QString, QList<qsizetype>> groupsOf;
    QSet<qsizetype> changed;
    for (qsizetype i = 0; i < checks.size(); ++i) {
        if (!held[i])
            changed.insert(i);
        for (const FileItem& f : members[i])
            if (moving.contains(f.path))
                groupsOf[f.path].append(i);
    }
    // Whether the copy a group keeps is still the very file found holding its
    // content. Asked again before each move: a group whose copy changed moves
    // nothing more.
    auto keptStill = [&](qsizetype i) {
        if (changed.contains(i))
            return false;
        if (DuplicateScanner::identityOf(held[i]->path) == held[i]->identity)
            return true;
        changed.insert(i);
        return false;
    };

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
    QList<FileItem> movable;
    for (const FileItem& f : items)
        if (stillMoving.contains(f.path))
            movable.append(f);
    // Each file just before it goes: only while every copy its groups keep is
    // unchanged, and only the file the scan read.
    QSet<QString> heldBack;
    // The move checks what it moved against the file the scan read.
    auto confirmedAs = [&](const FileItem& f) -> std::optional<FileStamp> {
        const QList<qsizetype> groups = groupsOf.value(f.path);
        if (!std::all_of(groups.begin(), groups.end(), keptStill)) {
            heldBack.insert(f.path);
            return std::nullopt;
        }
        const auto scanned = m_scannedFacts.constFind(f.path);
        if (scanned != m_scannedFacts.constEnd() && DuplicateScanner::identityOf(f.path) == *scanned) {
            FileStamp stamp;
            stamp.exists = stamp.isRegularFile = true;
            stamp.size = scanned->size;
            stamp.modificationNSecs = scanned->modifiedNs;
            stamp.statusChangeNSecs = scanned->changedNs;
            stamp.device = scanned->device;
            stamp.inode = scanned->inode;
            return stamp;
        }
        ++outcome.failed;
        return std::nullopt;
    };
    const FileActions::TrashResult result = FileActions::moveToTrash(movable, store, confirmedAs);
    outcome.keptChangedGroups = int(changed.size());
    outcome.keptChangedFiles = int(heldBack.size());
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
    similarCandidates.removeIf([&](const FileItem& f) { return trashed.contains(f.path); });
    // The copies kept back so that no group lost all of them are no longer
    // marked; files that failed to move or were held back stay marked.
    QSet<QString> selection = m_selection;
    selection.subtract(trashed);
    for (const QString& path : std::as_const(withheld))
        selection.remove(path);
    setSelection(selection);
    co_return outcome;
}
