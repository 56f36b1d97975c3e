/*
 * Builds the duplicates page and keeps it in step with the finder, which holds the scan, the
 * groups, the selection and the settings. Controls write to the finder; its change signals then
 * lead to refresh, which updates texts, visibility and focus, or to rebuildList, which remakes the
 * group cards and ends in refresh. The page itself remembers the open tab and where each tab was
 * scrolled to. Scans and moves to the Trash are coroutines started here, and a move goes through a
 * confirmation first.
 */
#include "DuplicatesView.h"

#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/model/Fmt.h"
#include "features/duplicates/DuplicateFinder.h"
#include "features/duplicates/DuplicateGroupView.h"
#include "features/duplicates/DuplicatesFeature.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/TextStyle.h"
#include "ui/widgets/AccessibleRole.h"
#include "ui/widgets/Divider.h"
#include "ui/widgets/EmptyStateView.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/StyledIcon.h"
#include "ui/widgets/TrashConfirmation.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

#include <algorithm>

namespace {

// Only 1 takes the bare word, so zero reads "0 files". The "s" is simply appended, so the word
// passed in must form its plural that way.
QString plural(qint64 n, const QString& singular)
{
    return Fmt::number(n) + u' ' + singular + (n == 1 ? QString() : QStringLiteral("s"));
}

// Why photos were skipped, in words: "1 photo skipped (changed while being
// read)", or with a count for each reason when there are several ("3 photos
// skipped (2 not readable as pictures, 1 of one flat shade)").
QString skippedPhotosText(const QMap<DuplicateFinder::SkipReason, int>& reasons)
{
    using Skip = DuplicateFinder::SkipReason;
    // The count changes the wording for one reason only. The switch has no default; a value
    // outside its cases gives the empty text after it.
    auto why = [](Skip reason, int n) -> QString {
        switch (reason) {
        case Skip::gone: return QStringLiteral("gone before being read");
        case Skip::changed: return QStringLiteral("changed while being read");
        case Skip::notAPicture:
            return n == 1 ? QStringLiteral("not readable as a picture") : QStringLiteral("not readable as pictures");
        case Skip::tooLarge: return QStringLiteral("too large to decode");
        case Skip::decoderFailed: return QStringLiteral("crashed or stalled the decoder");
        case Skip::noDecoder: return QStringLiteral("no picture decoder installed");
        case Skip::plain: return QStringLiteral("of one flat shade");
        }
        return {};
    };
    int total = 0;
    QStringList parts;
    // This starting value never reaches the text: `one` is read only when there is exactly one
    // part, and adding that part has set it.
    Skip one = Skip::notAPicture;
    // Reasons with a zero count are passed over, so they neither appear nor make a single reason
    // look like several. The map is walked in key order, which keeps the order of the parts
    // stable.
    for (auto it = reasons.cbegin(); it != reasons.cend(); ++it)
        if (it.value() > 0) {
            total += it.value();
            one = it.key();
            parts << Fmt::number(it.value()) + u' ' + why(it.key(), it.value());
        }
    if (parts.isEmpty())
        return {};
    // With one reason the total already gives its number, so the bracket leaves it out: three flat
    // photos read "3 photos skipped (of one flat shade)", not "(3 of one flat shade)".
    if (parts.size() == 1)
        parts = QStringList{why(one, total)};
    return plural(total, QStringLiteral("photo")) + QStringLiteral(" skipped (") + parts.join(QStringLiteral(", "))
        + u')';
}

qint64 sizeOf(const QList<FileItem>& items)
{
    qint64 sum = 0;
    for (const FileItem& f : items)
        sum += f.size;
    return sum;
}

} // namespace

QColor DuplicatesView::duplicatesTint() { return QColor::fromRgbF(0.55f, 0.40f, 0.95f, 1.0f); }

// The slider holds whole numbers, so a threshold travels as thousandths: 0.35 is 350 and back.
// Rounding matters, as a product that lands a hair below a whole number would otherwise lose a
// step.
int DuplicatesView::sliderValue(double threshold) { return int(std::lround(threshold * 1000)); }
double DuplicatesView::thresholdOf(int value) { return value / 1000.0; }

