#include "FileListModel.h"

#include "core/model/Fmt.h"
#include "core/services/ThumbnailService.h"
#include "ui/widgets/PlainText.h"
#include "ui/widgets/ThumbnailView.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>

namespace {

// Requests beyond this many waiting are the oldest ones, long scrolled away.
constexpr size_t kMaxPending = 1024;
// Files whose picture could not be made are not asked for again, up to this many.
constexpr qsizetype kMaxFailed = 4096;

QString requestKey(const QString& id, int side) { return id + QLatin1Char('|') + QString::number(side); }

struct Run {
    qsizetype first, last;
};

} // namespace

FileListModel::FileListModel(QObject* parent) : FileListModel(ThumbnailService::shared(), parent) {}

FileListModel::FileListModel(ThumbnailService& thumbnails, QObject* parent)
    : QAbstractTableModel(parent), m_thumbnails(thumbnails)
{
    // A file whose picture was dropped as changed is drawn again, which asks
    // for a fresh one.
    connect(&m_thumbnails, &ThumbnailService::changed, this, [this](const QUrl& url) {
        if (const int row = rowOf(url.path()); row >= 0)
            emit dataChanged(index(row, nameColumn), index(row, nameColumn), {Qt::DecorationRole});
    });
}

FileListModel::~FileListModel() { *m_alive = false; }

void FileListModel::setItems(const QList<FileItem>& items, SortKey key, bool ascending)
{
    m_sortKey = key;
    m_ascending = ascending;
    apply(items, key.sortedIndices(items, ascending));
}

void FileListModel::setSort(SortKey key, bool ascending)
{
    if (key == m_sortKey && ascending == m_ascending)
        return;
    m_sortKey = key;
    m_ascending = ascending;
    const QList<FileItem> source = m_source;
    apply(source, key.sortedIndices(source, ascending));
}

QList<FileItem> FileListModel::items() const
{
    QList<FileItem> out;
    out.reserve(qsizetype(m_rowItems.size()));
    for (const FileItem* item : m_rowItems)
        out.append(*item);
    return out;
}

bool FileListModel::sameLook(const FileItem& a, const FileItem& b)
{
    return a == b && a.contentType == b.contentType && a.dateAdded == b.dateAdded && a.created == b.created
        && a.categories == b.categories;
}

