/*
 * Puts the clean-up engine's cards on a scrolling page and starts the engine's scans. A scan
 * begins in startTask, reached from showEvent and from the library's loading signal, or in rescan;
 * the engine's signals then lead to refresh, which sets the header and has syncCards match the
 * card views to the engine's list. A card's callback leads to review, whose sheet reports back
 * through reviewDone. The cards stay with the engine and are read anew on each refresh, while the
 * page itself keeps only the views, the open sheet and the last result.
 */
#include "CleanUpFeatureView.h"

#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/model/Fmt.h"
#include "features/cleanup/CleanupCardView.h"
#include "features/cleanup/CleanupResultBanner.h"
#include "features/cleanup/CleanupReviewSheet.h"
#include "features/cleanup/CleanupTrash.h"
#include "features/cleanup/SmartCleanup.h"
#include "platform/workspace/Workspace.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/Symbols.h"
#include "ui/widgets/AccessibleRole.h"
#include "ui/widgets/CardGridLayout.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/ProgressSpinner.h"
#include "ui/widgets/VerticalScrollArea.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr double kCardMinimumWidth = 250;
constexpr double kCardMaximumWidth = 360;
constexpr int kPlaceholderInset = 40;

// Runs one scan as a coroutine that starts at once and whose callers don't wait for it. It holds
// nothing of the page, so the page may be destroyed while the scan is still going.
QCoro::Task<> refreshEngine(SmartCleanup& engine, QPointer<LibraryStore> store)
{
    // The engine ignores a call while a scan runs, and holds the store weakly.
    auto scanning = engine.refresh(store.data());
    co_await std::move(scanning);
}

} // namespace

QColor CleanUpFeatureView::cleanupTint() { return QColor::fromRgbF(0.92f, 0.38f, 0.62f); }

CleanUpFeatureView::CleanUpFeatureView(const PageContext& context, SmartCleanup& engine, Workspace& workspace,
                                       QWidget* parent)
    : ThemedWidget(parent), m_context(context), m_engine(engine), m_workspace(workspace)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new VerticalScrollArea(this);
    AccessibleRole::set(m_scroll, QAccessible::Pane);
    m_scroll->setAccessibleName(QStringLiteral("Clean Up"));
    outer->addWidget(m_scroll);

    // Made without a parent: setWidget below hands it to the scroll area, which then owns it.
    auto* content = new QWidget;
    m_column = new QVBoxLayout(content);

    // Header.
    // The title with the subtitle under it, and the buttons beside them.
    m_header = new QGridLayout;
    m_header->setVerticalSpacing(4);
    // Column 0 takes the spare width, so its cell is what the spinner and the buttons leave over;
    // placeSubtitle measures that cell.
    m_header->setColumnStretch(0, 1);
    m_title = Labels::plainLabel(QStringLiteral("Clean Up"), content);
    m_subtitle = Labels::plainLabel({}, content);
    m_subtitle->setWordWrap(true);
    // A resize of the title shows that the header has a new width; eventFilter then places the
    // subtitle again.
    m_title->installEventFilter(this);
    m_header->addWidget(m_title, 0, 0);
    m_header->addWidget(m_subtitle, 1, 0);
    m_spinner = new ProgressSpinner(content);
    m_rescan = new QPushButton(Symbols::icon(QStringLiteral("arrow.clockwise")), QStringLiteral("Rescan"), content);
    m_rules = new QPushButton(Symbols::icon(QStringLiteral("slider.horizontal.3")), QStringLiteral("Rules…"), content);
    m_rules->setToolTip(QStringLiteral("The clean-up rules are in the settings"));
    // The row span of 2 suits a subtitle beside the buttons; placeSubtitle cuts it to 1 when the
    // subtitle runs below them.
    m_header->addWidget(m_spinner, 0, 1, 2, 1, Qt::AlignTop);
    m_header->addWidget(m_rescan, 0, 2, 2, 1, Qt::AlignTop);
    m_header->addWidget(m_rules, 0, 3, 2, 1, Qt::AlignTop);
    m_column->addLayout(m_header);

    resultBanner = new CleanupResultBanner(content);
    resultBanner->hide();
    m_column->addWidget(resultBanner);

    // While the first scan runs.
    m_placeholder = new QWidget(content);
    auto* waiting = new QHBoxLayout(m_placeholder);
    waiting->setContentsMargins(kPlaceholderInset, kPlaceholderInset, kPlaceholderInset, kPlaceholderInset);
    waiting->addStretch(1);
    waiting->addWidget(new ProgressSpinner(m_placeholder));
    m_placeholderLabel = Labels::plainLabel(QStringLiteral("Looking for space to reclaim…"), m_placeholder);
    waiting->addWidget(m_placeholderLabel);
    waiting->addStretch(1);
    m_column->addWidget(m_placeholder);

    m_gridHost = new QWidget(content);
    m_grid = new CardGridLayout(kCardMinimumWidth, kCardMaximumWidth, m_gridHost);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_column->addWidget(m_gridHost);
    m_column->addStretch(1);
    m_scroll->setWidget(content);

    connect(m_rescan, &QPushButton::clicked, this, &CleanUpFeatureView::rescan);
    connect(m_rules, &QPushButton::clicked, this, &CleanUpFeatureView::openRules);
    connect(resultBanner, &CleanupResultBanner::closed, this, [this] {
        m_lastResult.reset();
        resultBanner->hide();
    });
    connect(resultBanner, &CleanupResultBanner::showInTrash, this, [this] {
        if (m_lastResult)
            CleanupTrash::revealInTrash(m_lastResult->landed, m_workspace);
    });
    connect(&m_engine, &SmartCleanup::cardsChanged, this, &CleanUpFeatureView::refresh);
    connect(&m_engine, &SmartCleanup::isScanningChanged, this, &CleanUpFeatureView::refresh);
    // The page can be shown before the library has loaded, and startTask then does nothing; this
    // signal gives it another chance. startTask tests the loading state itself, so it doesn't
    // matter which way the state changed.
    connect(&m_context.store, &LibraryStore::isLoadingChanged, this, &CleanUpFeatureView::startTask);

    applyDesign();
    refresh();
}