DuplicatesView::DuplicatesView(const PageContext& context, DuplicateFinder& finder, QWidget* parent)
    : ThemedWidget(parent), m_context(context), m_finder(finder)
{
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    // Header: the title row, the progress block, the tools row.
    m_header = new QWidget(this);
    auto* header = new QVBoxLayout(m_header);
    header->setSpacing(10);
    // The title beside the icon and the controls; the subtitle under the
    // title runs on under the controls, so that it keeps the page's width
    // however wide the controls are.
    auto* titleRow = new QGridLayout;
    titleRow->setVerticalSpacing(2);
    m_icon = new StyledIcon(QStringLiteral("square.on.square"), duplicatesTint(), 38, m_header);
    m_title = Labels::plainLabel(QStringLiteral("Duplicates"), m_header);
    m_subtitle = Labels::plainLabel({}, m_header);
    m_subtitle->setWordWrap(true);
    m_similarCheck = new QCheckBox(QStringLiteral("Look-alike photos"), m_header);
    m_scan = new QPushButton(Symbols::icon(QStringLiteral("magnifyingglass")), QString(), m_header);
    m_scan->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), m_header);
    auto* controls = new QHBoxLayout;
    controls->addWidget(m_similarCheck);
    controls->addWidget(m_cancel);
    controls->addWidget(m_scan);
    titleRow->addWidget(m_icon, 0, 0, 2, 1, Qt::AlignTop);
    titleRow->addWidget(m_title, 0, 1);
    titleRow->addLayout(controls, 0, 2);
    titleRow->addWidget(m_subtitle, 1, 1, 1, 2);
    // The title's column takes the spare width, which keeps the controls at the right edge.
    titleRow->setColumnStretch(1, 1);
    header->addLayout(titleRow);

    progressView = new QWidget(m_header);
    auto* progress = new QVBoxLayout(progressView);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(4);
    m_progressBar = new QProgressBar(progressView);
    // The words stand in the label under the bar instead.
    m_progressBar->setTextVisible(false);
    m_progressLabel = Labels::plainLabel({}, progressView);
    progress->addWidget(m_progressBar);
    progress->addWidget(m_progressLabel);
    header->addWidget(progressView);

    m_tools = new QWidget(m_header);
    auto* tools = new QHBoxLayout(m_tools);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(12);
    auto* segments = new QWidget(m_tools);
    segments->setMaximumWidth(280);
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    // A button group is exclusive by default, so checking one tab unchecks the other; setTab
    // relies on this and checks only the new one.
    auto* segmentGroup = new QButtonGroup(segments);
    m_exactTab = new QToolButton(segments);
    m_similarTab = new QToolButton(segments);
    for (QToolButton* b : {m_exactTab, m_similarTab}) {
        b->setCheckable(true);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        segmentGroup->addButton(b);
        segmentRow->addWidget(b);
    }
    m_exactTab->setChecked(true);
    tools->addWidget(segments);
    m_sliderBlock = new QWidget(m_tools);
    auto* sliderRow = new QHBoxLayout(m_sliderBlock);
    sliderRow->setContentsMargins(0, 0, 0, 0);
    auto* similarity = Labels::plainLabel(QStringLiteral("Similarity"), m_sliderBlock);
    similarity->setFont(TextStyles::font(TextStyle::caption));
    auto* strict = Labels::plainLabel(QStringLiteral("Strict"), m_sliderBlock);
    auto* loose = Labels::plainLabel(QStringLiteral("Loose"), m_sliderBlock);
    strict->setFont(TextStyles::font(TextStyle::caption2));
    loose->setFont(TextStyles::font(TextStyle::caption2));
    m_slider = new QSlider(Qt::Horizontal, m_sliderBlock);
    // The finder's own limits bound the slider, in the same thousandths that sliderValue gives.
    m_slider->setRange(sliderValue(DuplicateFinder::minSimilarThreshold),
                       sliderValue(DuplicateFinder::maxSimilarThreshold));
    m_slider->setMaximumWidth(220);
    sliderRow->addWidget(similarity);
    sliderRow->addWidget(strict);
    sliderRow->addWidget(m_slider);
    sliderRow->addWidget(loose);
    tools->addWidget(m_sliderBlock);
    tools->addStretch(1);
    m_autoSelect = new QToolButton(m_tools);
    m_autoSelect->setIcon(Symbols::icon(QStringLiteral("checklist")));
    m_autoSelect->setText(QStringLiteral("Auto-Select"));
    m_autoSelect->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_autoSelect->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(m_autoSelect);
    const QList<std::pair<QString, DuplicateFinder::KeepRule>> rules{
        {QStringLiteral("Keep Newest"), DuplicateFinder::KeepRule::newest},
        {QStringLiteral("Keep Oldest"), DuplicateFinder::KeepRule::oldest},
        {QStringLiteral("Keep Largest"), DuplicateFinder::KeepRule::largest}};
    // The rule is copied into the action because the list is local to this constructor. The tab is
    // read when the action fires, so the rule applies to the tab open at that moment.
    for (const auto& [title, rule] : rules)
        menu->addAction(title, this, [this, rule = rule] { m_finder.autoSelect(rule, {m_tab}); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Deselect All"), this, [this] { m_finder.setSelection({}); });
    m_autoSelect->setMenu(menu);
    tools->addWidget(m_autoSelect);
    header->addWidget(m_tools);
    page->addWidget(m_header);
    page->addWidget(horizontalDivider(this));

    // Content: no scan yet, nothing found, or the list of groups.
    m_content = new QStackedWidget(this);
    m_noScan = new EmptyStateView(QStringLiteral("square.on.square"), QStringLiteral("No scan yet"), QString(),
                                  Qt::AlignCenter, nullptr, m_content);
    m_nothingFound =
        new EmptyStateView(QStringLiteral("checkmark.seal"), QString(), QString(), Qt::AlignCenter, nullptr, m_content);
    m_listScroller = new QScrollArea(m_content);
    AccessibleRole::set(m_listScroller, QAccessible::Pane);
    m_listScroller->setAccessibleName(QStringLiteral("Duplicates"));
    m_listScroller->setWidgetResizable(true);
    // No stop of its own: Tab goes to the groups' controls.
    m_listScroller->setFocusPolicy(Qt::NoFocus);
    m_listScroller->setFrameShape(QFrame::NoFrame);
    // Made without a parent; setWidget below hands it to the scroll area, which then owns it.
    m_listHost = new QWidget;
    m_list = new QVBoxLayout(m_listHost);
    // The stretch pushes the cards to the top. rebuildList counts on it staying the last item of
    // this layout.
    m_list->addStretch(1);
    m_listScroller->setWidget(m_listHost);
    m_content->addWidget(m_noScan);
    m_content->addWidget(m_nothingFound);
    m_content->addWidget(m_listScroller);
    page->addWidget(m_content, 1);

    // Footer, while files are selected.
    m_footerDivider = horizontalDivider(this);
    page->addWidget(m_footerDivider);
    m_footer = new QWidget(this);
    // Without this the bar colour that applyDesign puts in the footer's palette would not be
    // painted.
    m_footer->setAutoFillBackground(true);
    auto* footer = new QHBoxLayout(m_footer);
    footer->setContentsMargins(20, 10, 20, 10);
    m_footerSummary = Labels::plainLabel({}, m_footer);
    m_warning = Labels::plainLabel({}, m_footer);
    m_warning->setFont(TextStyles::font(TextStyle::callout));
    auto* deselect = new QPushButton(QStringLiteral("Deselect"), m_footer);
    auto* moveToTrash = new QPushButton(QStringLiteral("Move to Trash…"), m_footer);
    // The button is kept in no member, so its object name is the way to find it from outside.
    moveToTrash->setObjectName(QStringLiteral("moveToTrash"));
    footer->addWidget(m_footerSummary);
    footer->addWidget(m_warning);
    footer->addStretch(1);
    footer->addWidget(deselect);
    footer->addWidget(moveToTrash);
    page->addWidget(m_footer);

    connect(m_scan, &QPushButton::clicked, this, &DuplicatesView::startScan);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_finder.cancel(); });
    connect(m_similarCheck, &QCheckBox::toggled, this, [this](bool on) { m_finder.setIncludeSimilar(on); });
    // A position that already matches the finder's threshold is not sent back, so the finder hears
    // only of real changes.
    connect(m_slider, &QSlider::valueChanged, this, [this](int v) {
        if (!qFuzzyCompare(thresholdOf(v), m_finder.similarThreshold()))
            m_finder.setSimilarThreshold(thresholdOf(v));
    });
    // The user's own scrolling raises actionTriggered, while setValue does not. So scrolling ends
    // a pending return to the kept place, and the steps of that return do not end it themselves.
    connect(m_listScroller->verticalScrollBar(), &QScrollBar::actionTriggered, this,
            [this] { disconnect(m_restoring); });
    connect(m_exactTab, &QToolButton::clicked, this, [this] { setTab(DuplicateGroup::Kind::exact); });
    connect(m_similarTab, &QToolButton::clicked, this, [this] { setTab(DuplicateGroup::Kind::similar); });
    connect(deselect, &QPushButton::clicked, this, [this] { m_finder.setSelection({}); });
    connect(moveToTrash, &QPushButton::clicked, this, &DuplicatesView::confirmTrash);

    // A braced list needs elements of one type, so a signal can join this loop only if its
    // signature matches the others; connect one with other arguments separately.
    for (auto signal : {&DuplicateFinder::isScanningChanged, &DuplicateFinder::progressChanged,
                        &DuplicateFinder::scanStateChanged, &DuplicateFinder::selectionChanged,
                        &DuplicateFinder::includeSimilarChanged, &DuplicateFinder::similarThresholdChanged})
        connect(&finder, signal, this, &DuplicatesView::refresh);
    // New groups need new cards, so these two go to rebuildList, which calls refresh itself.
    connect(&finder, &DuplicateFinder::exactGroupsChanged, this, &DuplicatesView::rebuildList);
    connect(&finder, &DuplicateFinder::similarGroupsChanged, this, &DuplicatesView::rebuildList);
    // The store matters to refresh in two ways: Scan is disabled while it loads, and the "No scan
    // yet" message counts its files.
    connect(&context.store, &LibraryStore::isLoadingChanged, this, &DuplicatesView::refresh);
    connect(&context.store, &LibraryStore::revisionChanged, this, &DuplicatesView::refresh);
    // A call that came before the footer existed returned early, so the design is applied here,
    // once all the widgets are there.
    applyDesign();
    // Also gives the texts, the buttons and the visible parts their first state, through refresh.
    rebuildList();
}

