/*
 * Shows one list of files as a grid, a table or an empty state, and ties mouse, keyboard and
 * preview panel to one selection. BrowserState holds the selection as a set of file paths, and the
 * item selection model shared by both views mirrors it as rows. Changes run both ways:
 * syncSelectionToViews turns paths into rows, syncSelectionFromTable turns rows into paths, and
 * m_syncing keeps one from answering the other. Clicks and key moves in the grid change the state
 * first and reach the views through its signal. Sorting and new items move rows, so the mirror is
 * rebuilt from the paths afterwards.
 */
#include "FileBrowserView.h"

#include "FileGridView.h"
#include "FileListModel.h"
#include "FileListView.h"
#include "core/model/BrowserState.h"
#include "core/services/QuickLookController.h"
#include "platform/quicklook/PreviewPanel.h"
#include "ui/theme/DesignTokensRoot.h"
#include "ui/widgets/EmptyStateView.h"
#include "ui/widgets/FileContextMenu.h"
#include "ui/widgets/FileOpener.h"
#include "ui/widgets/MinuteTicker.h"
#include "ui/widgets/SidebarList.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStackedLayout>

#include <algorithm>

namespace {

enum class Command { none, preview, open, trash, selectAll };

// The one key map for both steps of a key's way: eventFilter uses it to claim a key from the
// shortcuts, handleKey to carry it out. A key added here needs a case in handleKey, and one in the
// claim test if it works without a selection.
Command commandFor(const QKeyEvent* e)
{
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    switch (e->key()) {
    case Qt::Key_Space: return Command::preview;
    case Qt::Key_Return:
    case Qt::Key_Enter: return Command::open;
    // The keypad flag is masked out because the numeric pad's Del key carries it.
    case Qt::Key_Delete:
        // Delete is the Move to Trash key, as in the desktop's file managers;
        // Ctrl+Delete does the same. Shift+Delete is left alone: elsewhere it
        // deletes for good, which this browser never does.
        return (e->modifiers() & ~(Qt::ControlModifier | Qt::KeypadModifier)) == Qt::NoModifier ? Command::trash
                                                                                                : Command::none;
    case Qt::Key_Backspace: return ctrl ? Command::trash : Command::none;
    case Qt::Key_A: return ctrl ? Command::selectAll : Command::none;
    default: return Command::none;
    }
}

// Runs `f` with `flag` set, whatever happens inside.
template <typename F>
void guarded(bool& flag, F&& f)
{
    // Putting back the earlier value, not false, lets calls nest: an inner one leaves the flag set
    // for the outer one.
    const bool before = flag;
    flag = true;
    f();
    flag = before;
}

} // namespace

