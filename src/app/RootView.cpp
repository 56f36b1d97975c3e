#include "RootView.h"

#include "app/DetailRouter.h"
#include "app/SidebarView.h"
#include "app/pages/InspectorView.h"
#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/model/Fmt.h"
#include "core/search/SearchController.h"
#include "core/services/FileActions.h"
#include "ui/browser/FileBrowserView.h"
#include "ui/feature/FeatureRegistry.h"
#include "ui/feature/PageWidth.h"
#include "ui/theme/DesignTokensRoot.h"
#include "ui/theme/Symbols.h"
#include "ui/widgets/KeyText.h"
#include "ui/widgets/SegmentedButton.h"
#include "ui/widgets/ToastView.h"
#include "ui/widgets/TrashConfirmation.h"

#include <QAbstractItemView>
#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The window's least height (its least width is what the sidebar, the toolbar
// and the page need, without the inspector, which steps aside) and the
// inspector column's widths.
constexpr int minimumRootHeight = 540;
constexpr int inspectorMinimumWidth = 240;
constexpr int inspectorIdealWidth = 290;
constexpr int inspectorMaximumWidth = 420;
// The thumbnail size slider: its range and its own width.
constexpr int gridSizeMinimum = 80;
constexpr int gridSizeMaximum = 280;
constexpr int gridSizeSliderWidth = 90;
// The toast floats this far above the bottom of the page.
constexpr int overlayBottomSpace = 12;

QToolButton* toolButton(const QString& symbol, const QString& label, const QString& help, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setIcon(Symbols::icon(symbol));
    b->setText(label);
    b->setToolTip(help);
    b->setAutoRaise(true);
    return b;
}

QString sortTitle(SortKey key)
{
    switch (key) {
    case SortKey::date: return QStringLiteral("Date Added");
    case SortKey::modified: return QStringLiteral("Date Modified");
    case SortKey::name: return QStringLiteral("Name");
    case SortKey::size: return QStringLiteral("Size");
    case SortKey::kind: return QStringLiteral("Kind");
    }
    return {};
}

QString viewModeSymbol(ViewMode mode)
{
    return mode == ViewMode::grid ? QStringLiteral("square.grid.2x2") : QStringLiteral("list.bullet");
}

} // namespace

