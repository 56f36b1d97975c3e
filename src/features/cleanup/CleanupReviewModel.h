#pragma once

#include "core/model/FileItem.h"

#include <QAbstractListModel>
#include <QImage>
#include <QList>
#include <QSet>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class ThumbnailService;

// The rows of the review sheet: the card's files in the card's order, each
// with its reason line and whether it is ticked (Qt::CheckStateRole). The
// ticks are kept by path. Thumbnails are fetched only for rows that are drawn,
// a few at a time, and a row whose picture arrives announces `dataChanged`.
class CleanupReviewModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        ItemRole = Qt::UserRole + 1, // the FileItem
        ReasonRole,                  // the reason, or the folder holding the file
    };
    static constexpr int thumbnailSide = 40;
    static constexpr int maxThumbnailFetches = 4;

    // `reason` gives the engine's reason for a file as it reads now, none
    // when it has none; it is asked each time a row is drawn.
    CleanupReviewModel(const QList<FileItem>& items, std::function<std::optional<QString>(const FileItem&)> reason,
                       ThumbnailService& thumbnails, QObject* parent = nullptr);
    ~CleanupReviewModel() override;

    const QList<FileItem>& items() const { return m_items; }
    const QSet<QString>& checked() const { return m_checked; }
    void setChecked(const QSet<QString>& paths);
    void setChecked(int row, bool on);
    bool isChecked(int row) const;
    // The ticked files, in the card's order.
    QList<FileItem> selected() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The row's cached picture, asking for it when it is not there (once, or
    // again after it has been off screen when it was out of time).
    std::optional<QImage> thumbnail(int row) const;
    // Whether a row is drawn now; requests for others are dropped.
    void setVisibilityCheck(std::function<bool(int row)> check) { m_isVisible = std::move(check); }

signals:
    void checkedChanged();

private:
    void pump();

    QList<FileItem> m_items;
    std::function<std::optional<QString>(const FileItem&)> m_reason;
    QSet<QString> m_checked;
    ThumbnailService& m_thumbnails;
    mutable std::deque<int> m_pending;
    mutable QSet<int> m_asked;
    // Asked for, not made this time (out of time): asked again once off screen.
    mutable QSet<int> m_retryWhenShown;
    int m_running = 0;
    std::function<bool(int)> m_isVisible;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