// The sheet's parent is the window, not this page, and its callback captures the page: left alive,
// it could call into a destroyed object. A sheet that reviewDone has closed is no longer in
// m_sheet and goes by its own deferred deletion.
CleanUpFeatureView::~CleanUpFeatureView()
{
    // An open sheet goes with the page; it reports nothing any more.
    delete m_sheet.data();
}

QString CleanUpFeatureView::subtitle() const { return subtitle(m_engine.cards()); }

// Tells apart no cards, cards without a single file, and a total. An empty card beside one with
// files of 700 and 500 bytes gives none = false and total = 1200. Files of size 0 still lead to
// the "Up to" text, since the test is on the items and not on the sum.
QString CleanUpFeatureView::subtitle(const QList<CleanupSuggestion>& cards)
{
    if (cards.isEmpty())
        return QStringLiteral("Smart suggestions for reclaiming space.");
    // Cards that hold nothing weigh nothing: said in words.
    qint64 total = 0;
    bool none = true;
    for (const CleanupSuggestion& card : cards) {
        none = none && card.items.isEmpty();
        for (const FileItem& item : card.items)
            total += item.size;
    }
    if (none)
        return QStringLiteral("Nothing to reclaim.");
    return QStringLiteral("Up to ") + Fmt::byteBound(total)
        + QStringLiteral(" could be reclaimed. Nothing is removed until you review it.");
}

// The same sum the subtitle states: 0 without cards, and a file listed on two cards counts twice.
qint64 CleanUpFeatureView::pageTotal() const
{
    qint64 sum = 0;
    for (const CleanupSuggestion& card : m_engine.cards())
        for (const FileItem& item : card.items)
            sum += item.size;
    return sum;
}

QList<CleanupCardView*> CleanUpFeatureView::cardViews() const { return m_cards; }

CleanupReviewSheet* CleanUpFeatureView::sheet() const { return m_sheet.data(); }

void CleanUpFeatureView::showEvent(QShowEvent* e)
{
    ThemedWidget::showEvent(e);
    startTask();
}