void DuplicatesView::applyDesign()
{
    if (!m_footer)
        return; // still being made
    const DesignTokens& d = design();
    m_header->layout()->setContentsMargins(int(d.spacing.headerH), int(d.spacing.headerV), int(d.spacing.headerH),
                                           int(d.spacing.headerV));
    m_icon->setTint(duplicatesTint());
    m_icon->setFixedSize(d.usesColor ? 38 : 28, d.usesColor ? 38 : 28);
    m_title->setFont(d.type.collectionTitle.resolve());
    m_subtitle->setFont(TextStyles::font(TextStyle::callout));
    Labels::setForeground(m_subtitle, DesignColors::secondary(palette()));
    m_progressLabel->setFont(TextStyles::font(TextStyle::caption));
    Labels::setForeground(m_progressLabel, DesignColors::secondary(palette()));
    Labels::setForeground(m_warning, DesignColors::named(DesignColors::Named::orange));
    m_list->setContentsMargins(int(d.spacing.headerH), int(d.spacing.headerH), int(d.spacing.headerH),
                               int(d.spacing.headerH));
    m_list->setSpacing(int(d.spacing.grid));
    // The footer's palette is copied, changed in one role and set again, so its other colours stay
    // as they are.
    QPalette bar = m_footer->palette();
    bar.setColor(QPalette::Window, DesignColors::barMaterial(palette()));
    m_footer->setPalette(bar);
}