RootView::RootView(LibraryStore& store, AppState& appState, SearchController& search, QWidget* parent)
    : QWidget(parent), m_store(store), m_appState(appState), m_searchController(search)
{
    setMinimumHeight(minimumRootHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeToolbar());

    m_split = new QSplitter(Qt::Horizontal, this);
    m_split->setChildrenCollapsible(false);
    m_sidebar = new SidebarView(m_store, m_appState, m_split);
    m_detail = new QWidget(m_split);
    m_detailLayout = new QVBoxLayout(m_detail);
    m_detailLayout->setContentsMargins(0, 0, 0, 0);
    m_detail->installEventFilter(this);
    m_inspector = new InspectorView({m_store, m_appState, m_searchController}, m_split);
    // The inspector asks for no more than its least width, and for that only
    // while it shows: it steps aside when the window is too narrow for it
    // (fitInspector); asked for in a narrow window, it widens the window
    // rather than squeeze the page below its least width.
    m_inspector->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_inspector->setMinimumWidth(inspectorMinimumWidth);
    m_inspector->setMaximumWidth(inspectorMaximumWidth);
    m_inspector->setVisible(m_appState.showInspector());
    m_inspectorWanted = inspectorIdealWidth;
    m_sidebarWanted = SidebarView::idealColumnWidth;
    m_split->addWidget(m_sidebar);
    m_split->addWidget(m_detail);
    m_split->addWidget(m_inspector);
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    m_split->setStretchFactor(2, 0);
    layout->addWidget(m_split, 1);
    // A width the user drags the sidebar or the inspector to is the one it keeps.
    connect(m_split, &QSplitter::splitterMoved, this, [this](int, int handle) {
        if (handle == 1)
            m_sidebarWanted = m_split->sizes().value(0, SidebarView::idealColumnWidth);
        if (m_inspector->isVisible())
            m_inspectorWanted = m_split->sizes().value(2, inspectorIdealWidth);
    });

    // The toast floats over the bottom of the page, outside the page's layout,
    // so it covers neither the sidebar nor the inspector. It is a child of the
    // page's column of its own, as large as its surface and no larger: the
    // pointer over it is over the toast (which holds it), and beside it the
    // page takes the clicks. The features' bars (a mini player) float at the
    // bottom of the page below it, each as wide as it wants, and take clicks.
    m_toast = new ToastView(m_detail);
    const PageContext context{m_store, m_appState, m_searchController};
    for (const OverlayBar& bar : FeatureRegistry::overlayBars()) {
        if (!bar.make)
            continue;
        if (QWidget* w = bar.make(context, m_detail)) {
            w->installEventFilter(this);
            m_bars.append(w);
        }
    }
    // The window's widgets draw with the tokens of the stored visual style.
    DesignTokensRoot::apply(this);

    showPage();

    // The field and the controller's text follow each other; the controller
    // turns the text into searches.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& t) { m_searchController.setSearchText(t); });
    connect(m_search, &QLineEdit::returnPressed, this, [this] { m_searchController.submit(); });
    // Ctrl+F and Ctrl+L go to the search field, as in a browser or a file
    // manager; Escape there clears it (and, once empty, leaves it).
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_F), QKeySequence(Qt::CTRL | Qt::Key_L)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &RootView::focusSearch);
    }
    m_search->installEventFilter(this);
    connect(&m_searchController, &SearchController::searchTextChanged, this, [this] {
        if (m_search->text() != m_searchController.searchText())
            m_search->setText(m_searchController.searchText());
    });

    // Another page: a new page, and nothing of the last page stays selected
    // (the search text and filter stay).
    connect(&m_appState, &AppState::selectionChanged, this, [this] {
        m_appState.setSelectedFileIDs({});
        showPage();
    });
    connect(&m_appState, &AppState::showInspectorChanged, this, [this] {
        fitInspector(true);
        syncToolbar();
    });
    for (auto signal : {&AppState::viewModeChanged, &AppState::gridSizeChanged, &AppState::sortKeyChanged,
                        &AppState::sortAscendingChanged})
        connect(&m_appState, signal, this, &RootView::syncToolbar);

    connect(&m_appState, &AppState::toastChanged, this, [this] {
        m_toast->showToast(m_appState.toast());
        placeOverlay();
    });
    // A message stays while the pointer is over it.
    connect(m_toast, &ToastView::hoveredChanged, &m_appState, &AppState::holdToast);
    connect(&m_appState, &AppState::trashCandidatesChanged, this, &RootView::presentTrashConfirmation);
}

