/*
 * Shows a search filter as a row of chips, one for each facet it reports, and edits it through
 * menus. `m_filter` is the one state behind the row: setFilter() replaces it from outside, while
 * menu choices and remove buttons go through edit(), which alone emits filterChanged. A changed
 * filter makes rebuild() discard the chips and make new ones. Menu entries are pairs of a title
 * and a function that alters a filter, so the same lists serve the add button and the chips' own
 * menus.
 */
#include "FilterChipsBar.h"

#include "ThemedChip.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/TextStyle.h"
#include "ui/widgets/Labels.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>

namespace {
constexpr int kRowSpacing = 6;
constexpr int kRowPadding = 2;
constexpr int kChipSpacing = 4;
constexpr int kChipLeading = 9;
constexpr int kChipTrailing = 6;
// Vertical padding of a chip: roomier where the style uses colour.
constexpr int kChipVerticalColor = 4;
constexpr int kChipVerticalMonochrome = 3;
constexpr int kRemoveSide = 14;

// These names are also the keys by which chipMenuButton() and chipRemoveButton() find the buttons
// inside a chip.
const char* const kChipMenuName = "chipMenu";
const char* const kChipRemoveName = "chipRemove";

// Button and action texts take "&" as a mnemonic mark: a facet's own text
// keeps its ampersands.
QString literal(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

// A borderless button that opens its menu on a press and draws no menu
// arrow (without a style sheet, which would cost every repaint and re-theme).
// Inside a chip (`onChip`) it draws no panel of its own either, pressed,
// open or under the pointer: a square panel inside the rounded chip.
class MenuButton : public QToolButton {
public:
    explicit MenuButton(bool onChip = false) : m_onChip(onChip)
    {
        setAutoRaise(true);
        setPopupMode(QToolButton::InstantPopup);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter p(this);
        QStyleOptionToolButton opt;
        initStyleOption(&opt);
        // Only the option used for painting loses the flag, so the arrow is gone while the button
        // still opens its menu.
        opt.features &= ~QStyleOptionToolButton::HasMenu;
        // An auto-raised button gets its panel from these states. The add button is made without
        // `onChip` and keeps its pressed and hover look.
        if (m_onChip)
            opt.state &= ~(QStyle::State_Sunken | QStyle::State_On | QStyle::State_Raised | QStyle::State_MouseOver);
        p.drawComplexControl(QStyle::CC_ToolButton, opt);
    }

private:
    bool m_onChip;
};

// One facet's chip: a menu of alternatives labelled with the facet, and a
// remove button, on the chip surface.
class ChipView : public ThemedChip {
public:
    ChipView(const FilterChip& chip, const QColor& tint, QWidget* parent) : ThemedChip(tint, parent), m_chip(chip)
    {
        setObjectName(QStringLiteral("chip.") + chip.id());
        auto* row = new QHBoxLayout(this);
        row->setSpacing(kChipSpacing);
        m_label = new MenuButton(true);
        m_label->setObjectName(QLatin1String(kChipMenuName));
        // A label such as "R&D" is passed as "R&&D" and shows as "R&D"; the accessible name below
        // takes the label as it is.
        m_label->setText(literal(chip.label));
        m_label->setIcon(Symbols::icon(FilterChipsBar::chipSymbol(chip.kind)));
        m_label->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        m_remove = new QToolButton;
        m_remove->setObjectName(QLatin1String(kChipRemoveName));
        m_remove->setAutoRaise(true);
        m_remove->setToolTip(QObject::tr("Remove"));
        // Each chip's remove button says which filter it removes.
        m_remove->setAccessibleName(QObject::tr("Remove %1").arg(chip.label));
        m_remove->setIconSize(QSize(kRemoveSide, kRemoveSide));
        row->addWidget(m_label);
        row->addWidget(m_remove);
        // Comes last because applyDesign() uses the layout and both buttons. Called from this
        // constructor, it runs this class's version.
        applyDesign();
    }

    QToolButton* label() const { return m_label; }
    QToolButton* remove() const { return m_remove; }

protected:
    void applyDesign() override
    {
        const int v = design().usesColor ? kChipVerticalColor : kChipVerticalMonochrome;
        layout()->setContentsMargins(kChipLeading, v, kChipTrailing, v);
        m_label->setFont(design().type.chip.resolve(font()));
        // The symbol is drawn in a fixed colour and for one pixel ratio, so it has to be made anew
        // here rather than follow the palette by itself.
        m_remove->setIcon(QIcon(Symbols::tinted(QStringLiteral("xmark.circle.fill"), kRemoveSide,
                                                DesignColors::secondary(palette()), devicePixelRatioF())));
    }

private:
    FilterChip m_chip;
    QToolButton* m_label;
    QToolButton* m_remove;
};
} // namespace

FilterChipsBar::FilterChipsBar(QWidget* parent) : ThemedWidget(parent)
{
    m_row = new QHBoxLayout(this);
    m_row->setSpacing(kRowSpacing);
    m_row->setContentsMargins(0, kRowPadding, 0, kRowPadding);
    m_caption = new QLabel(tr("Understood:"));
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setFont(TextStyles::font(TextStyle::caption));
    colourCaption();
    m_row->addWidget(m_caption);

    m_add = new MenuButton;
    m_add->setObjectName(QStringLiteral("addFilter"));
    m_add->setIcon(Symbols::icon(QStringLiteral("plus")));
    m_add->setToolTip(tr("Add a filter"));
    m_add->setAccessibleName(tr("Add a filter"));
    auto* menu = new QMenu(m_add);
    const std::pair<QString, QList<Item>> sections[] = {
        {tr("Kind"), kindItems()}, {tr("Date"), dateItems()}, {tr("Size"), sizeItems()}, {tr("Folder"), folderItems()}};
    for (const auto& [title, items] : sections) {
        // No current filter is passed, so these entries carry no check marks and need no update
        // when the filter changes; the menu is built once.
        QMenu* sub = menuOf(items, menu);
        sub->setTitle(title);
        menu->addMenu(sub);
    }
    m_add->setMenu(menu);
    m_row->addWidget(m_add);
    m_row->addStretch(1);
    // Needs the caption in the row already, as rebuild() places the chips by its position.
    rebuild();
}

// Emits nothing, so a listener of filterChanged can hand the filter back here without starting a
// loop.
void FilterChipsBar::setFilter(const SearchFilter& filter)
{
    if (filter == m_filter)
        return;
    m_filter = filter;
    rebuild();
}

void FilterChipsBar::edit(const std::function<void(SearchFilter&)>& change)
{
    // The change is tried on a copy; if it makes no difference, as when the current choice is
    // picked again, there is neither a rebuild nor a signal.
    SearchFilter next = m_filter;
    change(next);
    if (next == m_filter)
        return;
    m_filter = next;
    rebuild();
    // Emitted after the rebuild, so listeners find the chips already matching the new filter.
    emit filterChanged(m_filter);
}

QMenu* FilterChipsBar::menuOf(const QList<Item>& items, QWidget* parent, const SearchFilter* current)
{
    auto* menu = new QMenu(parent);
    // A chip's menu marks the choice the filter holds: the one that changes
    // nothing.
    QActionGroup* choices = current ? new QActionGroup(menu) : nullptr;
    for (const Item& item : items) {
        QAction* a = menu->addAction(literal(item.title));
        if (choices) {
            // Each entry is applied to a copy of the filter, and the one that leaves it equal is
            // checked. With the PDFs choice set, "PDFs" changes nothing and is checked, while the
            // documents category would clear the extensions and so is not. The mark is worked out
            // only here; it stays right because a changed filter builds the menus again.
            SearchFilter applied = *current;
            item.apply(applied);
            a->setCheckable(true);
            a->setChecked(applied == *current);
            // The group is exclusive by default, so clicking the checked entry does not uncheck
            // it, which matters as edit() then rebuilds nothing.
            choices->addAction(a);
        }
        // The function is copied into the connection, since the list of items may be a temporary
        // that is gone before a click.
        connect(a, &QAction::triggered, this, [this, apply = item.apply] { edit(apply); });
    }
    return menu;
}

void FilterChipsBar::rebuild()
{
    // A chip may be rebuilt from inside its own menu: the old ones go once
    // control is back in the event loop.
    for (ThemedChip* chip : std::as_const(m_chips)) {
        // Taking the chip out of the row and hiding it at once keeps old and new chips from
        // showing together until the deletion happens.
        m_row->removeWidget(chip);
        chip->hide();
        chip->deleteLater();
    }
    m_chips.clear();
    // Chips go between the caption and the add button: the caption is at 0, so the first chip goes
    // to 1 and the second to 2.
    int at = m_row->indexOf(m_caption) + 1;
    for (const FilterChip& chip : m_filter.chips()) {
        auto* view = new ChipView(chip, chipTint(chip.kind, m_filter, palette()), this);
        // Text and source offer no alternatives, only a "Remove" entry, which must not turn into a
        // checkable choice.
        const bool choices = chip.kind != FilterChip::Kind::text && chip.kind != FilterChip::Kind::source;
        // A tool button does not take ownership of its menu; with the chip as its parent, the menu
        // is deleted along with it.
        view->label()->setMenu(menuOf(optionItems(chip.kind), view, choices ? &m_filter : nullptr));
        // Copied by value because `chip` refers into a list that lives only as long as the loop,
        // while the click comes later.
        const FilterChip::Kind kind = chip.kind;
        connect(view->remove(), &QToolButton::clicked, this,
                [this, kind] { edit([kind](SearchFilter& f) { removeFacet(f, kind); }); });
        m_row->insertWidget(at++, view);
        m_chips << view;
    }
}

void FilterChipsBar::colourCaption() { Labels::setForeground(m_caption, Labels::Foreground::secondary); }

void FilterChipsBar::changeEvent(QEvent* e)
{
    // The text and kind chips take the palette's accent.
    if (e->type() == QEvent::PaletteChange) {
        colourCaption();
        // A chip gets its tint when it is made, so a new palette reaches it only through new
        // chips.
        rebuild();
    }
    ThemedWidget::changeEvent(e);
}

QList<FilterChipsBar::Item> FilterChipsBar::kindItems()
{
    QList<Item> items;
    for (FileCategory c : FileCategory::allCases())
        items.append({c.title(), [c](SearchFilter& f) {
                          // A category choice must also clear the narrowing that "PDFs" sets, or
                          // going from PDFs to documents would still hold the pdf extension and
                          // its label.
                          f.category = c;
                          f.extensions.clear();
                          f.kindLabel.reset();
                      }});
    // Not a category of its own: it is the documents category narrowed to one extension, with its
    // own label.
    items.append({QStringLiteral("PDFs"), [](SearchFilter& f) {
                      f.category = FileCategory::documents;
                      f.extensions = QStringList{QStringLiteral("pdf")};
                      f.kindLabel = QStringLiteral("PDFs");
                  }});
    return items;
}

QList<FilterChipsBar::Item> FilterChipsBar::dateItems()
{
    QList<Item> items;
    // Each entry captures its own copy of the preset and sets the date alone, so the other facets
    // stay as they are.
    for (const DateFilter& d : DateFilter::presets())
        items.append({d.label(), [d](SearchFilter& f) { f.date = d; }});
    return items;
}

QList<FilterChipsBar::Item> FilterChipsBar::sizeItems()
{
    QList<Item> items;
    for (const SizeFilter& s : SizeFilter::presets())
        items.append({s.label(), [s](SearchFilter& f) { f.size = s; }});
    return items;
}

QList<FilterChipsBar::Item> FilterChipsBar::folderItems()
{
    QList<Item> items;
    for (FolderScope scope : FolderScope::allCases())
        items.append({scope.label(), [scope](SearchFilter& f) { f.folder = scope; }});
    return items;
}

QList<FilterChipsBar::Item> FilterChipsBar::optionItems(FilterChip::Kind kind)
{
    switch (kind) {
    case FilterChip::Kind::kind: return kindItems();
    case FilterChip::Kind::date: return dateItems();
    case FilterChip::Kind::size: return sizeItems();
    case FilterChip::Kind::folder: return folderItems();
    case FilterChip::Kind::text:
    case FilterChip::Kind::source: break;
    }
    // Reached for text and source: their chip's menu has this single entry, which does the same as
    // the chip's remove button.
    return {{tr("Remove"), [kind](SearchFilter& f) { removeFacet(f, kind); }}};
}

void FilterChipsBar::removeFacet(SearchFilter& f, FilterChip::Kind kind)
{
    switch (kind) {
    case FilterChip::Kind::text: f.text.clear(); break;
    // This facet is spread over three fields; they are reset together so that no extension or
    // label outlives the category.
    case FilterChip::Kind::kind:
        f.category.reset();
        f.extensions.clear();
        f.kindLabel.reset();
        break;
    case FilterChip::Kind::date: f.date.reset(); break;
    case FilterChip::Kind::size: f.size.reset(); break;
    case FilterChip::Kind::source: f.source.reset(); break;
    case FilterChip::Kind::folder: f.folder.reset(); break;
    }
}

QColor FilterChipsBar::chipTint(FilterChip::Kind kind, const SearchFilter& filter, const QPalette& palette)
{
    using DesignColors::Named;
    switch (kind) {
    case FilterChip::Kind::text: return DesignColors::accent(palette);
    // A kind facet can be without a category, and then takes the accent as text chips do.
    case FilterChip::Kind::kind: return filter.category ? filter.category->tint() : DesignColors::accent(palette);
    case FilterChip::Kind::date: return DesignColors::named(Named::orange);
    case FilterChip::Kind::size: return DesignColors::named(Named::purple);
    case FilterChip::Kind::source: return DesignColors::named(Named::teal);
    case FilterChip::Kind::folder: return DesignColors::named(Named::blue);
    }
    // Only a value outside the cases above gets here; a new kind needs its own case in this switch
    // and in those of chipSymbol(), optionItems() and removeFacet().
    return DesignColors::accent(palette);
}

QString FilterChipsBar::chipSymbol(FilterChip::Kind kind)
{
    switch (kind) {
    case FilterChip::Kind::text: return QStringLiteral("textformat");
    case FilterChip::Kind::kind: return QStringLiteral("square.grid.2x2");
    case FilterChip::Kind::date: return QStringLiteral("calendar");
    case FilterChip::Kind::size: return QStringLiteral("scalemass");
    case FilterChip::Kind::source: return QStringLiteral("arrow.down.circle");
    case FilterChip::Kind::folder: return QStringLiteral("folder");
    }
    return QStringLiteral("textformat");
}

QToolButton* FilterChipsBar::chipMenuButton(ThemedChip* chip)
{
    // The chip's own class is local to this file, so its buttons are looked up by name; a null
    // chip gives null.
    return chip ? chip->findChild<QToolButton*>(QLatin1String(kChipMenuName)) : nullptr;
}

QToolButton* FilterChipsBar::chipRemoveButton(ThemedChip* chip)
{
    return chip ? chip->findChild<QToolButton*>(QLatin1String(kChipRemoveName)) : nullptr;
}