void CleanUpFeatureView::startTask()
{
    // The cards are made once the library has loaded, and only when there
    // are none yet: coming back to the page keeps the earlier scan.
    if (m_context.store.isLoading())
        return;
    // A scan that left no cards doesn't count as done here, so each later showing of the page
    // scans again until there are some.
    if (!m_engine.lastScan() || m_engine.cards().isEmpty())
        refreshEngine(m_engine, &m_context.store);
}

void CleanUpFeatureView::rescan()
{
    // The button is disabled during a scan, but rescan is public and can be called without it.
    if (m_engine.isScanning())
        return;
    refreshEngine(m_engine, &m_context.store);
}

void CleanUpFeatureView::review(const CleanupSuggestion& card)
{
    // One sheet at a time, and none for a card without files.
    if (card.items.isEmpty() || m_sheet)
        return;
    m_reviewing = card.id;
    auto* sheet = new CleanupReviewSheet(
        card, [this](const std::optional<TrashResult>& result) { reviewDone(result); }, &m_context.store, m_engine,
        m_workspace, window());
    sheet->setWindowModality(Qt::WindowModal);
    // Stored before the sheet opens, so that a report from it finds it here and further calls to
    // review are turned away. The pointer turns null by itself if the window deletes the sheet.
    m_sheet = sheet;
    sheet->open();
}

// The failure text appears only when not one file was moved. With 3 moved and 2 failed the toast
// speaks of the 3 alone; the banner is given the whole result.
QString CleanUpFeatureView::toastMessage(const TrashResult& result)
{
    if (result.urls.isEmpty())
        return QStringLiteral("Couldn't move ") + Fmt::number(result.failed) + QStringLiteral(" item(s) to the Trash");
    return QStringLiteral("Moved ") + Fmt::items(result.urls.size()) + QStringLiteral(" to the Trash");
}

void CleanUpFeatureView::reviewDone(const std::optional<TrashResult>& result)
{
    m_reviewing.reset();
    if (CleanupReviewSheet* sheet = m_sheet.data()) {
        // Cleared first, so that review can open another sheet at once. The deletion is deferred
        // because this call comes from the sheet's own callback, and deleting it here would
        // destroy an object whose code is still running.
        m_sheet.clear();
        sheet->hide();
        sheet->deleteLater();
    }
    if (!result)
        return; // cancelled: an earlier banner stays
    // Kept for "Show in Trash", which needs to know where the files landed.
    m_lastResult = result;
    resultBanner->setResult(*result);
    resultBanner->show();
    m_context.appState.showToast(
        toastMessage(*result),
        result->urls.isEmpty() ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("trash"), 2.5);
}

// Triggers the first action below the window that has the preferences role, so the page needs no
// link to the settings window. Without such an action nothing happens.
void CleanUpFeatureView::openRules()
{
    // The window's own "Settings…" command opens the settings window.
    if (QWidget* w = window())
        for (QAction* action : w->findChildren<QAction*>())
            if (action->menuRole() == QAction::PreferencesRole) {
                action->trigger();
                return;
            }
}

// Derives everything from the engine's present state, so it may be called at any time and
// repeatedly. With neither cards nor a scan, the placeholder and the grid are both hidden and the
// subtitle speaks alone. With cards, a running scan shows in the spinner and the disabled button
// while the grid stays up.
void CleanUpFeatureView::refresh()
{
    const bool scanning = m_engine.isScanning();
    const bool noCards = m_engine.cards().isEmpty();
    m_subtitle->setText(subtitle());
    m_spinner->setVisible(scanning);
    m_rescan->setEnabled(!scanning);
    m_placeholder->setVisible(noCards && scanning);
    m_gridHost->setVisible(!noCards);
    syncCards();
    // Comes after the subtitle's text is set, because it measures that text.
    placeSubtitle();
}

bool CleanUpFeatureView::eventFilter(QObject* watched, QEvent* e)
{
    // The header was laid out anew (the page's width changed).
    if (watched == m_title && e->type() == QEvent::Resize)
        placeSubtitle();
    return ThemedWidget::eventFilter(watched, e);
}

