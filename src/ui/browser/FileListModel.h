#pragma once

#include "core/model/FileItem.h"
#include "core/model/SortKey.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>
#include <QSizeF>

#include <deque>
#include <functional>
#include <vector>

class ThumbnailService;

// The browser's displayed list: the files it was given, sorted by a key, one
// row per file identified by its path, with the table's columns.
//
// A new list is merged into the rows with the fewest changes: rows that went
// are removed and new rows inserted in runs, changed files announce
// `dataChanged`, and a new order moves the rows in one layout change, so a
// view keeps its scroll position and selection. Only a change too scattered
// to describe in runs resets the model.
//
// Thumbnails are fetched only when a view asks for a row it draws
// (`requestThumbnail`), a few at a time, newest request first; a request whose
// row is no longer visible when its turn comes is dropped. A delivered
// thumbnail announces `dataChanged` on its row. A row whose picture could not
// be made this time (out of time) is asked for again once it has left the
// view and is drawn again.
class FileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { nameColumn, kindColumn, sizeColumn, dateAddedColumn, dateModifiedColumn, folderColumn, columnCount_ };
    enum Role {
        ItemRole = Qt::UserRole + 1, // the FileItem
        IdRole,                      // its path
        MetadataRole,                // the grid's line: size · relative date added
    };

    explicit FileListModel(QObject* parent = nullptr);
    // A model whose thumbnails come from `thumbnails` (the shared service by default).
    FileListModel(ThumbnailService& thumbnails, QObject* parent = nullptr);
    ~FileListModel() override;

    // Shows `items` sorted by `key` in the given direction (SortKey::sorted).
    void setItems(const QList<FileItem>& items, SortKey key, bool ascending);
    // The sort only: the same files in a new order.
    void setSort(SortKey key, bool ascending);

    // The displayed files, in display order (a copy: for actions, not drawing).
    QList<FileItem> items() const;
    SortKey sortKey() const { return m_sortKey; }
    bool sortAscending() const { return m_ascending; }
    // The row of a path, or -1.
    int rowOf(const QString& id) const { return int(m_rows.value(id, -1)); }
    const FileItem& itemAt(int row) const { return *m_rowItems[size_t(row)]; }
    bool containsId(const QString& id) const { return m_rows.contains(id); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

    // The files' URLs for a drag (text/uri-list) and their paths as text.
    static QMimeData* mimeDataFor(const QList<FileItem>& items);
    // The parent folder with the home folder shown as "~".
    static QString folderText(const QString& path);
    // The grid's line for a file: its size (none for a folder) and when it
    // was added, "1.2 MB · Added 3 days ago", or with the date alone ("1.2 MB
    // · 3 days ago") without `saysAdded`.
    static QString metadataText(const FileItem& item, bool saysAdded = true);
    // The sort key a column's header sorts by; nothing for the folder.
    static std::optional<SortKey> sortKeyOf(int column);
    // The column that shows a sort key.
    static int columnOf(SortKey key);

    // Thumbnails, asked for at the square side a thumbnail view drawn at that
    // side asks for (ThumbnailView::requestedSide). The cached picture of a
    // row at a drawn side, when there is one.
    std::optional<QImage> cachedThumbnail(int row, double side) const;
    // Asks for the row's thumbnail unless it is cached or already asked for.
    void requestThumbnail(int row, double side);
    // Whether a path's row is drawn now; requests for others are dropped.
    void setVisibilityCheck(std::function<bool(const QString& id)> check) { m_isVisible = std::move(check); }
    // How many generations may run at once.
    static constexpr int maxThumbnailFetches = 6;
    int pendingThumbnailCount() const { return int(m_pending.size()); }
    int runningThumbnailCount() const { return m_running; }

    // Where a list change falls back to a reset: more runs than this.
    static constexpr int maxChangeRuns = 512;

signals:
    // Rows were removed, inserted, moved or reset: the displayed list changed.
    void displayedItemsChanged();

private:
    struct Request {
        QString id;
        int side;
    };
    void apply(const QList<FileItem>& source, const std::vector<qsizetype>& order);
    void pumpThumbnails();
    void fetch(Request request);
    static bool sameLook(const FileItem& a, const FileItem& b);

    ThumbnailService& m_thumbnails;
    // The rows point into the list they were given (shared with the
    // library's own list, never copied per file).
    QList<FileItem> m_source;
    std::vector<const FileItem*> m_rowItems;
    QHash<QString, qsizetype> m_rows;
    SortKey m_sortKey = SortKey::date;
    bool m_ascending = false;

    std::deque<Request> m_pending;
    QSet<QString> m_asked; // "id|side" queued or running, or that failed
    // Asked for, not made this time: "id|side" to the row's id.
    QHash<QString, QString> m_retryWhenShown;
    int m_running = 0;
    std::function<bool(const QString&)> m_isVisible;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