void FileListModel::apply(const QList<FileItem>& source, const std::vector<qsizetype>& order)
{
    // The new rows, one per path: a path listed twice shows once, where it
    // comes first. `source` is kept, so the pointers stay valid.
    const QList<FileItem> keepSource = source;
    std::vector<const FileItem*> sorted;
    sorted.reserve(order.size());
    QHash<QString, qsizetype> next;
    next.reserve(qsizetype(order.size()));
    for (qsizetype i : order) {
        const FileItem* item = &keepSource.at(i);
        if (next.contains(item->path))
            continue;
        next.insert(item->path, qsizetype(sorted.size()));
        sorted.push_back(item);
    }
    const qsizetype n = qsizetype(sorted.size());

    auto finish = [&] {
        m_source = keepSource;
        m_rows = std::move(next);
    };

    if (m_rowItems.empty()) {
        if (n > 0) {
            beginInsertRows({}, 0, int(n - 1));
            m_rowItems = std::move(sorted);
            finish();
            endInsertRows();
            emit displayedItemsChanged();
        } else {
            finish();
        }
        return;
    }

    // The runs of rows that go, and whether the rows that stay keep their order.
    std::vector<Run> removals;
    qsizetype lastKept = -1;
    bool keepsOrder = true;
    for (qsizetype i = 0; i < qsizetype(m_rowItems.size()); ++i) {
        const auto it = next.constFind(m_rowItems[size_t(i)]->path);
        if (it == next.cend()) {
            if (!removals.empty() && removals.back().last == i - 1)
                removals.back().last = i;
            else
                removals.push_back({i, i});
            continue;
        }
        if (it.value() < lastKept)
            keepsOrder = false;
        lastKept = it.value();
    }
    qsizetype insertionRuns = 0;
    for (qsizetype i = 0; i < n; ++i)
        if (!m_rows.contains(sorted[size_t(i)]->path) && (i == 0 || m_rows.contains(sorted[size_t(i - 1)]->path)))
            ++insertionRuns;

    if (qsizetype(removals.size()) + insertionRuns > maxChangeRuns || n == 0) {
        if (n == 0) {
            beginRemoveRows({}, 0, int(m_rowItems.size() - 1));
            m_rowItems.clear();
            finish();
            endRemoveRows();
        } else {
            beginResetModel();
            m_rowItems = std::move(sorted);
            finish();
            endResetModel();
        }
        emit displayedItemsChanged();
        return;
    }

    bool changedRows = false;
    for (auto r = removals.rbegin(); r != removals.rend(); ++r) {
        beginRemoveRows({}, int(r->first), int(r->last));
        m_rowItems.erase(m_rowItems.begin() + r->first, m_rowItems.begin() + r->last + 1);
        endRemoveRows();
        changedRows = true;
    }

    if (!keepsOrder) {
        // The same files in another order: one layout change, so the views
        // keep their selection and current row by path. Rows that come new
        // are inserted below; the kept rows take their places among
        // themselves for now (still showing their records as they were).
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        const QModelIndexList before = persistentIndexList();
        std::vector<const FileItem*> kept;
        kept.reserve(m_rowItems.size());
        QHash<QString, const FileItem*> current;
        current.reserve(qsizetype(m_rowItems.size()));
        for (const FileItem* item : m_rowItems)
            current.insert(item->path, item);
        QHash<QString, qsizetype> keptRows;
        keptRows.reserve(qsizetype(m_rowItems.size()));
        for (const FileItem* item : sorted) {
            if (const auto it = current.constFind(item->path); it != current.cend()) {
                keptRows.insert(item->path, qsizetype(kept.size()));
                kept.push_back(it.value());
            }
        }
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex& idx : before)
            after << createIndex(int(keptRows.value(m_rowItems[size_t(idx.row())]->path)), idx.column());
        m_rowItems = std::move(kept);
        changePersistentIndexList(before, after);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
        changedRows = true;
    }

    // Insert the new rows in runs; the kept rows already stand in the new
    // order and take their new records (announced when they look different).
    qsizetype changedFirst = -1;
    auto flushChanged = [&](qsizetype end) {
        if (changedFirst >= 0)
            emit dataChanged(index(int(changedFirst), 0), index(int(end - 1), columnCount_ - 1));
        changedFirst = -1;
    };
    for (qsizetype i = 0; i < n;) {
        const FileItem* item = sorted[size_t(i)];
        if (m_rows.contains(item->path)) {
            const bool same = sameLook(*m_rowItems[size_t(i)], *item);
            m_rowItems[size_t(i)] = item;
            if (!same) {
                if (changedFirst < 0)
                    changedFirst = i;
            } else {
                flushChanged(i);
            }
            ++i;
            continue;
        }
        flushChanged(i);
        qsizetype j = i;
        while (j < n && !m_rows.contains(sorted[size_t(j)]->path))
            ++j;
        beginInsertRows({}, int(i), int(j - 1));
        m_rowItems.insert(m_rowItems.begin() + i, sorted.begin() + i, sorted.begin() + j);
        endInsertRows();
        changedRows = true;
        i = j;
    }
    finish();
    flushChanged(n);
    if (changedRows)
        emit displayedItemsChanged();
}

int FileListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rowItems.size()); }

int FileListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnCount_; }

QString FileListModel::folderText(const QString& path) { return Fmt::homeAbbreviated(QFileInfo(path).path()); }

QString FileListModel::metadataText(const FileItem& item, bool saysAdded)
{
    // The date the order uses is the date added: said so where there is room.
    const QString size = Fmt::itemSize(item);
    const QString date = (saysAdded ? QStringLiteral("Added ") : QString()) + Fmt::relativeDate(item.effectiveDate());
    return size.isEmpty() ? date : size + QStringLiteral(" \u00b7 ") + date;
}

QVariant FileListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const FileItem& item = itemAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case nameColumn: return Fmt::shownName(item.name);
        case kindColumn: return item.kindDescription();
        case sizeColumn: return Fmt::itemSize(item);
        // The date the date order uses; then the date of the last change.
        case dateAddedColumn: return Fmt::date(item.effectiveDate());
        case dateModifiedColumn: return Fmt::date(item.modified);
        case folderColumn: return folderText(item.path);
        }
        return {};
    case Qt::ToolTipRole:
        // Tooltips guess at markup: the path is escaped so that it shows as written.
        return PlainText::toolTip(Fmt::shownName(item.path));
    case ItemRole: return QVariant::fromValue(item);
    case IdRole: return item.path;
    case Qt::AccessibleDescriptionRole:
        // What a screen reader says after a file's name: its kind, size and
        // when it was added.
        return index.column() == nameColumn
            ? item.kindDescription() + QStringLiteral(", ") + data(index, MetadataRole).toString()
            : QVariant();
    case MetadataRole: return metadataText(item);
    case Qt::TextAlignmentRole: return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    }
    return {};
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case nameColumn: return QStringLiteral("Name");
    case kindColumn: return QStringLiteral("Kind");
    case sizeColumn: return QStringLiteral("Size");
    case dateAddedColumn: return QStringLiteral("Date Added");
    case dateModifiedColumn: return QStringLiteral("Date Modified");
    case folderColumn: return QStringLiteral("Folder");
    }
    return {};
}