void CleanUpFeatureView::placeSubtitle()
{
    if (!m_header || m_header->geometry().isEmpty())
        return; // not laid out yet
    int row = 0, column = 0, rows = 0, columns = 0;
    m_header->getItemPosition(m_header->indexOf(m_subtitle), &row, &column, &rows, &columns);
    // The title's column is beside the buttons wherever the subtitle is.
    const int width = m_header->cellRect(0, 0).width();
    const QFontMetrics fm(m_subtitle->font());
    // The height of the wrapped text, under a limit too large to matter, divided by the line
    // spacing. A height of 48 at a spacing of 16 gives 3 lines, so the span becomes 4, the
    // header's column count; a height of 32 gives 2 and the span is 1.
    const int lines =
        fm.boundingRect(QRect(0, 0, std::max(1, width), 1 << 20), Qt::TextWordWrap, m_subtitle->text()).height()
        / std::max(1, fm.lineSpacing());
    // Under the title across the page, or in the title's column.
    const int span = lines > 2 ? m_header->columnCount() : 1;
    // Moving the subtitle causes another layout, which can resize the title and lead back here;
    // returning once the span is right ends that round.
    if (columns == span)
        return;
    m_header->removeWidget(m_subtitle);
    m_header->addWidget(m_subtitle, 1, 0, 1, span);
    // The buttons keep to the first row while the subtitle runs under them.
    for (QWidget* w :
         {static_cast<QWidget*>(m_spinner), static_cast<QWidget*>(m_rescan), static_cast<QWidget*>(m_rules)}) {
        // Looked up for each widget in turn, as a removal shifts the indexes. The column is kept
        // and only the row span changes.
        m_header->getItemPosition(m_header->indexOf(w), &row, &column, &rows, &columns);
        m_header->removeWidget(w);
        m_header->addWidget(w, 0, column, span == 1 ? 2 : 1, 1, Qt::AlignTop);
    }
}

void CleanUpFeatureView::syncCards()
{
    // The cards by identifier, in engine order; a card that stays keeps its
    // view (and its thumbnails).
    QHash<QString, CleanupCardView*> spare;
    for (CleanupCardView* view : std::as_const(m_cards))
        spare.insert(view->card().id, view);
    QList<CleanupCardView*> next;
    for (const CleanupSuggestion& card : m_engine.cards()) {
        // take gives null for an unknown identifier and otherwise removes the entry, so what stays
        // in spare belongs to cards that are gone.
        CleanupCardView* view = spare.take(card.id);
        if (view) {
            view->setCard(card);
        } else {
            // The callback keeps the identifier and not the card: the view can outlive this list,
            // and a click should review the engine's card of that moment.
            const QString id = card.id;
            view = new CleanupCardView(
                card,
                [this, id] {
                    for (const CleanupSuggestion& c : m_engine.cards())
                        if (c.id == id)
                            review(c);
                },
                m_gridHost);
        }
        next << view;
    }
    for (CleanupCardView* gone : std::as_const(spare))
        delete gone;
    // Compares the pointers and their order, so the grid is left alone when only the contents of
    // cards changed. Otherwise it is emptied and refilled; deleting what takeAt returns destroys
    // the layout item, not the view in it.
    if (next != m_cards) {
        while (m_grid->count() > 0)
            delete m_grid->takeAt(0);
        for (CleanupCardView* view : std::as_const(next)) {
            m_grid->addWidget(view);
            view->show();
        }
    }
    m_cards = next;
}

void CleanUpFeatureView::applyDesign()
{
    // Of the members used below, m_grid is the last the constructor sets, so this one test covers
    // them all.
    if (!m_grid)
        return; // still being made
    const DesignTokens& d = design();
    const int page = int(d.spacing.page);
    m_column->setContentsMargins(page, page, page, page);
    m_column->setSpacing(int(d.spacing.l));
    m_grid->setGridSpacing(int(d.spacing.grid + 2));
    m_title->setFont(d.type.pageTitle.resolve(font()));
    Labels::setForeground(m_subtitle, DesignColors::secondary(palette()));
    Labels::setForeground(m_placeholderLabel, DesignColors::secondary(palette()));
}
