#pragma once

#include "core/model/FileItem.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <optional>

class BrowserState;
class EmptyStateView;
class FileGridView;
class FileListModel;
class FileListView;
class QItemSelectionModel;
class QKeyEvent;
class QStackedLayout;

// The one view that shows a list of files: sorted by the user's sort key, as
// a grid or a table by the user's view mode, or an empty state when there is
// nothing. The selection is the given BrowserState's (the window's is shared by every page);
// files that leave the displayed list (or are not on the page when it comes
// on screen) leave it, and the browser's actions reach displayed files only.
// The Shift-click anchor is the browser's own.
//
// Clicks in the grid: Ctrl toggles (and moves the anchor), Shift selects the
// range from the anchor, a plain click selects one file. The arrow keys, Home,
// End, Page Up and Page Down move the current file in the grid and the list,
// selecting it, extending the range with Shift or leaving the selection with
// Ctrl. Keys: Space previews, Return opens the selected files, Delete (also
// Ctrl+Delete or Ctrl+Backspace) asks to move them to the Trash, Ctrl+A selects every
// displayed file. Typing goes on to the window (its search field). In the
// list, a click on a column's header sorts by it.
class FileBrowserView : public QWidget {
    Q_OBJECT
public:
    // `state` must outlive the view.
    explicit FileBrowserView(BrowserState& state, QWidget* parent = nullptr);
    FileBrowserView(BrowserState& state, const QList<FileItem>& items, const QString& emptyTitle,
                    const QString& emptySymbol, const QString& emptyMessage, bool prefersLargeThumbnails,
                    QWidget* parent = nullptr);

    // The list to show, in any order; merged into the displayed rows.
    void setItems(const QList<FileItem>& items);
    void setEmptyState(const QString& title, const QString& symbol, const QString& message);
    void setPrefersLargeThumbnails(bool large);
    bool prefersLargeThumbnails() const { return m_large; }

    // The displayed list, in display order (a copy).
    QList<FileItem> displayedItems() const;
    // The displayed files that are selected, in display order.
    QList<FileItem> selectedItems() const;
    const std::optional<QString>& anchorID() const { return m_anchor; }

    // A click on a displayed file, with the modifiers held.
    void tap(const FileItem& item, Qt::KeyboardModifiers modifiers);
    // The files a context menu on `item` acts on: the selection when the item
    // is selected, else the item alone.
    QList<FileItem> contextItems(const FileItem& item) const;
    // A key press while the browser has focus; true when it was handled.
    bool handleKey(QKeyEvent* e);
    // A key moved the current file to `row` of the displayed list: without a
    // modifier it selects that file alone (and anchors there), with Shift the
    // range from the anchor, with Ctrl it moves the current file only.
    void moveCurrent(int row, Qt::KeyboardModifiers modifiers);

    // The file that takes the selection when the files `removed` leave the
    // displayed list `displayed` (a move to the Trash): the first file after
    // the first removed one that stays, else the last one before it that
    // stays; nothing when none stays or none of `removed` was displayed.
    static std::optional<QString> successor(const QList<FileItem>& displayed, const QSet<QString>& removed);
    // Makes the displayed file `id` the current file (where the arrow keys go
    // on from) and the anchor, leaving the selection; false when it is not
    // shown.
    bool makeCurrent(const QString& id);

    BrowserState& state() const { return m_state; }
    FileListModel* model() const { return m_model; }
    FileGridView* gridView() const { return m_grid; }
    FileListView* listView() const { return m_list; }
    EmptyStateView* emptyState() const { return m_empty; }
    QWidget* currentContent() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void updateContent();
    void applyDesign();
    void syncSelectionToViews();
    void syncSelectionFromTable();
    void keepSelectionToDisplayed();
    void previewAfterClick(const FileItem& item);
    // Hands the displayed files to the preview panel (`toggle`: or closes it);
    // while the panel pages through them, the selection follows it.
    void preview(const QList<FileItem>& items, const std::optional<FileItem>& start, bool toggle);
    void followPreview(int index);
    void openItems(const QList<FileItem>& items);
    void showContextMenu(const QList<FileItem>& items, const QPoint& globalPos);
    bool isRowVisible(int row) const;

    BrowserState& m_state;
    FileListModel* m_model = nullptr;
    QItemSelectionModel* m_selection = nullptr;
    QStackedLayout* m_stack = nullptr;
    EmptyStateView* m_empty = nullptr;
    FileGridView* m_grid = nullptr;
    FileListView* m_list = nullptr;
    bool m_large = false;
    std::optional<QString> m_anchor;
    bool m_syncing = false;
    // What this browser last handed the preview panel (as the panel's list),
    // and whether it is handing it now.
    QList<QUrl> m_previewed;
    bool m_previewing = false;
    bool m_followsPanel = false;
};