QAbstractButton* DuplicatesView::scanButton() const { return m_scan; }
QAbstractButton* DuplicatesView::cancelButton() const { return m_cancel; }

void DuplicatesView::setTab(DuplicateGroup::Kind tab)
{
    // A click on the open tab ends here, so it neither rebuilds the cards nor moves the list.
    if (tab == m_tab)
        return;
    // Each tab opens where the user left it (at first at its top), not where
    // the other one was.
    disconnect(m_restoring);
    // The position has to be read before the tab changes and the cards go: rebuildList empties the
    // layout, and the scroll bar's value may shrink with it.
    QScrollBar* bar = m_listScroller->verticalScrollBar();
    m_scrolled[int(m_tab)] = bar->value();
    m_tab = tab;
    (tab == DuplicateGroup::Kind::exact ? m_exactTab : m_similarTab)->setChecked(true);
    rebuildList();
    const int kept = m_scrolled[int(tab)];
    // The scroll bar clamps this to its present range, which may still be too short for the new
    // cards; the connection below then finishes the job.
    bar->setValue(kept);
    // The new list is laid out later, perhaps in a taller window than the
    // one it was left in, and perhaps made anew first as results arrive: it
    // goes as near its place as each layout allows until it is there, the
    // user scrolls, the tab changes or the list is emptied.
    if (kept > bar->maximum())
        m_restoring = connect(bar, &QScrollBar::rangeChanged, this, [this, bar, kept](int, int most) {
            // With a kept place of 900 and a range that grows from 300 to 700 and then 1200, the
            // list goes to 300, 700 and 900, and the last step ends the connection.
            bar->setValue(std::min(kept, most));
            if (most >= kept)
                disconnect(m_restoring);
        });
}

