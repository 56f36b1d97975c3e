/*
 * Serves a fixed list of files, with ticks held as a set of paths and pictures fetched on demand.
 * thumbnail(), called as a row is drawn, returns the cached image or queues the row; pump() starts
 * queued fetches up to the limit and runs again as each one ends. A finished picture announces its
 * row, and the redraw looks in the cache again. m_asked holds the rows that must not be queued
 * again: those waiting, running, failed or put off.
 */
#include "CleanupReviewModel.h"

#include "core/services/ThumbnailService.h"

#include <QFileInfo>
#include <QTimer>

CleanupReviewModel::CleanupReviewModel(const QList<FileItem>& items,
                                       std::function<std::optional<QString>(const FileItem&)> reason,
                                       ThumbnailService& thumbnails, QObject* parent)
    : QAbstractListModel(parent), m_items(items), m_reason(std::move(reason)), m_thumbnails(thumbnails)
{
    // A file whose picture was dropped as changed is drawn again, which asks
    // for a fresh one.
    connect(&m_thumbnails, &ThumbnailService::changed, this, [this](const QUrl& url) {
        const QString path = url.path();
        for (int row = 0; row < m_items.size(); ++row)
            if (m_items[row].path == path)
                emit dataChanged(index(row), index(row), {Qt::DecorationRole});
    });
}

// A fetch may finish after the model is gone; its callback looks at this flag before touching any
// member.
CleanupReviewModel::~CleanupReviewModel() { *m_alive = false; }

void CleanupReviewModel::setChecked(const QSet<QString>& paths)
{
    if (paths == m_checked)
        return;
    // Paths that match no row are kept in the set but do not show up in selected().
    m_checked = paths;
    if (!m_items.isEmpty())
        emit dataChanged(index(0), index(int(m_items.size()) - 1), {Qt::CheckStateRole});
    emit checkedChanged();
}

void CleanupReviewModel::setChecked(int row, bool on)
{
    if (row < 0 || row >= m_items.size() || isChecked(row) == on)
        return;
    if (on)
        m_checked.insert(m_items[row].path);
    else
        m_checked.remove(m_items[row].path);
    emit dataChanged(index(row), index(row), {Qt::CheckStateRole});
    emit checkedChanged();
}

bool CleanupReviewModel::isChecked(int row) const
{
    return row >= 0 && row < m_items.size() && m_checked.contains(m_items[row].path);
}

QList<FileItem> CleanupReviewModel::selected() const
{
    QList<FileItem> out;
    // Walks the rows and not the set, because a QSet has no order.
    for (const FileItem& item : m_items)
        if (m_checked.contains(item.path))
            out << item;
    return out;
}

int CleanupReviewModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_items.size()); }

QVariant CleanupReviewModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const FileItem& item = m_items[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return item.name;
    case Qt::CheckStateRole: return isChecked(index.row()) ? Qt::Checked : Qt::Unchecked;
    case ItemRole: return QVariant::fromValue(item);
    case ReasonRole: {
        // Made when asked, so that a time in it is the time now.
        const FileItem& item = m_items[index.row()];
        const std::optional<QString> r = m_reason ? m_reason(item) : std::nullopt;
        // Without a reason, /home/a/x.pdf shows /home/a.
        return r ? *r : QFileInfo(item.path).path();
    }
    default: return {};
    }
}

bool CleanupReviewModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::CheckStateRole)
        return false;
    // Any value but Checked unticks the row, a partial check included.
    setChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags CleanupReviewModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
}

std::optional<QImage> CleanupReviewModel::thumbnail(int row) const
{
    if (row < 0 || row >= m_items.size())
        return std::nullopt;
    const QUrl url = QUrl::fromLocalFile(m_items[row].path);
    std::optional<QImage> image = m_thumbnails.cachedThumbnail(url, QSizeF(thumbnailSide, thumbnailSide));
    // Frees put-off rows that are now off screen, so that their next drawing queues them again.
    // With no visibility check set, they are all freed at once.
    for (auto it = m_retryWhenShown.begin(); it != m_retryWhenShown.end();) {
        if (m_isVisible && m_isVisible(*it)) {
            ++it;
        } else {
            m_asked.remove(*it);
            it = m_retryWhenShown.erase(it);
        }
    }
    if (!image && !m_asked.contains(row)) {
        m_asked.insert(row);
        m_pending.push_front(row); // the newest request first
        // Waits for the event loop, so that no fetch starts in the middle of painting.
        QTimer::singleShot(0, const_cast<CleanupReviewModel*>(this), &CleanupReviewModel::pump);
    }
    return image;
}

void CleanupReviewModel::pump()
{
    // If rows 0 to 9 are drawn before this runs, 9, 8, 7 and 6 start and 5 follows when one of
    // them ends.
    while (m_running < maxThumbnailFetches && !m_pending.empty()) {
        const int row = m_pending.front();
        m_pending.pop_front();
        if (m_isVisible && !m_isVisible(row)) {
            m_asked.remove(row); // asked again when it is drawn
            continue;
        }
        // Counted before the call, so that the count holds even if the callback runs at once.
        ++m_running;
        std::weak_ptr<bool> alive = m_alive;
        m_thumbnails.fetchThumbnail(QUrl::fromLocalFile(m_items[row].path), thumbnailSide,
                                    [this, alive, row](ThumbnailService::Fetched fetched) {
                                        if (alive.expired() || !*alive.lock())
                                            return;
                                        --m_running;
                                        // A file whose picture could not be made stays asked for, so
                                        // that drawing it does not ask again and again: for good, or
                                        // until it is shown again when it was only out of time.
                                        if (fetched == ThumbnailService::Fetched::made) {
                                            m_asked.remove(row);
                                            emit dataChanged(index(row), index(row), {Qt::DecorationRole});
                                        } else if (fetched == ThumbnailService::Fetched::later) {
                                            m_retryWhenShown.insert(row);
                                        }
                                        // Runs after failures too; otherwise waiting rows would
                                        // sit until another row was queued.
                                        pump();
                                    });
    }
}
