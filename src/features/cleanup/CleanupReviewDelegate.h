#pragma once

#include "core/model/FileItem.h"

#include <QRectF>
#include <QStyledItemDelegate>

#include <functional>

// Draws one row of the review sheet: the tick box, the thumbnail, the name
// (cut in the middle) over the reason line, the size, and two borderless
// buttons, "Show in File Manager" and "Quick Look". Only the tick box ticks;
// a double click elsewhere on the row opens the file. Names are plain text.
class CleanupReviewDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const FileItem&)> reveal;
        std::function<void(const FileItem&)> quickLook;
        std::function<void(const FileItem&)> open;
    };
    // Where the parts of a row lie within its rectangle.
    struct Parts {
        QRectF check, thumbnail, text, size, reveal, quickLook;
    };

    static constexpr double spacing = 10;
    static constexpr double padding = 8;
    static constexpr double buttonSide = 22;

    explicit CleanupReviewDelegate(Actions actions, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    static Parts parts(const QStyleOptionViewItem& option, const QModelIndex& index);

private:
    Actions m_actions;
};