QString DuplicatesView::scanButtonTitle() const
{
    return m_finder.lastScan() ? QStringLiteral("Scan Again") : QStringLiteral("Scan");
}

QString DuplicatesView::subtitle() const
{
    // A running scan is reported before anything else, so results of an earlier scan are not
    // summed up meanwhile.
    if (m_finder.isScanning())
        return QStringLiteral("Scanning ") + plural(m_finder.scannedCount(), QStringLiteral("file")) + u'…';
    if (!m_finder.lastScan())
        return QStringLiteral("Find identical files and look-alike photos across your library. Nothing is removed "
                              "without your confirmation.");
    // None found, or none left after a move, reads in words.
    const qsizetype exact = m_finder.exactGroups().size();
    // The whole chain of additions belongs to the second branch, so "No duplicates" stands without
    // a reclaimable size.
    QString s = exact == 0 ? QStringLiteral("No duplicates")
                           : plural(exact, QStringLiteral("duplicate group")) + QStringLiteral(" · ")
            + Fmt::bytes(m_finder.totalReclaimable()) + QStringLiteral(" reclaimable");
    // With look-alikes switched off, neither their sets nor the skipped photos are mentioned.
    if (m_finder.includeSimilar()) {
        const qsizetype similar = m_finder.similarGroups().size();
        s += QStringLiteral(" · ")
            + (similar == 0 ? QStringLiteral("no look-alike sets") : plural(similar, QStringLiteral("look-alike set")));
        // Photos that could not be analysed are said, and why, never silently dropped.
        if (const QString skipped = skippedPhotosText(m_finder.skippedPhotoReasons()); !skipped.isEmpty())
            s += QStringLiteral(" · ") + skipped;
    }
    // An early stop is added to the counts and does not replace them.
    if (m_finder.wasCancelled())
        s += QStringLiteral(" · scan stopped early");
    return s;
}

QString DuplicatesView::progressText() const
{
    const auto& p = m_finder.progress();
    // The same test decides in refresh between a measured bar and a busy one, so the words and the
    // bar agree; change both together.
    if (!p || p->total < 1)
        return QStringLiteral("Preparing…");
    return DuplicateScanner::Progress::label(p->phase) + QStringLiteral(" · ") + Fmt::number(p->done)
        + QStringLiteral(" of ") + Fmt::number(p->total);
}

QString DuplicatesView::footerSummary() const
{
    // Exactly what a move would take.
    const QList<FileItem> moving = m_finder.itemsToTrash();
    // refresh shows the footer by the selection, while this text counts what would be moved. The
    // two can differ, since a fully selected group keeps one copy.
    if (moving.isEmpty())
        return QStringLiteral("No files selected");
    return plural(moving.size(), QStringLiteral("file")) + QStringLiteral(" selected · ") + Fmt::bytes(sizeOf(moving));
}

