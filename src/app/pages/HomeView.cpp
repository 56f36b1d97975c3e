/*
 * Builds the start page: a greeting with search suggestions, an index banner, the library's
 * totals, one card for each category and two rows of files. The constructor makes the widgets
 * first, then connects the store's signals to the refresh methods and fills the page through the
 * same methods. Clicks go the other way: cards and files change AppState, suggestions start a
 * search. The page also remembers which files its rows last showed, so that it can take those that
 * leave out of the shared selection.
 */
#include "HomeView.h"

#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/model/Fmt.h"
#include "core/search/SearchController.h"
#include "core/services/FileActions.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/TextStyle.h"
#include "ui/widgets/AccessibleRole.h"
#include "ui/widgets/CardGridLayout.h"
#include "ui/widgets/CategoryCard.h"
#include "ui/widgets/FileContextMenu.h"
#include "ui/widgets/FileOpener.h"
#include "ui/widgets/FileRow.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/ProgressSpinner.h"
#include "ui/widgets/RovingFocus.h"
#include "ui/widgets/SidewaysScrollArea.h"
#include "ui/widgets/SpotlightBanner.h"
#include "ui/widgets/StorageBar.h"
#include "ui/widgets/ThemedChip.h"
#include "ui/widgets/VerticalScrollArea.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// A suggestion chip's padding, and the data-source label's.
constexpr int kChipPaddingH = 8, kChipPaddingV = 4;
constexpr int kSourcePaddingH = 6, kSourcePaddingV = 2;
// Around the row of suggestion chips.
constexpr int kChipRowPadding = 1;
// The dynamic property that carries a chip's search text from makeHeader() to eventFilter().
const char* const kPhraseProperty = "phrase";

using Labels::plainLabel;

} // namespace

HomeView::HomeView(LibraryStore& store, AppState& appState, SearchController& search, const QStringList& suggestions,
                   QWidget* parent)
    : ThemedWidget(parent), m_store(store), m_appState(appState), m_search(search), m_suggestions(suggestions)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new VerticalScrollArea;
    AccessibleRole::set(m_scroll, QAccessible::Pane);
    m_scroll->setAccessibleName(tr("Home"));
    outer->addWidget(m_scroll);

    auto* content = new QWidget;
    m_column = new QVBoxLayout(content);
    // The make methods also set the members that applyDesign() and the refresh methods use without
    // a null check, so they have to run before the first of those calls.
    m_column->addWidget(makeHeader());
    // Made inside the page: shown at once when the index is off, it would
    // otherwise come up as a window of its own until the layout takes it.
    m_banner = new SpotlightBanner(m_store, content);
    m_column->addWidget(m_banner);
    m_column->addWidget(makeStorage());
    m_column->addWidget(makeCards());
    m_recents = new FileRow(tr("Recent files"), false);
    m_downloads = new FileRow(tr("Latest downloads"), true);
    m_column->addWidget(m_recents);
    m_column->addWidget(m_downloads);
    m_column->addStretch(1);
    m_scroll->setWidget(content);

    for (FileRow* row : {m_recents, m_downloads}) {
        connect(row, &FileRow::tileClicked, this, &HomeView::select);
        connect(row, &FileRow::tileDoubleClicked, this,
                [this](const FileItem& item) { FileOpener::open({item}, m_appState.browser(), this); });
        connect(row, &FileRow::tileContextMenuRequested, this, &HomeView::showContextMenu);
    }
    // Only the downloads have a page of their own to go to; the showAll signal of the recent files
    // is not followed.
    connect(m_downloads, &FileRow::showAll, this, [this] { m_appState.setSelection(SidebarItem::downloads()); });

    connect(&m_store, &LibraryStore::collectionsChanged, this, &HomeView::refreshCollections);
    connect(&m_store, &LibraryStore::recentsChanged, this, &HomeView::refreshRecents);
    connect(&m_store, &LibraryStore::downloadsChanged, this, &HomeView::refreshDownloads);
    connect(&m_store, &LibraryStore::isLoadingChanged, this, &HomeView::refreshLoading);
    connect(&m_store, &LibraryStore::dataSourceChanged, this, &HomeView::refreshDataSource);

    applyDesign();
    refreshCollections();
    // Fills both file rows too, which is why refreshRecents() and refreshDownloads() are not
    // called here themselves.
    refreshLoading();
    refreshDataSource();
    refreshGreeting();
}