QWidget* RootView::makeToolbar()
{
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    const DesignTokens& d = DesignTokens::stored();
    row->setContentsMargins(int(d.spacing.m), int(d.spacing.s), int(d.spacing.m), int(d.spacing.s));
    row->setSpacing(int(d.spacing.xs));

    m_search = new QLineEdit(bar);
    m_search->setPlaceholderText(QStringLiteral("Try \u201cpdfs from last week over 5 mb\u201d"));
    m_search->setClearButtonEnabled(true);
    m_search->setAccessibleName(QStringLiteral("Search"));
    m_search->setText(m_searchController.searchText());
    row->addWidget(m_search, 1);

    // View: one segment per mode, in declaration order.
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    auto* modes = new QButtonGroup(bar);
    modes->setExclusive(true);
    const QList<ViewMode> allModes = ViewMode::allCases();
    for (ViewMode mode : allModes) {
        auto* b = new SegmentedButton(bar);
        b->setSymbol(viewModeSymbol(mode));
        b->setText(mode.rawValue());
        b->setToolTip(QStringLiteral("Grid or list"));
        b->setPosition(allModes.size() == 1           ? SegmentedButton::Position::only
                           : mode == allModes.first() ? SegmentedButton::Position::first
                           : mode == allModes.last()  ? SegmentedButton::Position::last
                                                      : SegmentedButton::Position::middle);
        // Each segment says which view it picks, in the group "View".
        b->setAccessibleName(mode == ViewMode::grid ? QStringLiteral("Grid") : QStringLiteral("List"));
        b->setAccessibleDescription(QStringLiteral("View"));
        modes->addButton(b, int(mode));
        m_viewModes << b;
        segments->addWidget(b);
    }
    row->addLayout(segments);
    connect(modes, &QButtonGroup::idClicked, this,
            [this](int id) { m_appState.setViewMode(ViewMode(ViewMode::Value(id))); });

    m_gridSize = new QSlider(Qt::Horizontal, bar);
    m_gridSize->setRange(gridSizeMinimum, gridSizeMaximum);
    m_gridSize->setFixedWidth(gridSizeSliderWidth);
    m_gridSize->setToolTip(QStringLiteral("Thumbnail size"));
    m_gridSize->setAccessibleName(QStringLiteral("Thumbnail size"));
    row->addWidget(m_gridSize);
    connect(m_gridSize, &QSlider::valueChanged, this, [this](int v) {
        if (int(std::lround(m_appState.gridSize())) != v)
            m_appState.setGridSize(v);
    });

    m_sort = toolButton(QStringLiteral("arrow.up.arrow.down"), QStringLiteral("Sort"), QStringLiteral("Sort"), bar);
    m_sort->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(m_sort);
    menu->addSection(QStringLiteral("Sort by"));
    auto* keys = new QActionGroup(menu);
    keys->setExclusive(true);
    for (SortKey key : SortKey::allCases()) {
        QAction* a = menu->addAction(sortTitle(key));
        a->setCheckable(true);
        a->setData(int(key));
        keys->addAction(a);
        connect(a, &QAction::triggered, this, [this, key] { m_appState.setSortKey(key); });
    }
    menu->addSeparator();
    QAction* reverse = menu->addAction(QStringLiteral("Reverse order"));
    reverse->setCheckable(true);
    reverse->setObjectName(QStringLiteral("reverseOrder"));
    connect(reverse, &QAction::toggled, this, [this](bool on) { m_appState.setSortAscending(on); });
    m_sort->setMenu(menu);
    row->addWidget(m_sort);

    m_refresh =
        toolButton(QStringLiteral("arrow.clockwise"), QStringLiteral("Refresh"), QStringLiteral("Rescan library"), bar);
    connect(m_refresh, &QToolButton::clicked, this, [this] { m_store.reload(); });
    row->addWidget(m_refresh);

    m_inspectorToggle = toolButton(QStringLiteral("sidebar.trailing"), QStringLiteral("Inspector"),
                                   QStringLiteral("Show or hide the inspector"), bar);
    connect(m_inspectorToggle, &QToolButton::clicked, this,
            [this] { m_appState.setShowInspector(!m_appState.showInspector()); });
    row->addWidget(m_inspectorToggle);

    syncToolbar();
    return bar;
}

QAbstractButton* RootView::viewModeButton(int index) const { return m_viewModes.value(index); }

void RootView::syncToolbar()
{
    if (!m_gridSize)
        return;
    const ViewMode mode = m_appState.viewMode();
    // On a page of its own cards the browser's controls would do nothing:
    // they stay in place, disabled.
    const bool listsFiles = DetailRouter::listsFiles(m_appState.selection());
    for (QAbstractButton* b : std::as_const(m_viewModes)) {
        b->setChecked(b == m_viewModes.value(int(mode)));
        b->setEnabled(listsFiles);
    }
    m_gridSize->setVisible(mode == ViewMode::grid);
    m_gridSize->setEnabled(listsFiles);
    m_sort->setEnabled(listsFiles);
    {
        const QSignalBlocker block(m_gridSize);
        m_gridSize->setValue(int(std::lround(m_appState.gridSize())));
    }
    for (QAction* a : m_sort->menu()->actions()) {
        const QSignalBlocker block(a);
        if (a->objectName() == QLatin1String("reverseOrder"))
            a->setChecked(m_appState.sortAscending());
        else if (a->isCheckable())
            a->setChecked(a->data().toInt() == int(m_appState.sortKey()));
    }
}