QString DuplicatesView::warningText() const
{
    const int n = m_finder.fullySelectedGroups();
    if (n < 1)
        return {};
    return Fmt::number(n) + QStringLiteral(" group(s) fully selected: one copy of each stays");
}

QString DuplicatesView::trashTitle() const
{
    return QStringLiteral("Move ") + plural(m_finder.itemsToTrash().size(), QStringLiteral("file"))
        + QStringLiteral(" to the Trash?");
}

QString DuplicatesView::trashMessage() const
{
    // The size comes from the files that would be moved and not from the whole selection, so kept
    // copies are not counted as freed space.
    QString s = QStringLiteral("This frees up ") + Fmt::bytes(sizeOf(m_finder.itemsToTrash()))
        + QStringLiteral(" once you empty the Trash. You can put files back from the Trash.");
    const int n = m_finder.fullySelectedGroups();
    if (n >= 1)
        s += QStringLiteral("\n\nIn ") + Fmt::number(n)
            + QStringLiteral(" group(s) every copy is selected, so the first copy of each is kept.");
    return s;
}

void DuplicatesView::startScan()
{
    // The file list is taken from the store anew for each scan, so a repeated scan sees what the
    // library holds now.
    const QList<FileItem> items = DuplicatesFeature::scanItems(m_context.store);
    // The finder owns the scan; the page does not wait for it.
    [](DuplicateFinder& finder, QList<FileItem> items) -> QCoro::Task<> {
        // The finder and the files come in as parameters and not as captures: parameters live in
        // the coroutine's frame, whereas captures would vanish with the temporary lambda while the
        // scan is still awaited. The page is not touched, so it may close during the scan, but the
        // finder must outlive it.
        auto scanning = finder.scan(std::move(items));
        co_await std::move(scanning);
    }(m_finder, items);
}

void DuplicatesView::confirmTrash()
{
    // An empty list would ask about moving zero files, and a second move must not start while one
    // is under way.
    if (m_finder.itemsToTrash().isEmpty() || m_finder.isTrashing())
        return;
    // The confirmation is made on first need. Title and message are handed over at each question,
    // so they match the selection of that moment.
    if (!m_confirm)
        m_confirm = TrashConfirmation::create(this, [this] { trash(); });
    TrashConfirmation::ask(m_confirm, trashTitle(), trashMessage());
}

void DuplicatesView::trash()
{
    // Tested again because time passes between the question and the answer, and a move may have
    // begun in between.
    if (m_finder.isTrashing())
        return;
    // The kept copies are checked off the GUI thread first; the page shows
    // the outcome when the move is done (and it still exists).
    [](QPointer<DuplicatesView> view, DuplicateFinder& finder, LibraryStore& store) -> QCoro::Task<> {
        // The page is held through a QPointer because it may be destroyed during the wait; the
        // finder and the store are plain references and must outlive the move.
        auto moving = finder.trashSelected(&store);
        const DuplicateFinder::TrashOutcome r = co_await std::move(moving);
        if (!view)
            co_return;
        const auto [message, symbol] = trashOutcomeToast(r);
        view->m_context.appState.showToast(message, symbol, 2.5);
    }(this, m_finder, m_context.store);
}

std::pair<QString, QString> DuplicatesView::trashOutcomeToast(const DuplicateFinder::TrashOutcome& r)
{
    // Only a move without failures and without changed kept copies gets the plain success text
    // with its size.
    if (r.failed == 0 && r.keptChangedGroups == 0)
        return {QStringLiteral("Moved ") + plural(r.trashed, QStringLiteral("file")) + QStringLiteral(" to Trash · ")
                    + Fmt::bytes(r.bytes),
                QStringLiteral("trash.fill")};
    const QString changed = QStringLiteral("the copy you keep changed");
    // The case above has taken the outcomes with neither failures nor changed copies, so here at
    // least one group was left alone because of its kept copy.
    if (r.trashed == 0 && r.failed == 0)
        return {QStringLiteral("Nothing moved: ") + changed + QStringLiteral(" in ")
                    + plural(r.keptChangedGroups, QStringLiteral("group")),
                QStringLiteral("exclamationmark.triangle.fill")};
    // The mixed outcomes: 5 moved, 1 failed and 2 groups left alone read "Moved 5 to Trash; 1
    // couldn’t be moved; nothing moved from 2 groups: the copy you keep changed". If all files
    // failed, it starts with "Moved 0".
    QString message = QStringLiteral("Moved ") + Fmt::number(r.trashed) + QStringLiteral(" to Trash");
    if (r.failed > 0)
        message += QStringLiteral("; ") + Fmt::number(r.failed) + QStringLiteral(" couldn’t be moved");
    if (r.keptChangedGroups > 0)
        message += QStringLiteral("; nothing moved from ") + plural(r.keptChangedGroups, QStringLiteral("group"))
            + QStringLiteral(": ") + changed;
    return {message, QStringLiteral("exclamationmark.triangle.fill")};
}