// Hours 0 to 11 are morning, 12 to 17 afternoon and 18 to 23 evening, so 11:59 and 12:00 differ.
// An invalid time has hour -1 and reads as morning.
QString HomeView::greeting(const QTime& time)
{
    const int hour = time.hour();
    if (hour < 12)
        return tr("Good morning");
    if (hour < 18)
        return tr("Good afternoon");
    return tr("Good evening");
}

QColor HomeView::suggestionTints(int index, const QPalette& palette)
{
    using DesignColors::Named;
    // The remainder keeps the sign of the index in C++, so 6 is added to bring it into 0 to 5.
    // Index 7 gives 1, orange; index -2 gives -2, then 4, teal, where a plain remainder would fall
    // to the default.
    switch (((index % 6) + 6) % 6) {
    case 0: return DesignColors::accent(palette);
    case 1: return DesignColors::named(Named::orange);
    case 2: return DesignColors::named(Named::pink);
    case 3: return DesignColors::named(Named::purple);
    case 4: return DesignColors::named(Named::teal);
    default: return DesignColors::named(Named::green);
    }
}

// A list shorter than the limit comes back whole. Both the row and keepSelectionToShown() go
// through here, so they agree on which downloads are on the page.
QList<FileItem> HomeView::shownDownloads(const QList<FileItem>& downloads) { return downloads.mid(0, downloadsShown); }

QWidget* HomeView::makeHeader()
{
    auto* header = new QWidget;
    m_headerColumn = new QVBoxLayout(header);
    m_headerColumn->setContentsMargins(0, 0, 0, 0);
    m_greeting = plainLabel();
    m_tagline = plainLabel(tr("Every file, beautifully found."));
    m_headerColumn->addWidget(m_greeting);
    m_headerColumn->addWidget(m_tagline);

    // The suggestions stand in one row that scrolls sideways, without scroll
    // bars, cut at the page's edge while it runs past it; a chip that gets the
    // keys scrolls the row to itself.
    m_chipScroll = new SidewaysScrollArea;
    auto* strip = new QWidget;
    strip->setAutoFillBackground(false);
    m_chipRow = new QHBoxLayout(strip);
    m_chipRow->setContentsMargins(0, kChipRowPadding, 0, kChipRowPadding);
    m_try = plainLabel(tr("Try:"));
    m_try->setFont(TextStyles::font(TextStyle::caption));
    m_chipRow->addWidget(m_try, 0, Qt::AlignVCenter);
    // A chip's place in m_chips is also its tint index: applyDesign() counts through the list
    // again to colour the chips anew.
    for (int i = 0; i < int(m_suggestions.size()); ++i) {
        auto* chip = new ThemedChip(suggestionTints(i, palette()));
        auto* inner = new QHBoxLayout(chip);
        // These margins set the height of the strip that applyDesign() measures: a label 14 pixels
        // high makes a chip of 14 + 4 + 4 = 22, and the row's own margin of 1 above and below
        // makes 24.
        inner->setContentsMargins(kChipPaddingH, kChipPaddingV, kChipPaddingH, kChipPaddingV);
        QLabel* label = plainLabel(m_suggestions[i]);
        label->setFont(TextStyles::font(TextStyle::caption));
        inner->addWidget(label);
        chip->setProperty(kPhraseProperty, m_suggestions[i]);
        chip->setCursor(Qt::PointingHandCursor);
        // Reached with Tab and pressed with Space or Return, as a button.
        chip->setFocusPolicy(Qt::TabFocus);
        AccessibleRole::set(chip, QAccessible::Button);
        chip->setAccessibleName(m_suggestions[i]);
        chip->setAccessibleDescription(tr("Search"));
        // The chip has no click signal connected here; its presses, keys and focus are handled in
        // eventFilter().
        chip->installEventFilter(this);
        m_chipRow->addWidget(chip, 0, Qt::AlignVCenter);
        m_chips << chip;
    }
    m_chipRow->addStretch(1);
    // The suggestions are one stop of the Tab chain, the arrows go along them.
    (new RovingFocus(this))->setWidgets({m_chips.begin(), m_chips.end()});
    m_chipScroll->setWidget(strip);
    m_headerColumn->addWidget(m_chipScroll);
    return header;
}

