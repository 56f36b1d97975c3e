#pragma once

#include "ui/theme/DesignTokens.h"

#include <QTreeView>

#include <functional>

class FileItemDelegate;
class FileListModel;

// The browser's table: the columns "Name", "Kind", "Size", "Date" and
// "Folder", one row per file, multiple selection by the table's own rules.
// Clicking a header does not sort. A double click opens, dragging rows drags
// their files out, and a right click asks for the menu of the rows it names.
class FileListView : public QTreeView {
    Q_OBJECT
public:
    FileListView(FileListModel& model, QWidget* parent = nullptr);

    FileItemDelegate* delegate() const { return m_delegate; }
    void setDesign(const DesignTokens& design);
    bool isRowVisible(int row) const;

    // Column widths: minimum and ideal; the folder takes the rest.
    static constexpr int nameMin = 200, nameIdeal = 340;
    static constexpr int kindMin = 80, kindIdeal = 140;
    static constexpr int sizeMin = 60, sizeIdeal = 80;
    static constexpr int dateMin = 100, dateIdeal = 150;

    std::function<void(const QModelIndex& index)> onOpen;
    std::function<void(const QModelIndex& index, const QPoint& globalPos)> onContextMenu;

protected:
    void contextMenuEvent(QContextMenuEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    FileListModel& m_model;
    FileItemDelegate* m_delegate = nullptr;
};