void RootView::showPage()
{
    // The page's own sort, if it has one, before it lists its files.
    m_appState.setPageSort(DetailRouter::pageSort(m_appState.selection()));
    QWidget* next = DetailRouter::makePage(m_appState.selection(), {m_store, m_appState, m_searchController}, m_detail);
    if (m_page) {
        m_detailLayout->removeWidget(m_page);
        m_page->deleteLater();
        m_page->hide();
    }
    m_page = next;
    m_detailLayout->addWidget(m_page, 1);
    m_page->show();
    fitPageLeastWidth();
    syncToolbar();
    placeOverlay();
}

void RootView::fitPageLeastWidth()
{
    // An explicit least width stands for the layout's own: the larger of both.
    const int least = std::max(PageWidth::least(m_detail->font()), m_detailLayout->minimumSize().width());
    if (m_detail->minimumWidth() != least)
        m_detail->setMinimumWidth(least);
}

void RootView::placeOverlay()
{
    // The bars from the bottom up, each centred and no wider than the page.
    int bottom = m_detail->height() - overlayBottomSpace;
    const int gap = int(DesignTokensRoot::design(this).spacing.s);
    int covered = 0;
    for (QWidget* bar : std::as_const(m_bars)) {
        if (!bar || bar->isHidden())
            continue;
        const QSize hint = bar->sizeHint();
        const int w = std::min(std::max(hint.width(), bar->minimumWidth()), m_detail->width());
        const int h = hint.height();
        bar->setGeometry((m_detail->width() - w) / 2, bottom - h, w, h);
        bar->raise();
        covered = m_detail->height() - (bottom - h) + gap;
        bottom -= h + gap;
    }
    // While a bar shows, the page ends above it: every page's scrolling, its
    // last grid row and its last card, can be brought clear of the bar, on
    // every page alike. The toast, which goes by itself, keeps no room.
    m_detailLayout->setContentsMargins(0, 0, 0, covered);
    if (m_toast->isHidden())
        return;
    // Centred above the bars, no wider than the page; its height follows
    // from its width (two lines at most).
    const int w = std::min(m_toast->sizeHint().width(), m_detail->width());
    const int h = m_toast->heightForWidth(w);
    m_toast->setGeometry((m_detail->width() - w) / 2, bottom - h, w, h);
    m_toast->raise();
}

QList<QWidget*> RootView::overlayBars() const
{
    QList<QWidget*> bars;
    for (const QPointer<QWidget>& bar : m_bars)
        if (bar)
            bars.append(bar.data());
    return bars;
}

bool RootView::focusNextPrevChild(bool next)
{
    // The window's parts in the order they are seen; a page made after the
    // bars and the inspector (each page is made when it is chosen) still
    // comes before them, and so do the controls a page adds later.
    enum Part { toolbar, sidebar, page, bars, inspector };
    auto partOf = [this](const QWidget* w) {
        if (m_sidebar->isAncestorOf(w) || w == m_sidebar)
            return sidebar;
        if (m_inspector->isAncestorOf(w) || w == m_inspector)
            return inspector;
        for (const QPointer<QWidget>& bar : m_bars)
            if (bar && (bar == w || bar->isAncestorOf(w)))
                return bars;
        if (m_detail->isAncestorOf(w))
            return page;
        return toolbar;
    };
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !isAncestorOf(focus))
        return QWidget::focusNextPrevChild(next);
    // The window's focus chain, the focused widget and each stop of Tab in it.
    QList<QWidget*> chain;
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (!isAncestorOf(w))
            continue;
        const bool stop =
            (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isVisible() && w->isEnabled() && !w->focusProxy();
        if (stop || w == focus)
            chain.append(w);
    }
    std::stable_sort(chain.begin(), chain.end(),
                     [&partOf](const QWidget* a, const QWidget* b) { return partOf(a) < partOf(b); });
    const qsizetype at = chain.indexOf(focus);
    if (at < 0)
        return QWidget::focusNextPrevChild(next);
    for (qsizetype step = 1; step < chain.size(); ++step) {
        const qsizetype i = (at + (next ? step : -step) + chain.size()) % chain.size();
        QWidget* w = chain.at(i);
        if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w != focus) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return QWidget::focusNextPrevChild(next);
}

void RootView::focusSearch()
{
    m_search->setFocus(Qt::ShortcutFocusReason);
    m_search->selectAll();
}