QWidget* HomeView::makeStorage()
{
    auto* storage = new QWidget;
    m_storageColumn = new QVBoxLayout(storage);
    m_storageColumn->setContentsMargins(0, 0, 0, 0);
    auto* line = new QHBoxLayout;
    m_libraryTitle = plainLabel(tr("Library"));
    m_loading = new ProgressSpinner;
    m_total = plainLabel();
    m_total->setFont(TextStyles::font(TextStyle::callout));
    m_dataSourceChip = new ThemedChip(std::nullopt);
    auto* inner = new QHBoxLayout(m_dataSourceChip);
    inner->setContentsMargins(kSourcePaddingH, kSourcePaddingV, kSourcePaddingH, kSourcePaddingV);
    m_dataSource = plainLabel();
    QFont sourceFont = TextStyles::font(TextStyle::caption2);
    sourceFont.setWeight(QFont::Medium);
    m_dataSource->setFont(sourceFont);
    inner->addWidget(m_dataSource);
    line->addWidget(m_libraryTitle);
    line->addWidget(m_loading);
    // The stretch holds the title and spinner at one end of the line and the total and source at
    // the other.
    line->addStretch(1);
    line->addWidget(m_total);
    line->addWidget(m_dataSourceChip);
    m_storageColumn->addLayout(line);
    m_storageBar = new StorageBar;
    m_storageColumn->addWidget(m_storageBar);
    return storage;
}

QWidget* HomeView::makeCards()
{
    auto* cards = new QWidget;
    m_grid = new CardGridLayout(cardMinimumWidth, cardMaximumWidth, cards);
    for (FileCategory c : FileCategory::allCases()) {
        // The category is captured by value, because the loop variable is gone by the time a card
        // is clicked. A category missing from the store starts with a default collection.
        auto* card = new CategoryCard(c, m_store.collections().value(c),
                                      [this, c] { m_appState.setSelection(SidebarItem::category(c)); });
        m_grid->addWidget(card);
        m_cards << card;
    }
    // The cards are one stop of the Tab chain; the arrows go along them, and
    // up and down the grid's lines.
    (new RovingFocus(this))->setWidgets({m_cards.begin(), m_cards.end()});
    return cards;
}

void HomeView::refreshCollections()
{
    const auto& collections = m_store.collections();
    // A category the library has not reported yet counts as empty and not loaded.
    for (CategoryCard* card : std::as_const(m_cards))
        card->setCollection(collections.value(card->category()));
    const qint64 total = m_store.totalBytes();
    m_storageBar->setTotals(collections, total);
    // A library that has looked everywhere and found nothing says so in words.
    const bool empty = total == 0 && collections.size() == FileCategory::allCases().size()
        && std::all_of(collections.cbegin(), collections.cend(),
                       [](const LibraryCollection& c) { return c.isLoaded && c.totalCount == 0; });
    m_total->setText(empty ? tr("No files in your folders") : Fmt::bytes(total) + tr(" across your folders"));
    // No timer follows the clock on this page, so store changes and showEvent() are used to bring
    // the greeting up to date.
    refreshGreeting();
}

// The rows take the loading state along with their items, so they are set again when it flips,
// even if their files stay the same.
void HomeView::refreshLoading()
{
    m_loading->setVisible(m_store.isLoading());
    refreshRecents();
    refreshDownloads();
}

void HomeView::refreshRecents()
{
    m_recents->setItems(m_store.recents(), m_store.isLoading());
    keepSelectionToShown();
    refreshGreeting();
}

void HomeView::refreshDownloads()
{
    m_downloads->setItems(shownDownloads(m_store.downloads()), m_store.isLoading());
    keepSelectionToShown();
    refreshGreeting();
}

// Compares the files shown now with those of the previous call and deselects only what was shown
// then and is not now. With A and B shown before, B and C now, and A and X selected, A is dropped
// and X stays, since this page did not show it. The selection is shared through AppState, so
// clearing all unknown ids would undo choices made on other pages.
void HomeView::keepSelectionToShown()
{
    // The menus and the inspector act only on files the page shows: a
    // selected file that leaves both rows leaves the selection.
    QSet<QString> shown;
    // A file that leaves one row but stands in the other still counts as shown, while a download
    // beyond the row's limit does not. Paths gathered here are matched against selected ids, so an
    // item's id() has to equal its path.
    for (const QList<FileItem>& row : {m_store.recents(), shownDownloads(m_store.downloads())})
        for (const FileItem& item : row)
            shown.insert(item.path);
    // A copy: removals reach AppState only through setSelectedFileIDs() below.
    QSet<QString> selected = m_appState.selectedFileIDs();
    bool changed = false;
    // remove() is true only for an id that really was selected, so a row change that leaves the
    // selection alone does not write to AppState.
    for (const QString& id : std::as_const(m_shownIDs))
        if (!shown.contains(id))
            changed |= selected.remove(id);
    // Stored even when nothing was deselected, as the next call measures against it.
    m_shownIDs = shown;
    if (changed)
        m_appState.setSelectedFileIDs(selected);
}