FileBrowserView::FileBrowserView(BrowserState& state, QWidget* parent) : QWidget(parent), m_state(state)
{
    m_model = new FileListModel(this);
    m_selection = new QItemSelectionModel(m_model, this);
    m_empty = new EmptyStateView(QString(), QString(), QString(), Qt::AlignCenter, nullptr, this);
    m_grid = new FileGridView(*m_model, this);
    m_list = new FileListView(*m_model, this);
    // "Added 5 min. ago" stays true while shown.
    MinuteTicker::repaintOnTick(m_grid->viewport());
    MinuteTicker::repaintOnTick(m_list->viewport());
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(m_grid), static_cast<QAbstractItemView*>(m_list)}) {
        // setSelectionModel does not delete the model a view made for itself, so it is fetched
        // before the swap and deleted after. With one model in both views, the current file and
        // the selection survive a change of view mode.
        QItemSelectionModel* own = view->selectionModel();
        view->setSelectionModel(m_selection);
        delete own;
        view->installEventFilter(this);
    }
    m_grid->setAccessibleName(QStringLiteral("Files"));
    m_list->setAccessibleName(QStringLiteral("Files"));
    // The empty state can hold the focus and is filtered like the views, so the browser's keys
    // still arrive when there are no files.
    m_empty->setFocusPolicy(Qt::StrongFocus);
    m_empty->installEventFilter(this);

    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_grid);
    m_stack->addWidget(m_list);

    m_grid->setGridSize(m_state.gridSize(), m_large);
    // The grid selects nothing by itself (its selection mode is NoSelection), so its clicks and
    // key moves are turned into selections here. The table has no such hooks: its selection comes
    // back through selectionChanged.
    m_grid->onTap = [this](const QModelIndex& index, Qt::KeyboardModifiers modifiers) {
        tap(m_model->itemAt(index.row()), modifiers);
    };
    m_grid->onKeyMove = [this](const QModelIndex& index, Qt::KeyboardModifiers modifiers) {
        moveCurrent(index.row(), modifiers);
    };
    m_grid->onBackgroundClick = [this] { m_state.setSelectedFileIDs({}); };
    // A double click opens that one file, whatever the selection.
    m_grid->onOpen = [this](const QModelIndex& index) { openItems({m_model->itemAt(index.row())}); };
    m_grid->onContextMenu = [this](const QModelIndex& index, const QPoint& at) {
        showContextMenu(contextItems(m_model->itemAt(index.row())), at);
    };
    m_grid->dragData = [this](const QModelIndex& index) {
        return FileListModel::mimeDataFor({m_model->itemAt(index.row())});
    };
    // Unlike in the grid, a double click on a selected file in the table opens the whole
    // selection.
    m_list->onOpen = [this](const QModelIndex& index) { openItems(contextItems(m_model->itemAt(index.row()))); };
    m_list->onContextMenu = [this](const QModelIndex& index, const QPoint& at) {
        showContextMenu(contextItems(m_model->itemAt(index.row())), at);
    };
    // A header click sorts by its column: a new column in its natural order
    // (names A to Z, the newest or largest first), the same column reversed.
    m_list->onSortClicked = [this](SortKey key) {
        if (key == m_state.sortKey()) {
            m_state.setSortAscending(!m_state.sortAscending());
            return;
        }
        m_state.setSortKey(key);
        m_state.setSortAscending(key == SortKey::name || key == SortKey::kind);
    };
    // An id that is no longer displayed has no row and counts as not visible.
    m_model->setVisibilityCheck([this](const QString& id) {
        const int row = m_model->rowOf(id);
        return row >= 0 && isRowVisible(row);
    });

    connect(&m_state, &BrowserState::viewModeChanged, this, &FileBrowserView::updateContent);
    // Rows move during the sort, so selection changes reported meanwhile are kept out of the
    // state; the last step selects the same files again at their new rows.
    auto resort = [this] {
        guarded(m_syncing, [this] { m_model->setSort(m_state.sortKey(), m_state.sortAscending()); });
        m_list->showSort(m_state.sortKey(), m_state.sortAscending());
        syncSelectionToViews();
    };
    connect(&m_state, &BrowserState::sortKeyChanged, this, resort);
    connect(&m_state, &BrowserState::sortAscendingChanged, this, resort);
    connect(&m_state, &BrowserState::gridSizeChanged, this,
            [this] { m_grid->setGridSize(m_state.gridSize(), m_large); });
    connect(&m_state, &BrowserState::selectedFileIDsChanged, this, &FileBrowserView::syncSelectionToViews);
    // The order matters: files that left are dropped from the state first, then the rows are
    // selected from what remains, and last the page switches between the empty state and a view.
    connect(m_model, &FileListModel::displayedItemsChanged, this, [this] {
        keepSelectionToDisplayed();
        syncSelectionToViews();
        updateContent();
    });
    connect(m_selection, &QItemSelectionModel::selectionChanged, this, &FileBrowserView::syncSelectionFromTable);

    m_list->showSort(m_state.sortKey(), m_state.sortAscending());
    applyDesign();
    updateContent();
}

