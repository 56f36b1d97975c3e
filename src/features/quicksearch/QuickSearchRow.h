#pragma once

#include "core/model/FileItem.h"

#include <QPointer>
#include <QStyledItemDelegate>

class QuickSearchModel;

// Paints one line of the quick search results: the thumbnail, the name
// (elided in the middle), the folder with the home folder as "~" (shortened
// between its folders), the date relative to now and the size; the highlighted row reads
// white on the accent colour.
class QuickSearchRow : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int height = 46;
    static constexpr int thumbnailSide = 36;

    explicit QuickSearchRow(QuickSearchModel& model, QObject* parent = nullptr);

    // The folder line of a file: its parent folder, the home folder as "~".
    static QString folderLine(const FileItem& item, const QString& home);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QPointer<QuickSearchModel> m_model;
};