void RootView::keyPressEvent(QKeyEvent* e)
{
    // Text typed where nothing takes it (the browser, the sidebar, a page)
    // starts a search: the field takes the focus and the keys.
    if (KeyText::isTyping(e)) {
        if (!m_search->hasFocus())
            focusSearch();
        QKeyEvent typed(e->type(), e->key(), e->modifiers(), e->text(), e->isAutoRepeat(), e->count());
        QCoreApplication::sendEvent(m_search, &typed);
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

bool RootView::leaveSearchField()
{
    // The page's first list that takes the keys (the browser's view), else
    // its first widget that does: a page's buttons come before its list.
    for (const bool listsOnly : {true, false})
        for (QWidget* w = m_search->nextInFocusChain(); w && w != m_search; w = w->nextInFocusChain())
            if (m_page && m_page->isAncestorOf(w) && w->isVisible() && w->isEnabled()
                && (w->focusPolicy() & Qt::TabFocus) && (!listsOnly || qobject_cast<QAbstractItemView*>(w))) {
                w->setFocus(Qt::OtherFocusReason);
                return true;
            }
    return false;
}

int RootView::inspectorWidthFor(int room, int wanted, int floor)
{
    if (room - inspectorMinimumWidth < floor)
        return 0;
    return std::clamp(std::min(wanted, room - floor), inspectorMinimumWidth, inspectorMaximumWidth);
}

void RootView::fitInspector(bool asked)
{
    const bool wanted = m_appState.showInspector();
    const int handles = 2 * m_split->handleWidth();
    const int floor = std::max(pageFloorWidth, m_detail->minimumWidth());
    // In a narrow window the sidebar gives the page room first, down to its
    // least width; it widens again, up to the width it had, as the window does.
    const int sidebar = std::clamp(m_split->width() - handles - floor, SidebarView::minimumColumnWidth,
                                   std::max(SidebarView::minimumColumnWidth, m_sidebarWanted));
    if (QList<int> sizes = m_split->sizes(); m_split->width() > 0 && sizes.value(0) != sidebar) {
        sizes[1] = std::max(0, sizes[1] + sizes[0] - sidebar);
        sizes[0] = sidebar;
        m_split->setSizes(sizes);
    }
    const int room = m_split->width() - sidebar - handles;
    const int width = inspectorWidthFor(room, m_inspectorWanted, floor);
    const bool narrow = width == 0;
    if (asked || !wanted)
        m_inspectorYielded = false;
    else if (narrow && !m_narrow)
        m_inspectorYielded = true; // the window just became too narrow
    else if (!narrow)
        m_inspectorYielded = false;
    m_narrow = narrow;

    const bool show = wanted && !m_inspectorYielded;
    QWidget* top = window();
    if (asked && show && narrow && !m_widened)
        m_widened = Widened{top->width(), 0};
    m_inspector->setVisible(show);
    if (!show) {
        // The window widened for the inspector alone goes back to its width,
        // unless the user has resized it since.
        const std::optional<Widened> widened = asked ? std::exchange(m_widened, std::nullopt) : std::nullopt;
        if (widened && widened->after == top->width()) {
            for (QWidget* w = m_inspector->parentWidget(); w; w = w->parentWidget()) {
                w->updateGeometry();
                if (QLayout* l = w->layout())
                    l->activate();
                if (w == top)
                    break;
            }
            top->resize(widened->before, top->height());
        }
        return;
    }
    QList<int> sizes = m_split->sizes();
    const int inspector = narrow ? inspectorMinimumWidth : width;
    if (sizes.value(2) == inspector)
        return;
    sizes[1] = std::max(0, sizes[1] + sizes[2] - inspector);
    sizes[2] = inspector;
    m_split->setSizes(sizes);
}

void RootView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // The inspector widening the window, then any other change of its width
    // (the user's), which the window then keeps.
    if (m_widened) {
        const int width = window()->width();
        if (m_widened->after == 0 && width > m_widened->before)
            m_widened->after = width;
        else if (m_widened->after != 0 && width != m_widened->after)
            m_widened.reset();
    }
    fitInspector(false);
}

void RootView::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::FontChange && m_detail)
        fitPageLeastWidth();
}