FileBrowserView::FileBrowserView(BrowserState& state, const QList<FileItem>& items, const QString& emptyTitle,
                                 const QString& emptySymbol, const QString& emptyMessage, bool prefersLargeThumbnails,
                                 QWidget* parent)
    : FileBrowserView(state, parent)
{
    // The items come last, so the texts and the thumbnail size are in place when the first rows
    // appear.
    setEmptyState(emptyTitle, emptySymbol, emptyMessage);
    setPrefersLargeThumbnails(prefersLargeThumbnails);
    setItems(items);
}

void FileBrowserView::setItems(const QList<FileItem>& items)
{
    // With m_syncing set, selection changes caused by moving rows do not overwrite the state. It
    // also silences syncSelectionToViews if the model reports its change during the call, hence
    // the explicit call afterwards.
    guarded(m_syncing, [&] { m_model->setItems(items, m_state.sortKey(), m_state.sortAscending()); });
    // Files changed in place keep their rows; the selection still stands.
    syncSelectionToViews();
}

void FileBrowserView::setEmptyState(const QString& title, const QString& symbol, const QString& message)
{
    m_empty->setTitle(title);
    m_empty->setSymbol(symbol);
    m_empty->setMessage(message);
}

void FileBrowserView::setPrefersLargeThumbnails(bool large)
{
    m_large = large;
    m_grid->setGridSize(m_state.gridSize(), m_large);
}

QList<FileItem> FileBrowserView::displayedItems() const { return m_model->items(); }

QList<FileItem> FileBrowserView::selectedItems() const
{
    const QSet<QString>& ids = m_state.selectedFileIDs();
    const int rows = m_model->rowCount();
    QList<FileItem> out;
    // Both ways give display order; this picks the cheaper one. With 1000 rows, 10 selected files
    // (80 < 1000) are looked up and their rows sorted, while 200 (1600) make a single pass over
    // all rows.
    if (ids.size() * 8 < rows) {
        QList<int> found;
        for (const QString& id : ids)
            if (const int row = m_model->rowOf(id); row >= 0)
                found << row;
        std::sort(found.begin(), found.end());
        for (int row : found)
            out << m_model->itemAt(row);
        return out;
    }
    for (int row = 0; row < rows; ++row)
        if (ids.contains(m_model->itemAt(row).path))
            out << m_model->itemAt(row);
    return out;
}

QWidget* FileBrowserView::currentContent() const { return m_stack->currentWidget(); }

void FileBrowserView::updateContent()
{
    QWidget* next = m_model->rowCount() == 0   ? static_cast<QWidget*>(m_empty)
        : m_state.viewMode() == ViewMode::grid ? static_cast<QWidget*>(m_grid)
                                               : static_cast<QWidget*>(m_list);
    if (next == m_stack->currentWidget())
        return;
    // Asked before the switch, because the outgoing widget loses the focus when it is hidden.
    // Without handing it on, the arrow keys would stop working after a change of view mode.
    const bool hadFocus = m_stack->currentWidget() && m_stack->currentWidget()->hasFocus();
    m_stack->setCurrentWidget(next);
    if (hadFocus)
        next->setFocus();
}

void FileBrowserView::tap(const FileItem& item, Qt::KeyboardModifiers modifiers)
{
    if (QWidget* content = currentContent())
        content->setFocus(Qt::MouseFocusReason);
    const QString& id = item.path;
    if (modifiers & Qt::ControlModifier) {
        // Ctrl first: Ctrl+Shift toggles too.
        QSet<QString> ids = m_state.selectedFileIDs();
        if (ids.contains(id))
            ids.remove(id);
        else
            ids.insert(id);
        m_state.setSelectedFileIDs(ids);
        // The anchor moves even when the click took the file out of the selection.
        m_anchor = id;
    } else {
        // Without an anchor, or when its file is no longer displayed, this is -1 and a Shift click
        // acts as a plain one.
        const int anchorRow = (modifiers & Qt::ShiftModifier) && m_anchor ? m_model->rowOf(*m_anchor) : -1;
        const int row = m_model->rowOf(id);
        if (anchorRow >= 0 && row >= 0) {
            QSet<QString> ids;
            for (int r = std::min(anchorRow, row); r <= std::max(anchorRow, row); ++r)
                ids.insert(m_model->itemAt(r).path);
            // The range replaces the selection and the anchor stays put. With the anchor at row 5,
            // Shift-clicking row 2 selects rows 2 to 5, and then row 7 selects rows 5 to 7.
            m_state.setSelectedFileIDs(ids);
        } else {
            m_state.setSelectedFileIDs({id});
            m_anchor = id;
        }
    }
    previewAfterClick(item);
}

