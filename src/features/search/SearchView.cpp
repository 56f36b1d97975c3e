/*
 * Builds the search page once and afterwards only brings it up to date: the signals of the state,
 * controller, session and store end in refresh(), which reads everything anew and keeps no copy of
 * its own. The page's controls don't touch the widgets they affect; they change the filter or run
 * a text, and the change comes back through those signals. Showing the page first applies the
 * saved search, if there is one, then asks for results, then refreshes.
 */
#include "SearchView.h"

#include "SuggestionRow.h"
#include "ui/widgets/ElidingLabel.h"

#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/model/Fmt.h"
#include "core/search/SearchController.h"
#include "core/search/SearchSession.h"
#include "features/savedsearches/SaveSearchButton.h"
#include "features/savedsearches/SavedSearchStore.h"
#include "ui/browser/FileBrowserView.h"
#include "ui/feature/FeatureRegistry.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/TextStyle.h"
#include "ui/widgets/EmptyStateView.h"
#include "ui/widgets/FilterChipsBar.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/StyledIcon.h"

#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The page's own measures, where the design tokens have none.
constexpr double kHeaderIconSize = 30;
constexpr int kAreaPadding = 40;
constexpr int kAreaSpacing = 10;
constexpr int kOverlayPadding = 8;
constexpr double kStaleOpacity = 0.5;
// Indeterminate progress bars.
constexpr QSize kSmallProgress{56, 6};
constexpr QSize kRegularProgress{120, 8};
constexpr Qt::Alignment kTop = Qt::AlignTop | Qt::AlignHCenter;

// Rounds to the nearest pixel instead of cutting off: 7.6 becomes 8, where a plain cast would give
// 7.
int px(double v) { return int(std::lround(v)); }

const QString& openQuote()
{
    static const QString q = QStringLiteral("\u201C");
    return q;
}
const QString& closeQuote()
{
    static const QString q = QStringLiteral("\u201D");
    return q;
}

using Labels::plainLabel;
using Labels::setForeground;

QProgressBar* busyBar(QWidget* parent, QSize size)
{
    auto* bar = new QProgressBar(parent);
    // A range from 0 to 0 puts a QProgressBar in its busy state, which moves without showing a
    // share done.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(size);
    return bar;
}

} // namespace

const QStringList& SearchView::examples()
{
    static const QStringList list{QStringLiteral("screenshots today"), QStringLiteral("pdfs from last week"),
                                  QStringLiteral("videos over 1 gb"), QStringLiteral("zips in downloads")};
    return list;
}

SearchView::SearchView(LibraryStore& store, AppState& appState, SearchController& search,
                       std::optional<QUuid> savedSearchID, QWidget* parent)
    : SearchView(store, appState, search, SavedSearchStore::shared(), savedSearchID, parent)
{}

SearchView::SearchView(LibraryStore& store, AppState& appState, SearchController& search,
                       SavedSearchStore& savedSearches, std::optional<QUuid> savedSearchID, QWidget* parent)
    : ThemedWidget(parent), m_store(store), m_appState(appState), m_search(search), m_savedSearches(savedSearches),
      m_savedSearchID(savedSearchID)
{
    // build() must come first: applyDesign(), the connections and refresh() all use the widgets it
    // makes without checking for null.
    build();
    applyDesign();

    connect(&m_appState, &AppState::searchFilterChanged, this, &SearchView::refresh);
    connect(&m_search, &SearchController::searchTextChanged, this, &SearchView::refresh);
    // The results, the progress and the filter they belong to come from the
    // window's search session only.
    const SearchSession& session = m_search.session();
    // The browser gets the new rows before refresh() runs, so the results page never comes forward
    // with the previous ones. refresh() doesn't pass results on itself; after construction this is
    // the only place that does.
    connect(&session, &SearchSession::resultsChanged, this, [this] {
        m_browser->setItems(m_search.session().results());
        refresh();
    });
    connect(&session, &SearchSession::isSearchingChanged, this, &SearchView::refresh);
    // The chips report a filter but don't own it: it goes to AppState, and refresh() hands the
    // state's filter back to them.
    connect(m_chips, &FilterChipsBar::filterChanged, this,
            [this](const SearchFilter& f) { m_appState.setSearchFilter(f); });
    connect(&m_savedSearches, &SavedSearchStore::itemsChanged, this, &SearchView::refresh);
    connect(m_exampleRow, &SuggestionRow::chosen, this,
            [this](const QString& example) { m_search.runSearch(example); });
    connect(m_widerRow, &SuggestionRow::chosen, this, &SearchView::chooseWiderSearch);

    // The signals tell only of later changes, so what the state and session already hold is shown
    // here.
    refresh();
}

