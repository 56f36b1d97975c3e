#include "SearchView.h"

#include "ElidingLabel.h"
#include "SuggestionRow.h"

#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/model/Fmt.h"
#include "core/search/SearchController.h"
#include "features/savedsearches/SavedSearchStore.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/TextStyle.h"
#include "ui/widgets/StyledIcon.h"
#include "ui/widgets/ThemedChip.h"

#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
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
constexpr int kMessageMaxWidth = 360;
constexpr double kStaleOpacity = 0.5;
// The empty state's symbol: on a circle of the accent, or bare.
constexpr int kEmptyCircle = 64;
constexpr int kEmptySymbolColored = 30;
constexpr int kEmptySymbolPlain = 34;
constexpr double kEmptyCircleOpacity = 0.12;
// Chips of the stand-in chip row.
constexpr int kChipSpacing = 6;
constexpr QMargins kChipPadding{9, 4, 6, 4};
// Indeterminate progress bars.
constexpr QSize kSmallProgress{56, 6};
constexpr QSize kRegularProgress{120, 8};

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

void setForeground(QWidget* w, const QColor& c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    w->setPalette(p);
}

QLabel* plainLabel(QWidget* parent, bool wrap = false)
{
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(wrap);
    return l;
}

// A message takes its text's own width up to the limit, and wraps beyond it.
void fitMessage(QLabel* message)
{
    const int natural = message->fontMetrics().horizontalAdvance(message->text()) + 1;
    message->setMinimumWidth(std::min(natural, message->maximumWidth()));
}

QProgressBar* busyBar(QWidget* parent, QSize size)
{
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(size);
    return bar;
}