void FileBrowserView::moveCurrent(int row, Qt::KeyboardModifiers modifiers)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    const QModelIndex previous = m_selection->currentIndex();
    // NoUpdate moves the current index without touching the selected rows; those follow from the
    // state set below.
    m_selection->setCurrentIndex(m_model->index(row, 0), QItemSelectionModel::NoUpdate);
    const QString& id = m_model->itemAt(row).path;
    if (modifiers & Qt::ControlModifier)
        return; // Ctrl moves the current file only.
    if (modifiers & Qt::ShiftModifier) {
        // Shift extends from the anchor (the file the range started at; the
        // current file before the move when there is none yet).
        int anchorRow = m_anchor ? m_model->rowOf(*m_anchor) : -1;
        if (anchorRow < 0) {
            anchorRow = previous.isValid() && previous.row() < m_model->rowCount() ? previous.row() : row;
            m_anchor = m_model->itemAt(anchorRow).path;
        }
        QSet<QString> ids;
        for (int r = std::min(anchorRow, row); r <= std::max(anchorRow, row); ++r)
            ids.insert(m_model->itemAt(r).path);
        m_state.setSelectedFileIDs(ids);
        return;
    }
    m_state.setSelectedFileIDs({id});
    m_anchor = id;
}

std::optional<QString> FileBrowserView::successor(const QList<FileItem>& displayed, const QSet<QString>& removed)
{
    // For files a, b, c, d: removing b and c gives d, removing b and d gives c, and removing c and
    // d finds nothing further on and goes back to b.
    qsizetype first = -1;
    for (qsizetype i = 0; i < displayed.size(); ++i)
        if (removed.contains(displayed[i].path)) {
            first = i;
            break;
        }
    if (first < 0)
        return std::nullopt;
    for (qsizetype i = first + 1; i < displayed.size(); ++i)
        if (!removed.contains(displayed[i].path))
            return displayed[i].path;
    for (qsizetype i = first - 1; i >= 0; --i)
        if (!removed.contains(displayed[i].path))
            return displayed[i].path;
    return std::nullopt;
}

bool FileBrowserView::makeCurrent(const QString& id)
{
    const int row = m_model->rowOf(id);
    if (row < 0)
        return false;
    m_selection->setCurrentIndex(m_model->index(row, 0), QItemSelectionModel::NoUpdate);
    // The next Shift+arrow extends its range from this file.
    m_anchor = id;
    return true;
}

void FileBrowserView::previewAfterClick(const FileItem& item)
{
    // The preview follows the click while it is up; a click never opens it.
    if (PreviewPanel::sharedPreviewPanelExists() && PreviewPanel::shared() && PreviewPanel::shared()->isVisible())
        preview(displayedItems(), item, false);
}

