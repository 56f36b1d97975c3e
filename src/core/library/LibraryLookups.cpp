/*
 * Finds files by path through hash maps from path to list position, and keeps those maps in step
 * with the lists. item() uses a stored position without testing it, so a changed list must be
 * reindexed before the next lookup; removeFromLists() does this before it emits.
 * checkConsistency() compares maps, lists and totals and returns each disagreement as a line of
 * text. didTrash() and didRemove() both cut the files from the lists first and then pass them on
 * to m_events.
 */
#include "LibraryStore.h"

#include <QSet>

#include <algorithm>

// The store's lookups: the path index of the lists `item()` looks in, the
// check of its own bookkeeping, and the removal of files that left the
// library (search sessions drop them on the library's events).

LibraryStore::PathIndex LibraryStore::indexOf(const QList<FileItem>& items)
{
    PathIndex index;
    index.reserve(items.size());
    // A repeated path keeps its first position, as a scan from the front finds it.
    for (qsizetype i = 0; i < items.size(); ++i)
        if (!index.contains(items[i].path))
            index.insert(items[i].path, i);
    return index;
}

void LibraryStore::reindexCollections()
{
    // Emptied first, so that a category no longer held leaves no map behind.
    m_collectionsIndex.clear();
    for (auto it = m_collections.cbegin(); it != m_collections.cend(); ++it)
        m_collectionsIndex.insert(it.key(), indexOf(it->items));
}

void LibraryStore::reindexRecents() { m_recentsIndex = indexOf(m_recents); }

void LibraryStore::reindexDownloads() { m_downloadsIndex = indexOf(m_downloads); }

std::optional<FileItem> LibraryStore::item(const QString& id) const
{
    // The collections in their own order, then the other lists.
    for (auto it = m_collections.cbegin(); it != m_collections.cend(); ++it) {
        const auto index = m_collectionsIndex.constFind(it.key());
        // A collection without a map is passed over; a file in it is then found only through
        // another list.
        if (index == m_collectionsIndex.cend())
            continue;
        const auto at = index->constFind(id);
        if (at != index->cend())
            return it->items.at(*at);
    }
    // m_fallbackItems has no map and is not looked in, so a file held only there gives nullopt.
    const std::pair<const QList<FileItem>*, const PathIndex*> lists[] = {{&m_recents, &m_recentsIndex},
                                                                         {&m_downloads, &m_downloadsIndex}};
    for (const auto& [list, index] : lists) {
        const auto at = index->constFind(id);
        if (at != index->cend())
            return list->at(*at);
    }
    return std::nullopt;
}

void LibraryStore::checkIndex(const QString& name, const QList<FileItem>& items, const PathIndex& index,
                              QStringList& problems)
{
    QSet<QString> paths;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString& path = items[i].path;
        // Only the first record of a path has to match the map. For the paths a, b, a the map must
        // say 0 for a and 1 for b; 2 for a is reported.
        const bool first = !paths.contains(path);
        paths.insert(path);
        const auto at = index.constFind(path);
        if (at == index.cend())
            problems << QStringLiteral("%1: %2 is not in the index").arg(name, path);
        else if (first && *at != i)
            problems
                << QStringLiteral("%1: %2 is indexed at %3, its first record is at %4").arg(name, path).arg(*at).arg(i);
    }
    // The other direction: entries that no record backs. The range is tested before the position
    // is used, so with two records an entry of 2 is reported as past the end and never read.
    for (auto it = index.cbegin(); it != index.cend(); ++it) {
        if (it.value() < 0 || it.value() >= items.size())
            problems << QStringLiteral("%1: %2 is indexed at %3, past the end (%4)")
                            .arg(name, it.key())
                            .arg(it.value())
                            .arg(items.size());
        else if (items[it.value()].path != it.key())
            problems << QStringLiteral("%1: %2 is indexed at %3, which holds %4")
                            .arg(name, it.key())
                            .arg(it.value())
                            .arg(items[it.value()].path);
    }
}