void SearchView::build()
{
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    // Header.
    m_header = new QWidget(this);
    m_headerLayout = new QVBoxLayout(m_header);
    m_titleRow = new QHBoxLayout();
    m_headerIcon = new StyledIcon(QStringLiteral("sparkle.magnifyingglass"), QColor(), kHeaderIconSize, m_header);
    m_title = new ElidingLabel(m_header);
    m_count = plainLabel({}, m_header);
    m_headerProgress = busyBar(m_header, kSmallProgress);
    // Starts with the current text and filter; refresh() keeps both up to date from then on.
    m_save = new SaveSearchButton(m_search.searchText(), m_appState.searchFilter(), m_savedSearches, m_header);
    m_titleRow->addWidget(m_headerIcon, 0, Qt::AlignVCenter);
    m_titleRow->addWidget(m_title, 0, Qt::AlignVCenter);
    m_titleRow->addStretch(1);
    m_titleRow->addWidget(m_count, 0, Qt::AlignVCenter);
    m_titleRow->addWidget(m_headerProgress, 0, Qt::AlignVCenter);
    m_titleRow->addWidget(m_save, 0, Qt::AlignVCenter);
    m_headerLayout->addLayout(m_titleRow);

    m_hint = plainLabel({}, m_header);
    m_hint->setText(QStringLiteral("Type in the search field \u2014 e.g. \u201Cpdfs from last week over 5 mb\u201D."));
    m_chips = new FilterChipsBar(m_header);
    m_headerLayout->addWidget(m_hint);
    m_headerLayout->addWidget(m_chips);
    page->addWidget(m_header);

    // The features' strips (matches found in the text of files) between the
    // header and the divider: they show for every search, also while it runs
    // and when the library has nothing, where a text hit explains the most.
    const PageContext context{m_store, m_appState, m_search};
    // A feature may leave `make` unset or return no widget for this page; both are skipped and add
    // nothing to the layout.
    for (const SearchAccessory& accessory : FeatureRegistry::searchAccessories())
        if (accessory.make)
            if (QWidget* strip = accessory.make(context, this))
                page->addWidget(strip);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    page->addWidget(divider);

    // Results area.
    m_area = new QStackedWidget(this);

    // The rows are made inside the page: a row with labels shows at once,
    // and would otherwise come up as a window of its own until placed.
    m_exampleRow = new SuggestionRow(m_area);
    m_exampleRow->setLabels(examples());
    m_examples =
        new EmptyStateView(QStringLiteral("sparkle.magnifyingglass"), QStringLiteral("Search in plain English"),
                           QStringLiteral("Type what you remember, or try one of these:"), kTop, m_exampleRow, m_area);
    m_area->addWidget(m_examples);

    m_widerRow = new SuggestionRow(m_area);
    m_nothing = new EmptyStateView(QStringLiteral("magnifyingglass"), QString(), QString(), kTop, m_widerRow, m_area);
    m_area->addWidget(m_nothing);

    m_searchingPage = new QWidget(m_area);
    auto* searching = new QVBoxLayout(m_searchingPage);
    searching->setContentsMargins(kAreaPadding, kAreaPadding, kAreaPadding, kAreaPadding);
    searching->setSpacing(kAreaSpacing);
    searching->addWidget(busyBar(m_searchingPage, kRegularProgress), 0, Qt::AlignHCenter);
    m_searchingText = plainLabel({}, m_searchingPage);
    m_searchingText->setText(QStringLiteral("Searching\u2026"));
    searching->addWidget(m_searchingText, 0, Qt::AlignHCenter);
    searching->addStretch(1);
    m_area->addWidget(m_searchingPage);

    // The results in the file browser; the progress indicator floats over
    // its top centre, undimmed.
    m_resultsPage = new QWidget(m_area);
    auto* resultsLayout = new QVBoxLayout(m_resultsPage);
    resultsLayout->setContentsMargins(0, 0, 0, 0);
    // Takes the results the session already has, since resultsChanged won't be sent again for
    // them.
    m_browser = new FileBrowserView(m_appState.browser(), m_search.session().results(), QStringLiteral("No matches"),
                                    QStringLiteral("magnifyingglass"), QString(), true, m_resultsPage);
    resultsLayout->addWidget(m_browser, 1);
    // The effect belongs to the browser once set. Its opacity stays at 0.5 throughout; only its
    // enabled state changes, and resultsOpacity() relies on that to answer 0.5 or 1.0.
    m_dim = new QGraphicsOpacityEffect(m_browser);
    m_dim->setOpacity(kStaleOpacity);
    m_dim->setEnabled(false);
    m_browser->setGraphicsEffect(m_dim);
    // A child of the page and not of the browser, or the browser's opacity effect would dim it
    // too. It is in no layout, so placeResultsProgress() has to position it whenever the page
    // changes size, which the event filter below reports.
    m_resultsProgress = busyBar(m_resultsPage, kSmallProgress);
    m_resultsPage->installEventFilter(this);
    m_area->addWidget(m_resultsPage);

    page->addWidget(m_area, 1);
}