// The empty state's symbol as the tokens draw it.
QPixmap emptyStateSymbol(const QString& symbol, const DesignTokens& design, const QPalette& palette, qreal dpr)
{
    if (!design.usesColor)
        return Symbols::tinted(symbol, kEmptySymbolPlain, DesignColors::tertiary(palette), dpr);
    const QColor accent = DesignColors::accent(palette);
    QPixmap pm(QSize(kEmptyCircle, kEmptyCircle) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(DesignColors::withOpacity(accent, kEmptyCircleOpacity));
    p.drawEllipse(QRectF(0, 0, kEmptyCircle, kEmptyCircle));
    const double inset = (kEmptyCircle - kEmptySymbolColored) / 2.0;
    p.drawPixmap(QPointF(inset, inset), Symbols::tinted(symbol, kEmptySymbolColored, accent, dpr));
    return pm;
}

// A page of the results area in the empty-state arrangement: symbol, title,
// message and actions in a centred column at the top of the space.
QWidget* emptyStatePage(QWidget* parent, QLabel*& icon, QLabel*& title, QLabel*& message, SuggestionRow* actions)
{
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(kAreaPadding, kAreaPadding, kAreaPadding, kAreaPadding);
    column->setSpacing(kAreaSpacing);
    icon = plainLabel(page);
    title = plainLabel(page, true);
    title->setAlignment(Qt::AlignHCenter);
    message = plainLabel(page, true);
    message->setAlignment(Qt::AlignHCenter);
    message->setMaximumWidth(kMessageMaxWidth);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addWidget(title);
    // Centred by stretches, not by alignment, so its wrapped lines get their height.
    auto* messageRow = new QHBoxLayout();
    messageRow->addStretch(1);
    messageRow->addWidget(message);
    messageRow->addStretch(1);
    column->addLayout(messageRow);
    actions->setParent(page);
    column->addWidget(actions);
    column->addStretch(1);
    return page;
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
{
}

SearchView::SearchView(LibraryStore& store, AppState& appState, SearchController& search,
                       SavedSearchStore& savedSearches, std::optional<QUuid> savedSearchID, QWidget* parent)
    : ThemedWidget(parent)
    , m_store(store)
    , m_appState(appState)
    , m_search(search)
    , m_savedSearches(savedSearches)
    , m_savedSearchID(savedSearchID)
{
    build();
    applyDesign();

    connect(&m_appState, &AppState::searchFilterChanged, this, &SearchView::refresh);
    connect(&m_appState, &AppState::searchTextChanged, this, &SearchView::refresh);
    for (auto signal : {&LibraryStore::searchResultsChanged, &LibraryStore::isSearchingChanged, &LibraryStore::lastSearchChanged})
        connect(&m_store, signal, this, &SearchView::refresh);
    connect(&m_savedSearches, &SavedSearchStore::itemsChanged, this, &SearchView::refresh);
    connect(m_exampleRow, &SuggestionRow::chosen, this, [this](const QString& example) { m_search.runSearch(example); });
    connect(m_widerRow, &SuggestionRow::chosen, this, &SearchView::chooseWiderSearch);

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
    m_count = plainLabel(m_header);
    m_headerProgress = busyBar(m_header, kSmallProgress);
    m_saveSlot = new QHBoxLayout();
    m_saveSlot->setContentsMargins(0, 0, 0, 0);
    m_titleRow->addWidget(m_headerIcon, 0, Qt::AlignVCenter);
    m_titleRow->addWidget(m_title, 0, Qt::AlignVCenter);
    m_titleRow->addStretch(1);
    m_titleRow->addWidget(m_count, 0, Qt::AlignVCenter);
    m_titleRow->addWidget(m_headerProgress, 0, Qt::AlignVCenter);
    m_titleRow->addLayout(m_saveSlot);
    m_headerLayout->addLayout(m_titleRow);

    m_hint = plainLabel(m_header);
    m_hint->setText(QStringLiteral("Type in the search field \u2014 e.g. \u201Cpdfs from last week over 5 mb\u201D."));
    m_chips = new QWidget(m_header);
    auto* chipsLayout = new QHBoxLayout(m_chips);
    chipsLayout->setContentsMargins(0, 0, 0, 0);
    chipsLayout->setSpacing(kChipSpacing);
    m_headerLayout->addWidget(m_hint);
    m_headerLayout->addWidget(m_chips);
    page->addWidget(m_header);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    page->addWidget(divider);

    // Results area.
    m_area = new QStackedWidget(this);

    m_exampleRow = new SuggestionRow();
    m_exampleRow->setLabels(examples());
    m_examplesPage = emptyStatePage(m_area, m_examplesIcon, m_examplesTitle, m_examplesMessage, m_exampleRow);
    m_examplesTitle->setText(QStringLiteral("Search in plain English"));
    m_examplesMessage->setText(QStringLiteral("Type what you remember, or try one of these:"));
    fitMessage(m_examplesMessage);
    m_area->addWidget(m_examplesPage);

    m_widerRow = new SuggestionRow();
    m_nothingPage = emptyStatePage(m_area, m_nothingIcon, m_nothingTitle, m_nothingMessage, m_widerRow);
    m_area->addWidget(m_nothingPage);

    m_searchingPage = new QWidget(m_area);
    auto* searching = new QVBoxLayout(m_searchingPage);
    searching->setContentsMargins(kAreaPadding, kAreaPadding, kAreaPadding, kAreaPadding);
    searching->setSpacing(kAreaSpacing);
    searching->addWidget(busyBar(m_searchingPage, kRegularProgress), 0, Qt::AlignHCenter);
    m_searchingText = plainLabel(m_searchingPage);
    m_searchingText->setText(QStringLiteral("Searching\u2026"));
    searching->addWidget(m_searchingText, 0, Qt::AlignHCenter);
    searching->addStretch(1);
    m_area->addWidget(m_searchingPage);

    // The results: the slot holds the file browser; the progress indicator
    // floats over its top centre, undimmed.
    m_resultsPage = new QWidget(m_area);
    auto* resultsLayout = new QVBoxLayout(m_resultsPage);
    resultsLayout->setContentsMargins(0, 0, 0, 0);
    m_resultsContent = new QWidget(m_resultsPage);
    auto* slotLayout = new QVBoxLayout(m_resultsContent);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    resultsLayout->addWidget(m_resultsContent);
    m_dim = new QGraphicsOpacityEffect(m_resultsContent);
    m_dim->setOpacity(kStaleOpacity);
    m_dim->setEnabled(false);
    m_resultsContent->setGraphicsEffect(m_dim);
    m_resultsProgress = busyBar(m_resultsPage, kSmallProgress);
    m_resultsPage->installEventFilter(this);
    m_area->addWidget(m_resultsPage);

    page->addWidget(m_area, 1);
}

void SearchView::applyDesign()
{
    const DesignTokens& d = design();
    const QPalette& pal = palette();
    const QColor secondary = DesignColors::secondary(pal);

    const int s = px(d.spacing.s);
    m_headerLayout->setSpacing(s);
    m_headerLayout->setContentsMargins(px(d.spacing.headerH), px(d.spacing.headerV), px(d.spacing.headerH),
                                       px(d.spacing.headerV));
    m_headerIcon->setTint(DesignColors::accent(pal));
    m_headerIcon->setVisible(d.usesColor);
    m_title->setFont(d.type.collectionTitle.resolve(font()));

    const QFont callout = TextStyles::font(TextStyle::callout, font());
    for (QLabel* l : {m_count, m_hint, m_examplesMessage, m_nothingMessage, m_searchingText}) {
        setForeground(l, secondary);
        l->setFont(callout);
    }
    fitMessage(m_examplesMessage);
    fitMessage(m_nothingMessage);
    QFont emptyTitle = d.usesColor ? TextStyles::font(TextStyle::title3, font()) : TextStyles::font(TextStyle::headline, font());
    if (d.usesColor)
        emptyTitle.setWeight(QFont::Bold);
    m_examplesTitle->setFont(emptyTitle);
    m_nothingTitle->setFont(emptyTitle);
    const qreal dpr = devicePixelRatioF();
    m_examplesIcon->setPixmap(emptyStateSymbol(QStringLiteral("sparkle.magnifyingglass"), d, pal, dpr));
    if (!m_nothingSymbol.isEmpty())
        m_nothingIcon->setPixmap(emptyStateSymbol(m_nothingSymbol, d, pal, dpr));

    // The chips are made again with the new tokens.
    refreshChips(true);
}

void SearchView::designChanged()
{
    applyDesign();
    ThemedWidget::designChanged();
}

bool SearchView::event(QEvent* e)
{
    const bool handled = ThemedWidget::event(e);
    if (e->type() == QEvent::PaletteChange)
        applyDesign();
    return handled;
}

bool SearchView::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_resultsPage && (e->type() == QEvent::Resize || e->type() == QEvent::LayoutRequest))
        placeResultsProgress();
    return ThemedWidget::eventFilter(watched, e);
}