void HomeView::refreshDataSource()
{
    m_dataSource->setText(m_store.dataSource() == LibraryStore::DataSource::spotlight ? tr("File index")
                                                                                      : tr("Folder scan"));
}

void HomeView::refreshGreeting() { m_greeting->setText(greeting(QTime::currentTime())); }

// Replaces the whole selection, and does so before the inspector is asked for, so that it opens on
// this file.
void HomeView::select(const FileItem& item)
{
    m_appState.setSelectedFileIDs({item.id()});
    m_appState.setShowInspector(true);
}

void HomeView::showContextMenu(const FileItem& item, const QPoint& globalPos)
{
    // The menu of the right-clicked file alone.
    auto* menu = new FileContextMenu({item}, m_appState.browser(), this);
    // popup() returns at once, so the menu has to outlive this method. It deletes itself on
    // closing; otherwise one menu for each right click would stay with the page as its child.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

// Sets what depends on the design or palette: spacing, fonts, label colours and tints. It can be
// run again, since it only overwrites values and adds no widgets.
void HomeView::applyDesign()
{
    const DesignTokens& d = design();
    const int page = int(d.spacing.page);
    m_column->setContentsMargins(page, page, page, page);
    m_column->setSpacing(int(d.spacing.xl));
    m_headerColumn->setSpacing(int(d.spacing.m - 2));
    m_chipRow->setSpacing(int(d.spacing.s - 2));
    // As tall as the row it holds.
    m_chipScroll->setFixedHeight(m_chipRow->sizeHint().height());
    m_storageColumn->setSpacing(int(d.spacing.s));
    m_grid->setGridSpacing(int(d.spacing.grid));
    m_greeting->setFont(d.type.pageTitle.resolve(font()));
    m_libraryTitle->setFont(d.type.cardTitle.resolve(font()));
    for (QLabel* l : {m_tagline, m_try, m_total})
        Labels::setForeground(l, Labels::Foreground::secondary);
    // The first suggestion takes the accent of the palette in force.
    for (int i = 0; i < int(m_chips.size()); ++i)
        m_chips[i]->setTint(suggestionTints(i, palette()));
}

void HomeView::showEvent(QShowEvent* e)
{
    // A page hidden in the morning and shown again at 18:00 would otherwise still say good
    // morning.
    refreshGreeting();
    ThemedWidget::showEvent(e);
}

bool HomeView::eventFilter(QObject* watched, QEvent* e)
{
    // qobject_cast gives null for other objects, and m_chips holds no null, so the cast below is
    // reached only for a chip. There is no return here: the chip still gets its focus event.
    if (e->type() == QEvent::FocusIn && m_chips.contains(qobject_cast<ThemedChip*>(watched)))
        m_chipScroll->ensureWidgetVisible(static_cast<QWidget*>(watched), 0, 0);
    // A suggestion chip is a button: it takes the press, and a release over it searches.
    if (e->type() == QEvent::MouseButtonPress && m_chips.contains(qobject_cast<ThemedChip*>(watched))) {
        // Accepted and reported as handled, so that the press does not travel on to the widgets
        // behind the chip. This holds for all mouse buttons, though only the left one searches on
        // release.
        e->accept();
        return true;
    }
    if (e->type() == QEvent::KeyPress && m_chips.contains(qobject_cast<ThemedChip*>(watched))) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        // Key_Enter is the one on the keypad. Other keys fall through to the base class, so Tab
        // and the arrows are not swallowed here.
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            m_search.runSearch(watched->property(kPhraseProperty).toString());
            return true;
        }
    }
    if (e->type() == QEvent::MouseButtonRelease) {
        auto* chip = qobject_cast<ThemedChip*>(watched);
        const auto* me = static_cast<QMouseEvent*>(e);
        // Qt sends the release to the widget that was pressed, even if the pointer has left it,
        // with the position in that widget's coordinates. On a chip 80 pixels wide a release at x
        // = 90 is outside, so dragging off the chip cancels the search.
        if (chip && m_chips.contains(chip) && me->button() == Qt::LeftButton
            && chip->rect().contains(me->position().toPoint())) {
            m_search.runSearch(chip->property(kPhraseProperty).toString());
            return true;
        }
    }
    return ThemedWidget::eventFilter(watched, e);
}