QStringList LibraryStore::checkConsistency() const
{
    QStringList problems;
    for (auto it = m_collections.cbegin(); it != m_collections.cend(); ++it) {
        const QString name = QStringLiteral("collection ") + it.key().rawValue();
        const auto index = m_collectionsIndex.constFind(it.key());
        if (index == m_collectionsIndex.cend()) {
            problems << name + QStringLiteral(": no index");
            continue;
        }
        checkIndex(name, it->items, *index, problems);
        // Fewer records than the count is normal, as the list is capped and the count is not.
        if (it->items.size() > it->totalCount)
            problems << QStringLiteral("%1: lists %2 records but counts %3")
                            .arg(name)
                            .arg(it->items.size())
                            .arg(it->totalCount);
        if (it->totalBytes < 0)
            problems << QStringLiteral("%1: counts %2 bytes").arg(name).arg(it->totalBytes);
    }
    // The loop above walks the held collections, so a map left over from a dropped one shows up
    // only here.
    for (auto it = m_collectionsIndex.cbegin(); it != m_collectionsIndex.cend(); ++it)
        if (!m_collections.contains(it.key()))
            problems << QStringLiteral("collection %1: indexed but not held").arg(it.key().rawValue());
    checkIndex(QStringLiteral("recents"), m_recents, m_recentsIndex, problems);
    checkIndex(QStringLiteral("downloads"), m_downloads, m_downloadsIndex, problems);
    return problems;
}

QList<FileItem> LibraryStore::allItems() const
{
    QList<FileItem> out;
    QSet<QString> seen;
    // The category order decides the order of the result, and a file in several collections
    // appears once, at its first place. Recents and downloads are not added.
    for (FileCategory c : FileCategory::allCases()) {
        const auto it = m_collections.constFind(c);
        if (it == m_collections.cend())
            continue;
        for (const FileItem& i : it->items) {
            if (seen.contains(i.path))
                continue;
            seen.insert(i.path);
            out.append(i);
        }
    }
    return out;
}

qint64 LibraryStore::totalBytes() const
{
    qint64 sum = 0;
    // Adds up the collections' own totals, which also cover files beyond the listed ones; no paths
    // are compared, and screenshots stay out of the sum.
    for (auto it = m_collections.cbegin(); it != m_collections.cend(); ++it)
        if (it.key() != FileCategory::screenshots)
            sum += it->totalBytes;
    return sum;
}

void LibraryStore::didTrash(const QList<LibraryEvents::Trashed>& files)
{
    QList<QUrl> urls;
    for (const LibraryEvents::Trashed& t : files)
        urls.append(t.url);
    // The lists come first, so a listener of the events that asks the store no longer finds the
    // files. An empty list of files still passes through here and signals recents and downloads,
    // while m_events ignores it.
    removeFromLists(urls);
    m_events->didTrash(files);
}

void LibraryStore::didRemove(const QList<QUrl>& urls)
{
    removeFromLists(urls);
    m_events->didRemove(urls);
}

void LibraryStore::removeFromLists(const QList<QUrl>& urls)
{
    // Brought to the standard form so that the paths can be compared with those of the records.
    QSet<QString> removed;
    for (const QUrl& u : urls)
        removed.insert(FileItem::standardizedPath(u.isLocalFile() ? u.toLocalFile() : u.path()));

    bool collectionsTouched = false;
    for (auto it = m_collections.begin(); it != m_collections.end(); ++it) {
        QList<FileItem> kept;
        int taken = 0;
        qint64 bytes = 0;
        for (const FileItem& i : it->items) {
            if (removed.contains(i.path)) {
                ++taken;
                bytes += i.size;
            } else {
                kept.append(i);
            }
        }
        if (taken == 0)
            continue;
        it->items = kept;
        // Only files found in the capped list are taken off the totals. With 500 listed of 1200,
        // removing 3 listed files leaves 497 of 1197; a file beyond the cap changes neither
        // number. The floor of zero holds if the totals were already too low.
        it->totalCount = std::max(0, it->totalCount - taken);
        it->totalBytes = std::max<qint64>(0, it->totalBytes - bytes);
        m_collectionsIndex.insert(it.key(), indexOf(it->items));
        collectionsTouched = true;
    }
    // Sent once, after every collection and its map are done, so an observer never sees some of
    // them cut and others not.
    if (collectionsTouched)
        emit collectionsChanged();

    auto strip = [&removed](QList<FileItem>& list) {
        list.removeIf([&removed](const FileItem& i) { return removed.contains(i.path); });
    };
    // In-place changes: their observers hear of them even when nothing matched.
    strip(m_recents);
    reindexRecents();
    emit recentsChanged();
    strip(m_downloads);
    reindexDownloads();
    emit downloadsChanged();
    // The fallback search reads this list, so a removed file must leave it too or it would still
    // be found. The revision moves last, when all the lists are cut.
    strip(m_fallbackItems);
    bumpRevision();
}