// Sets only what depends on the design tokens, the palette and the font, and adds no widgets, so
// it can run again at any time after build().
void SearchView::applyDesign()
{
    const DesignTokens& d = design();
    const QPalette& pal = palette();
    const QColor secondary = DesignColors::secondary(pal);

    m_headerLayout->setSpacing(px(d.spacing.s));
    m_headerLayout->setContentsMargins(px(d.spacing.headerH), px(d.spacing.headerV), px(d.spacing.headerH),
                                       px(d.spacing.headerV));
    m_headerIcon->setTint(DesignColors::accent(pal));
    // A design without colour shows the title alone, without the tinted symbol.
    m_headerIcon->setVisible(d.usesColor);
    m_title->setFont(d.type.collectionTitle.resolve(font()));

    const QFont callout = TextStyles::font(TextStyle::callout, font());
    for (QLabel* l : {m_count, m_hint, m_searchingText}) {
        setForeground(l, secondary);
        l->setFont(callout);
    }
}

// Only watches: the event is passed on to the base class in every case, so the page still handles
// its own resizing and layout.
bool SearchView::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_resultsPage && (e->type() == QEvent::Resize || e->type() == QEvent::LayoutRequest))
        placeResultsProgress();
    return ThemedWidget::eventFilter(watched, e);
}

// Centres the bar across the page, 8 pixels from the top: on a page 800 wide the bar of 56 lands
// at x = (800 - 56) / 2 = 372. Raising it keeps it above the browser, which fills the same page.
void SearchView::placeResultsProgress()
{
    const QSize size = m_resultsProgress->size();
    m_resultsProgress->move((m_resultsPage->width() - size.width()) / 2, kOverlayPadding);
    m_resultsProgress->raise();
}

void SearchView::showEvent(QShowEvent* e)
{
    ThemedWidget::showEvent(e);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. The page was not opened anew then, so the filter the user has now must not be
    // replaced by the saved one.
    if (e->spontaneous())
        return;
    // The order matters: searchOnShow() compares the session with the state's filter, which the
    // saved search may just have replaced.
    applySavedSearch();
    searchOnShow();
    refresh();
}

void SearchView::setSavedSearchID(const std::optional<QUuid>& id)
{
    // The same identifier does nothing, so filter changes made since the saved search was opened
    // are kept.
    if (id == m_savedSearchID)
        return;
    m_savedSearchID = id;
    // While hidden, only the identifier is stored; showEvent() applies it later. Applying it now
    // would change the shared filter under whichever page is on screen.
    if (isVisible())
        applySavedSearch();
    refresh();
}

void SearchView::applySavedSearch()
{
    if (!m_savedSearchID)
        return;
    // An identifier the store no longer knows leaves the current text and filter as they are.
    if (const std::optional<SavedSearch> saved = m_savedSearches.search(*m_savedSearchID))
        m_search.show(saved->query, saved->filter);
}

void SearchView::searchOnShow()
{
    // A search for this very filter that is still running is left to finish.
    const SearchSession& session = m_search.session();
    if (session.isSearching() && session.filter() == m_appState.searchFilter())
        return;
    // Runs even if the session has already finished this filter, so coming back to the page asks
    // for results again.
    m_search.searchCurrentFilter();
}

// The choices fall through in order: a saved search that has gone from the store gives way to the
// quoted text, and an empty text to the plain word. A saved name stays the title even after the
// filter has been changed.
QString SearchView::title() const
{
    if (m_savedSearchID)
        if (const std::optional<SavedSearch> saved = m_savedSearches.search(*m_savedSearchID))
            return saved->name;
    if (!m_search.searchText().isEmpty())
        return openQuote() + m_search.searchText() + closeQuote();
    return QStringLiteral("Search");
}