void FileBrowserView::preview(const QList<FileItem>& items, const std::optional<FileItem>& start, bool toggle)
{
    QuickLookController& controller = QuickLookController::shared();
    // While the list is handed over, the panel may report a new index; m_previewing makes
    // followPreview ignore it, so the selection is not moved by our own call.
    guarded(m_previewing, [&] { toggle ? controller.toggle(items, start) : controller.show(items, start); });
    // Kept as the controller's own list, so that followPreview can compare like with like.
    m_previewed = controller.urls();
    if (m_followsPanel || !PreviewPanel::sharedPreviewPanelExists() || !PreviewPanel::shared())
        return;
    // Connected once, on the first preview that finds a panel; connecting at each preview would
    // run followPreview several times per step.
    m_followsPanel = true;
    connect(PreviewPanel::shared(), &PreviewPanel::currentPreviewItemIndexChanged, this,
            &FileBrowserView::followPreview);
}

void FileBrowserView::followPreview(int index)
{
    // Stepping in the panel moves the selection along, while it pages
    // through this browser's files (another list handed to it since is not
    // ours to follow).
    const QuickLookController& controller = QuickLookController::shared();
    if (m_previewing || controller.urls() != m_previewed)
        return;
    const std::optional<QUrl> url = controller.previewItemUrlAt(index);
    if (!url)
        return;
    const int row = m_model->rowOf(url->toLocalFile());
    // Nothing to do when the file is already the whole selection. From a selection of several
    // files, a step in the panel narrows it to the one shown.
    if (row >= 0 && !(m_state.selectedFileIDs().size() == 1 && m_state.selectedFileIDs().contains(url->toLocalFile())))
        moveCurrent(row, Qt::NoModifier);
}

QList<FileItem> FileBrowserView::contextItems(const FileItem& item) const
{
    // A context menu on an unselected file leaves the selection as it is.
    if (m_state.selectedFileIDs().contains(item.path))
        return selectedItems();
    return {item};
}

bool FileBrowserView::handleKey(QKeyEvent* e)
{
    switch (commandFor(e)) {
    case Command::none: return false;
    // With a selection, the panel gets all displayed files, starting at the first selected one, so
    // the user can page on from there. Without one it gets the first file alone, or an empty list
    // when nothing is displayed.
    case Command::preview: {
        const QList<FileItem> selected = selectedItems();
        if (!selected.isEmpty())
            preview(displayedItems(), selected.first(), true);
        else
            preview(m_model->rowCount() == 0 ? QList<FileItem>{} : QList<FileItem>{m_model->itemAt(0)}, std::nullopt,
                    true);
        return true;
    }
    case Command::open: {
        const QList<FileItem> selected = selectedItems();
        // Returning false lets the key go on to the view that received it.
        if (selected.isEmpty())
            return false;
        openItems(selected);
        return true;
    }
    case Command::trash: {
        const QList<FileItem> selected = selectedItems();
        if (selected.isEmpty())
            return false;
        m_state.requestTrash(selected);
        return true;
    }
    case Command::selectAll: {
        QSet<QString> ids;
        ids.reserve(m_model->rowCount());
        for (int row = 0; row < m_model->rowCount(); ++row)
            ids.insert(m_model->itemAt(row).path);
        m_state.setSelectedFileIDs(ids);
        return true;
    }
    }
    return false;
}

