#pragma once

#include "ui/theme/DesignTokens.h"

#include <QListView>
#include <QPersistentModelIndex>
#include <QPoint>

#include <functional>

class FileItemDelegate;
class FileListModel;

// The browser's grid: cells of `side`-point thumbnails in as many columns as
// fit (each at least `side` + 16 and at most `side` + 40 points wide, with
// `spacing.m` between them, inside `spacing.l` of padding), the columns
// spread over the width and centred in it, built only for the rows in view.
// Clicks go to the browser's tap rule and the arrow keys, Home, End, Page Up
// and Page Down to its key rule; the view itself selects nothing. The current
// cell shows a ring while the grid has the keys. A double click opens the
// cell's file; dragging a cell drags its files out. Typed text is left to the
// window (its search field).
class FileGridView : public QListView {
    Q_OBJECT
public:
    FileGridView(FileListModel& model, QWidget* parent = nullptr);

    // The grid size and whether cells take all of it (else 80 %, at least 96).
    void setGridSize(double gridSize, bool prefersLargeThumbnails);
    double side() const { return m_side; }
    // The cell side for a grid size.
    static double cellSide(double gridSize, bool prefersLargeThumbnails);
    static constexpr double smallShare = 0.8;
    static constexpr double minimumSide = 96;
    static constexpr double maximumSide = 512;
    static constexpr double columnMinExtra = 16;
    static constexpr double columnMaxExtra = 40;
    // How many columns the grid shows now.
    int columnCount() const { return m_columns; }

    FileItemDelegate* delegate() const { return m_delegate; }
    void setDesign(const DesignTokens& design);

    // What the browser does on a click, a double click, a context menu and a
    // drag (which returns the files to drag for the pressed row).
    std::function<void(const QModelIndex& index, Qt::KeyboardModifiers modifiers)> onTap;
    // A key moved the current cell to `index` (arrows, Home, End, Page Up,
    // Page Down), with the modifiers held.
    std::function<void(const QModelIndex& index, Qt::KeyboardModifiers modifiers)> onKeyMove;
    std::function<void()> onBackgroundClick;
    std::function<void(const QModelIndex& index)> onOpen;
    std::function<void(const QModelIndex& index, const QPoint& globalPos)> onContextMenu;
    std::function<QMimeData*(const QModelIndex& index)> dragData;

    // Whether a row is in the visible part of the grid.
    bool isRowVisible(int row) const;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyboardSearch(const QString& search) override;

private:
    void relayout();

    FileListModel& m_model;
    FileItemDelegate* m_delegate = nullptr;
    DesignTokens m_design;
    double m_gridSize = 150;
    bool m_large = false;
    double m_side = 120;
    int m_columns = 1;
    QPersistentModelIndex m_pressed;
    QPoint m_pressPos;
};