std::optional<SortKey> FileListModel::sortKeyOf(int column)
{
    switch (column) {
    case nameColumn: return SortKey::name;
    case kindColumn: return SortKey::kind;
    case sizeColumn: return SortKey::size;
    case dateAddedColumn: return SortKey::date;
    case dateModifiedColumn: return SortKey::modified;
    default: return std::nullopt;
    }
}

int FileListModel::columnOf(SortKey key)
{
    switch (key) {
    case SortKey::name: return nameColumn;
    case SortKey::kind: return kindColumn;
    case SortKey::size: return sizeColumn;
    case SortKey::date: return dateAddedColumn;
    case SortKey::modified: return dateModifiedColumn;
    }
    return dateAddedColumn;
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

QStringList FileListModel::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

QMimeData* FileListModel::mimeDataFor(const QList<FileItem>& items)
{
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    QStringList paths;
    for (const FileItem& item : items) {
        urls << item.url();
        paths << item.path;
    }
    mime->setUrls(urls);
    mime->setText(paths.join(QLatin1Char('\n')));
    return mime;
}

QMimeData* FileListModel::mimeData(const QModelIndexList& indexes) const
{
    QList<int> rows;
    for (const QModelIndex& idx : indexes)
        if (idx.isValid() && idx.model() == this && !rows.contains(idx.row()))
            rows << idx.row();
    std::sort(rows.begin(), rows.end());
    QList<FileItem> items;
    for (int r : rows)
        items << itemAt(r);
    return mimeDataFor(items);
}

std::optional<QImage> FileListModel::cachedThumbnail(int row, double side) const
{
    if (row < 0 || row >= rowCount())
        return std::nullopt;
    const int s = ThumbnailView::requestedSide(side);
    return m_thumbnails.cachedThumbnail(itemAt(row).url(), QSizeF(s, s));
}

void FileListModel::requestThumbnail(int row, double side)
{
    if (row < 0 || row >= rowCount())
        return;
    const int s = ThumbnailView::requestedSide(side);
    const QString& id = itemAt(row).path;
    const QString key = requestKey(id, s);
    // A row not made last time is asked again once it has been off screen.
    for (auto it = m_retryWhenShown.begin(); it != m_retryWhenShown.end();) {
        if (m_isVisible && m_isVisible(it.value())) {
            ++it;
        } else {
            m_asked.remove(it.key());
            it = m_retryWhenShown.erase(it);
        }
    }
    if (m_asked.contains(key))
        return;
    m_asked.insert(key);
    m_pending.push_back({id, s});
    while (m_pending.size() > kMaxPending) {
        m_asked.remove(requestKey(m_pending.front().id, m_pending.front().side));
        m_pending.pop_front();
    }
    pumpThumbnails();
}

void FileListModel::pumpThumbnails()
{
    while (m_running < maxThumbnailFetches && !m_pending.empty()) {
        // Newest first: what the view draws now.
        Request r = std::move(m_pending.back());
        m_pending.pop_back();
        if (!m_rows.contains(r.id) || (m_isVisible && !m_isVisible(r.id))) {
            m_asked.remove(requestKey(r.id, r.side));
            continue;
        }
        fetch(std::move(r));
    }
}

void FileListModel::fetch(Request r)
{
    ++m_running;
    std::weak_ptr<bool> alive = m_alive;
    m_thumbnails.fetchThumbnail(QUrl::fromLocalFile(r.id), r.side, [this, alive, r](ThumbnailService::Fetched fetched) {
        if (alive.expired() || !*alive.lock())
            return;
        --m_running;
        const QString key = requestKey(r.id, r.side);
        const bool made = fetched == ThumbnailService::Fetched::made;
        // A file whose picture could not be made stays asked for, so that
        // drawing it does not ask again and again: for good, or until it is
        // shown again when it was only out of time.
        if (made || m_asked.size() > kMaxFailed) {
            m_asked.remove(key);
            m_retryWhenShown.remove(key);
        } else if (fetched == ThumbnailService::Fetched::later && m_retryWhenShown.size() < kMaxFailed)
            m_retryWhenShown.insert(key, r.id);
        const int row = rowOf(r.id);
        if (row >= 0 && made)
            emit dataChanged(index(row, nameColumn), index(row, nameColumn), {Qt::DecorationRole});
        pumpThumbnails();
    });
}