bool RootView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_search && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape
        && static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
        if (!m_search->text().isEmpty()) {
            m_search->clear();
            m_searchController.setSearchText(QString());
        } else {
            leaveSearchField();
        }
        return true;
    }
    if (watched == m_detail && event->type() == QEvent::LayoutRequest)
        fitPageLeastWidth();
    if (watched == m_detail && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        placeOverlay();
    else if (qobject_cast<QWidget*>(watched) && m_bars.contains(qobject_cast<QWidget*>(watched))
             && (event->type() == QEvent::Show || event->type() == QEvent::Hide || event->type() == QEvent::Resize))
        QMetaObject::invokeMethod(this, &RootView::placeOverlay, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

FileBrowserView* RootView::pageBrowser() const
{
    if (!m_page)
        return nullptr;
    // The browser of the window's own selection (a page may host browsers of
    // its own, a group of duplicates).
    for (FileBrowserView* b : m_page->findChildren<FileBrowserView*>())
        if (&b->state() == &m_appState.browser() && b->isVisible())
            return b;
    return nullptr;
}

QString RootView::trashTitle() const
{
    const QList<FileItem> candidates = m_appState.trashCandidates();
    if (candidates.size() == 1)
        return QStringLiteral("Move \u201c") + Fmt::shownName(candidates.first().name)
            + QStringLiteral("\u201d to the Trash?");
    return QStringLiteral("Move ") + Fmt::number(candidates.size()) + QStringLiteral(" items to the Trash?");
}

void RootView::presentTrashConfirmation()
{
    if (m_appState.trashCandidates().isEmpty()) {
        if (m_confirm)
            m_confirm->hide();
        return;
    }
    if (!m_confirm) {
        m_confirm = TrashConfirmation::create(this, [this] { performTrash(); });
        // Any way of closing the dialog clears the request (a move has
        // already taken the files by then).
        connect(m_confirm, &QMessageBox::finished, this, [this] { m_appState.setTrashCandidates({}); });
    }
    // Asked again while open, the question only changes its text.
    TrashConfirmation::ask(m_confirm, trashTitle(),
                           QStringLiteral("You can restore items from the Trash in your file manager."));
}

void RootView::performTrash()
{
    const QList<FileItem> candidates = m_appState.trashCandidates();
    // The page's files as they stand before the move, in display order.
    // Guarded: the page may be rebuilt while the files move.
    const QPointer<FileBrowserView> browser = pageBrowser();
    const QList<FileItem> displayed = browser ? browser->displayedItems() : QList<FileItem>();
    const FileActions::TrashResult result = FileActions::moveToTrash(candidates, &m_store);
    m_appState.setTrashCandidates({});
    QSet<QString> selected = m_appState.selectedFileIDs();
    QSet<QString> trashed;
    for (const QUrl& u : result.trashed)
        trashed.insert(FileItem::standardizedPath(u.toLocalFile()));
    selected.subtract(trashed);
    // When nothing the page shows stays selected, the selection moves on to
    // the next file (the one before, after the last), so that the keys go on
    // from where the files were.
    std::optional<QString> next;
    if (browser && std::none_of(displayed.begin(), displayed.end(), [&](const FileItem& item) {
            return selected.contains(item.path);
        }))
        next = FileBrowserView::successor(displayed, trashed);
    if (next)
        selected.insert(*next);
    m_appState.setSelectedFileIDs(selected);
    if (next && browser)
        browser->makeCurrent(*next);
    if (!result.failed.isEmpty())
        m_appState.showToast(QStringLiteral("Couldn\u2019t move ") + Fmt::number(result.failed.size())
                                 + QStringLiteral(" item(s) to Trash"),
                             QStringLiteral("exclamationmark.triangle.fill"), 2.5);
    else if (result.trashed.size() == 1)
        m_appState.showToast(QStringLiteral("Moved to Trash"), QStringLiteral("trash"), 2.5);
    else
        m_appState.showToast(QStringLiteral("Moved ") + Fmt::number(result.trashed.size())
                                 + QStringLiteral(" items to Trash"),
                             QStringLiteral("trash"), 2.5);
}