bool FileBrowserView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_grid || watched == m_list || watched == m_empty) {
        if (event->type() == QEvent::ShortcutOverride) {
            // The browser's keys come to it before the window's shortcuts.
            auto* key = static_cast<QKeyEvent*>(event);
            if (commandFor(key) != Command::none) {
                // Accepting the override makes Qt deliver the key as a normal key press instead of
                // firing a shortcut. The test mirrors handleKey: open and trash do nothing without
                // a selection, so those keys are then left to the window.
                const QList<FileItem> selected = selectedItems();
                const Command c = commandFor(key);
                if (c == Command::preview || c == Command::selectAll || !selected.isEmpty())
                    event->accept();
            }
        } else if (event->type() == QEvent::KeyPress) {
            // A handled key stops here, so the view does not act on it as well, for instance on
            // Ctrl+A. Arrow keys are not commands and pass through to the view.
            if (handleKey(static_cast<QKeyEvent*>(event)))
                return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool FileBrowserView::event(QEvent* e)
{
    // The design is looked up from this widget, so a new parent can mean other tokens.
    if (e->type() == QEvent::ParentChange || e->type() == DesignTokensRoot::changeEventType())
        applyDesign();
    return QWidget::event(e);
}

void FileBrowserView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    applyDesign();
    // Needed here because changes to the list while the page was hidden did not touch the
    // selection.
    keepSelectionToDisplayed();
    // The browser takes the keys when it comes on screen, unless the user is
    // typing somewhere or choosing pages in the sidebar (a click or an arrow
    // key there opened this page, and the next arrow key picks another).
    QWidget* focus = QApplication::focusWidget();
    if (!qobject_cast<QLineEdit*>(focus) && !qobject_cast<SidebarList*>(focus))
        currentContent()->setFocus(Qt::OtherFocusReason);
}

void FileBrowserView::applyDesign()
{
    const DesignTokens& design = DesignTokensRoot::design(this);
    m_grid->setDesign(design);
    m_list->setDesign(design);
}

// Only the view on screen is asked; with the empty state showing, no row is visible.
bool FileBrowserView::isRowVisible(int row) const
{
    if (currentContent() == m_grid)
        return m_grid->isRowVisible(row);
    if (currentContent() == m_list)
        return m_list->isRowVisible(row);
    return false;
}

// A hidden page returns early: the selection may belong to the page on screen, and pruning it
// against this list would drop that page's files.
void FileBrowserView::keepSelectionToDisplayed()
{
    // Actions reach only files on this page: when the displayed files change
    // or the page comes on screen, files no longer shown leave the shared
    // selection.
    if (!isVisible())
        return;
    const QSet<QString>& ids = m_state.selectedFileIDs();
    QSet<QString> kept;
    for (const QString& id : ids)
        if (m_model->containsId(id))
            kept.insert(id);
    // The kept ids are a subset, so equal sizes mean equal sets and the state need not be set
    // again.
    if (kept.size() != ids.size())
        m_state.setSelectedFileIDs(kept);
}

void FileBrowserView::syncSelectionToViews()
{
    if (m_syncing)
        return;
    QList<int> rows;
    for (const QString& id : m_state.selectedFileIDs())
        if (const int row = m_model->rowOf(id); row >= 0)
            rows << row;
    std::sort(rows.begin(), rows.end());
    QItemSelection selection;
    // Ranges run to the last column because selectedRows, used on the way back, reports a row only
    // when all its columns are selected.
    const int last = FileListModel::columnCount_ - 1;
    // Neighbouring rows are joined into one range, which keeps a large selection cheap: rows 2, 3,
    // 4 and 7 become the ranges 2 to 4 and 7 to 7.
    for (qsizetype i = 0; i < rows.size();) {
        qsizetype j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        selection.select(m_model->index(rows[i], 0), m_model->index(rows[j], last));
        i = j + 1;
    }
    guarded(m_syncing, [&] { m_selection->select(selection, QItemSelectionModel::ClearAndSelect); });
}

void FileBrowserView::syncSelectionFromTable()
{
    if (m_syncing)
        return;
    // The set is built from displayed rows alone, so a selection made in the table replaces the
    // shared one, including ids this page does not show.
    QSet<QString> ids;
    for (const QModelIndex& index : m_selection->selectedRows(FileListModel::nameColumn))
        ids.insert(m_model->itemAt(index.row()).path);
    // The views already show this selection; the flag stops the state's signal from selecting it a
    // second time.
    guarded(m_syncing, [&] { m_state.setSelectedFileIDs(ids); });
}

void FileBrowserView::openItems(const QList<FileItem>& items) { FileOpener::open(items, m_state, this); }

void FileBrowserView::showContextMenu(const QList<FileItem>& items, const QPoint& globalPos)
{
    auto* menu = new FileContextMenu(items, m_state, this);
    // popup returns at once, so the menu has to outlive this call and deletes itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}