// Reads the whole state from the finder again instead of tracking what changed, so any signal may
// call it, and repeated calls end in the same state. To keep that so, controls that mirror a
// finder setting are set with their signals blocked.
void DuplicatesView::refresh()
{
    const bool scanning = m_finder.isScanning();
    m_subtitle->setText(subtitle());
    m_scan->setText(scanButtonTitle());
    // Scan takes its files from the store, so it waits until the store has finished loading.
    m_scan->setEnabled(!m_context.store.isLoading());
    // Cancel stands where Scan stood while a scan runs. The keys on a control
    // that goes or is disabled go to the one in its place before it goes:
    // Qt would pass them along the tab chain, out of the page, where typing
    // starts a search.
    QWidget* const focused = QApplication::focusWidget();
    const bool keysHere = focused == m_scan || focused == m_cancel || focused == m_similarCheck || focused == m_slider;
    QPushButton* const shown = scanning ? m_cancel : m_scan;
    // The button to show comes first and the other is hidden last: one still hidden would fail the
    // isVisibleTo test and could not take the keys.
    shown->setVisible(true);
    if (keysHere && shown->isEnabled() && shown->isVisibleTo(this))
        shown->setFocus(Qt::OtherFocusReason);
    (scanning ? m_scan : m_cancel)->setVisible(false);
    {
        // setChecked would otherwise raise toggled and write the finder's own value back to it.
        // The block ends with these braces, so the user's clicks still count.
        const QSignalBlocker block(m_similarCheck);
        m_similarCheck->setChecked(m_finder.includeSimilar());
    }
    // Locked during a scan, like the slider below, so the settings cannot be changed from here
    // under running work.
    m_similarCheck->setEnabled(!scanning);
    {
        // Unblocked, the slider could write a rounded value back: a threshold of 0.3504 sits at
        // 350, which would return to the finder as 0.35.
        const QSignalBlocker block(m_slider);
        m_slider->setValue(sliderValue(m_finder.similarThreshold()));
    }
    m_slider->setEnabled(!scanning);

    progressView->setVisible(scanning);
    const auto& p = m_finder.progress();
    if (p && p->total >= 1) {
        // The bar counts in int, so large totals are scaled down to fewer than a million steps:
        // 3,000,000,000 gives a scale of 3001 and a range of 999,666. Totals up to a million are
        // used as they are.
        const int scale = p->total > 1'000'000 ? int(p->total / 1'000'000 + 1) : 1;
        m_progressBar->setRange(0, int(p->total / scale));
        // QProgressBar ignores a value outside its range, so a count that runs past the total is
        // held at the end.
        m_progressBar->setValue(int(std::min(p->done, p->total) / scale));
    } else {
        // A range from 0 to 0 makes QProgressBar show a busy indicator, for when there is no total
        // yet.
        m_progressBar->setRange(0, 0);
    }
    m_progressLabel->setText(progressText());

    const qsizetype exact = m_finder.exactGroups().size();
    const qsizetype similar = m_finder.similarGroups().size();
    // Groups of either kind are enough, so the tabs stay within reach when the open one is empty
    // and the other is not.
    m_tools->setVisible(exact + similar > 0);
    m_exactTab->setText(QStringLiteral("Exact (") + Fmt::number(exact) + u')');
    m_similarTab->setText(QStringLiteral("Look-alike (") + Fmt::number(similar) + u')');
    m_sliderBlock->setVisible(m_tab == DuplicateGroup::Kind::similar);

    // Content. Keys on the list, when it gives way to a message, go to Scan.
    const QList<DuplicateGroup> groups =
        m_tab == DuplicateGroup::Kind::similar ? m_finder.similarGroups() : m_finder.exactGroups();
    // During a scan the list stays in place even while empty, so "No duplicates found" does not
    // appear before the scan is over.
    const bool listShown = !groups.isEmpty() || scanning;
    if (!listShown && (m_listScroller == focused || m_listScroller->isAncestorOf(focused)) && shown->isEnabled())
        shown->setFocus(Qt::OtherFocusReason);
    // The invitation to scan needs all three: no finished scan on record, none running and no
    // groups in either tab. An empty tab otherwise gets the message below.
    if (!m_finder.lastScan() && !scanning && exact + similar == 0) {
        // Counted with the same scanItems that startScan uses, so the number promised is the
        // number handed to the scan. It walks the whole library, which happens only in this state.
        m_noScan->setMessage(QStringLiteral("Click Scan to compare ")
                             + plural(DuplicatesFeature::scanItems(m_context.store).size(), QStringLiteral("file"))
                             + QStringLiteral(" by size and content. Hashing runs in the background."));
        m_content->setCurrentWidget(m_noScan);
    } else if (!listShown) {
        const bool similarTab = m_tab == DuplicateGroup::Kind::similar;
        m_nothingFound->setTitle(similarTab ? QStringLiteral("No look-alike photos")
                                            : QStringLiteral("No duplicates found"));
        // Tells a tab that is empty because look-alikes are switched off from one where the search
        // found none.
        m_nothingFound->setMessage(similarTab && !m_finder.includeSimilar()
                                       ? QStringLiteral("Turn on “Look-alike photos” and scan again.")
                                       : QStringLiteral("Nothing to clean up here."));
        m_content->setCurrentWidget(m_nothingFound);
    } else {
        m_content->setCurrentWidget(m_listScroller);
    }

    // The steps above may have moved the focus, so it is asked for again below and not taken from
    // `focused`. It has to leave the footer before the footer is hidden.
    const bool selecting = !m_finder.selection().isEmpty();
    // Keys on the footer's buttons (the files went to the Trash) stay on the page.
    if (!selecting && m_footer->isAncestorOf(QApplication::focusWidget()))
        (m_content->currentWidget() == m_listScroller ? static_cast<QWidget*>(m_listScroller) : shown)
            ->setFocus(Qt::OtherFocusReason);
    m_footerDivider->setVisible(selecting);
    m_footer->setVisible(selecting);
    // A hidden footer keeps its old texts; they are set anew whenever it is shown.
    if (selecting) {
        m_footerSummary->setText(footerSummary());
        const QString warning = warningText();
        m_warning->setVisible(!warning.isEmpty());
        m_warning->setText(warning);
    }
}