void SearchView::placeResultsProgress()
{
    const QSize size = m_resultsProgress->size();
    m_resultsProgress->move((m_resultsPage->width() - size.width()) / 2, kOverlayPadding);
    m_resultsProgress->raise();
}

void SearchView::showEvent(QShowEvent* e)
{
    ThemedWidget::showEvent(e);
    if (e->spontaneous())
        return;
    applySavedSearch();
    searchOnShow();
    refresh();
}

void SearchView::setSavedSearchID(const std::optional<QUuid>& id)
{
    if (id == m_savedSearchID)
        return;
    m_savedSearchID = id;
    if (isVisible())
        applySavedSearch();
    refresh();
}

void SearchView::applySavedSearch()
{
    if (!m_savedSearchID)
        return;
    if (const std::optional<SavedSearch> saved = m_savedSearches.search(*m_savedSearchID))
        m_search.show(saved->query, saved->filter);
}

void SearchView::searchOnShow()
{
    // A search for this very filter that is still running is left to finish.
    const SearchFilter& filter = m_appState.searchFilter();
    if (m_store.isSearching() && m_store.lastSearch() == filter)
        return;
    m_search.searchCurrentFilter();
}

QString SearchView::title() const
{
    if (m_savedSearchID)
        if (const std::optional<SavedSearch> saved = m_savedSearches.search(*m_savedSearchID))
            return saved->name;
    if (!m_appState.searchText().isEmpty())
        return openQuote() + m_appState.searchText() + closeQuote();
    return QStringLiteral("Search");
}