// The second test covers the time after a filter change when the session isn't searching yet: its
// results still belong to the old filter and must not pass for the new one's.
bool SearchView::isPending() const
{
    const SearchSession& session = m_search.session();
    return session.isSearching() || session.filter() != m_appState.searchFilter();
}

// The order of the tests decides. An empty filter wins over results left from an earlier search.
// Existing results stay on screen even while pending: with 12 old results a new filter still gives
// `results`, dimmed by refresh(), and only with none does it give `searching`. `nothingFound` thus
// needs a finished search for the current filter.
SearchView::Area SearchView::area() const
{
    if (m_appState.searchFilter().isEmpty())
        return Area::examples;
    if (m_search.session().results().isEmpty())
        return isPending() ? Area::searching : Area::nothingFound;
    return Area::results;
}

double SearchView::resultsOpacity() const { return m_dim->isEnabled() ? m_dim->opacity() : 1.0; }

QString SearchView::countText(qsizetype count)
{
    // Only exactly 1 takes the singular; 0 gives "0 results".
    return Fmt::number(count) + (count == 1 ? QStringLiteral(" result") : QStringLiteral(" results"));
}

QString SearchView::nothingFoundSymbol(const SearchFilter& filter)
{
    return filter.category ? filter.category->symbol() : QStringLiteral("magnifyingglass");
}

// The row reports just a label, so the relaxations are worked out again from the current filter
// and the first with that label is taken. A label that matches none, because the filter has
// changed meanwhile, does nothing.
void SearchView::chooseWiderSearch(const QString& label)
{
    // A copy, so that the filter being relaxed stays unchanged while the state takes the new one.
    const SearchFilter current = m_appState.searchFilter();
    for (const SearchFilter::Relaxation& r : current.relaxations()) {
        if (r.label == label) {
            m_appState.setSearchFilter(r.filter);
            return;
        }
    }
}

// Puts the whole page in step with the state and can be called at any time after build(). It
// starts no search; that is left to showEvent() and the controller.
void SearchView::refresh()
{
    const SearchFilter& filter = m_appState.searchFilter();
    const bool empty = filter.isEmpty();
    const bool pending = isPending();

    m_title->setFullText(title());
    m_count->setText(countText(m_search.session().results().size()));
    // The count and the progress bar take turns: an empty filter hides both, a pending search
    // shows the bar, a finished one the count. A stale number is therefore never visible.
    m_count->setVisible(!empty && !pending);
    m_headerProgress->setVisible(!empty && pending);
    m_save->setSearch(m_search.searchText(), filter);
    m_hint->setVisible(empty);
    m_chips->setVisible(!empty);
    m_chips->setFilter(filter);

    switch (area()) {
    case Area::examples: m_area->setCurrentWidget(m_examples); break;
    case Area::nothingFound: {
        // The same list chooseWiderSearch() looks through, so a label offered here can be found
        // again there. With no wider search the row gets no labels and hides itself.
        const QList<SearchFilter::Relaxation> wider = filter.relaxations();
        QStringList labels;
        for (const SearchFilter::Relaxation& r : wider)
            labels << r.label;
        m_nothing->setSymbol(nothingFoundSymbol(filter));
        m_nothing->setTitle(filter.emptyResultsTitle());
        m_nothing->setMessage(wider.isEmpty() ? QStringLiteral("Try different words, or check Settings \u25B8 Folders.")
                                              : QStringLiteral("Try a wider search:"));
        m_widerRow->setLabels(labels);
        m_area->setCurrentWidget(m_nothing);
        break;
    }
    case Area::searching: m_area->setCurrentWidget(m_searchingPage); break;
    case Area::results: m_area->setCurrentWidget(m_resultsPage); break;
    }
    // Without results on screen nothing stays selected: the menus and the
    // inspector act only on files the page shows.
    if (m_area->currentWidget() != m_resultsPage && !m_appState.selectedFileIDs().isEmpty())
        m_appState.setSelectedFileIDs({});
    // Stale results stay, dimmed, under a small progress indicator.
    m_dim->setEnabled(pending);
    // Set whichever area is showing; as a child of the results page the bar is seen only when that
    // page is in front.
    m_resultsProgress->setVisible(pending);
    placeResultsProgress();
}