void DuplicatesView::rebuildList()
{
    // Every group view goes and is made anew (in the finder's order). Keys
    // on a card that goes stay in the list.
    if (m_listHost->isAncestorOf(QApplication::focusWidget()))
        m_listScroller->setFocus(Qt::OtherFocusReason);
    // Stops at one item, the stretch that the constructor added. takeAt hands over only the layout
    // item; the card still belongs to m_listHost and would stay on screen, so it is deleted as
    // well, before the item that leads to it.
    while (m_list->count() > 1) {
        QLayoutItem* item = m_list->takeAt(0);
        delete item->widget();
        delete item;
    }
    const QList<DuplicateGroup> groups =
        m_tab == DuplicateGroup::Kind::similar ? m_finder.similarGroups() : m_finder.exactGroups();
    // A new scan empties the list: the place in the old results goes with them.
    if (groups.isEmpty())
        disconnect(m_restoring);
    // Counting up from 0 puts the cards in front of the stretch: three groups take places 0, 1 and
    // 2, and the stretch ends at 3.
    int index = 0;
    for (const DuplicateGroup& g : groups)
        m_list->insertWidget(index++, new DuplicateGroupView(g, m_finder, m_listHost));
    // Comes last, as the tab counts and the choice between list and message depend on the groups
    // just shown, and as setTab relies on this call for its own change to appear.
    refresh();
}