bool SearchView::isPending() const
{
    return m_store.isSearching() || m_store.lastSearch() != std::optional<SearchFilter>(m_appState.searchFilter());
}

SearchView::Area SearchView::area() const
{
    if (m_appState.searchFilter().isEmpty())
        return Area::examples;
    if (m_store.searchResults().isEmpty())
        return isPending() ? Area::searching : Area::nothingFound;
    return Area::results;
}

double SearchView::resultsOpacity() const { return m_dim->isEnabled() ? m_dim->opacity() : 1.0; }

QString SearchView::countText(qsizetype count)
{
    return Fmt::number(count) + (count == 1 ? QStringLiteral(" result") : QStringLiteral(" results"));
}

QString SearchView::nothingFoundSymbol(const SearchFilter& filter)
{
    return filter.category ? filter.category->symbol() : QStringLiteral("magnifyingglass");
}

void SearchView::chooseWiderSearch(const QString& label)
{
    const SearchFilter current = m_appState.searchFilter();
    for (const SearchFilter::Relaxation& r : current.relaxations()) {
        if (r.label == label) {
            m_appState.setSearchFilter(r.filter);
            return;
        }
    }
}

void SearchView::refresh()
{
    const SearchFilter& filter = m_appState.searchFilter();
    const bool empty = filter.isEmpty();
    const bool pending = isPending();

    m_title->setFullText(title());
    m_count->setText(countText(m_store.searchResults().size()));
    m_count->setVisible(!empty && !pending);
    m_headerProgress->setVisible(!empty && pending);
    m_hint->setVisible(empty);
    m_chips->setVisible(!empty);
    refreshChips();

    switch (area()) {
    case Area::examples:
        m_area->setCurrentWidget(m_examplesPage);
        break;
    case Area::nothingFound: {
        const QList<SearchFilter::Relaxation> wider = filter.relaxations();
        QStringList labels;
        for (const SearchFilter::Relaxation& r : wider)
            labels << r.label;
        m_nothingTitle->setText(filter.emptyResultsTitle());
        m_nothingMessage->setText(wider.isEmpty() ? QStringLiteral("Try different words, or check Settings \u25B8 Folders.")
                                                  : QStringLiteral("Try a wider search:"));
        fitMessage(m_nothingMessage);
        m_widerRow->setLabels(labels);
        const QString symbol = nothingFoundSymbol(filter);
        if (symbol != m_nothingSymbol) {
            m_nothingSymbol = symbol;
            m_nothingIcon->setPixmap(emptyStateSymbol(symbol, design(), palette(), devicePixelRatioF()));
        }
        m_area->setCurrentWidget(m_nothingPage);
        break;
    }
    case Area::searching:
        m_area->setCurrentWidget(m_searchingPage);
        break;
    case Area::results:
        m_area->setCurrentWidget(m_resultsPage);
        break;
    }
    // Stale results stay, dimmed, under a small progress indicator.
    m_dim->setEnabled(pending);
    m_resultsProgress->setVisible(pending);
    placeResultsProgress();
}

void SearchView::refreshChips(bool force)
{
    const SearchFilter& filter = m_appState.searchFilter();
    if (!force && filter == m_chipsFilter)
        return;
    m_chipsFilter = filter;
    auto* layout = static_cast<QHBoxLayout*>(m_chips->layout());
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    const DesignTokens& d = design();
    auto* understood = plainLabel(m_chips);
    understood->setText(QStringLiteral("Understood:"));
    understood->setFont(TextStyles::font(TextStyle::caption, font()));
    setForeground(understood, DesignColors::secondary(palette()));
    layout->addWidget(understood);
    for (const FilterChip& chip : filter.chips()) {
        auto* surface = new ThemedChip(std::nullopt, m_chips);
        auto* inside = new QHBoxLayout(surface);
        inside->setContentsMargins(kChipPadding);
        auto* text = plainLabel(surface);
        text->setText(ElidingLabel::oneLine(chip.label));
        text->setFont(d.type.chip.resolve(font()));
        text->setObjectName(QStringLiteral("chip.") + chip.id());
        inside->addWidget(text);
        layout->addWidget(surface);
    }
    layout->addStretch(1);
}
