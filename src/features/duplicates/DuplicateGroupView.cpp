/*
 * Builds the card for one duplicate group: a heading over a sideways-scrolling strip of file
 * cards. The finder holds the selection, so a click on a card goes to the finder, and its
 * selectionChanged signal brings the new state back to the cards through syncSelection(). The
 * heading's texts are worked out from the view's own copy of the group, and the title is cut again
 * whenever the width or the design changes.
 */
#include "DuplicateGroupView.h"

#include "core/model/Fmt.h"
#include "core/services/QuickLookController.h"
#include "features/duplicates/DuplicateFinder.h"
#include "features/duplicates/DuplicateItemCard.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/TextStyle.h"
#include "ui/widgets/AccessibleRole.h"
#include "ui/widgets/Labels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

// Static, since the constructor needs the tint for its base class before any member exists.
QColor DuplicateGroupView::tintOf(DuplicateGroup::Kind kind)
{
    return DesignColors::named(kind == DuplicateGroup::Kind::similar ? DesignColors::Named::pink
                                                                     : DesignColors::Named::purple);
}

// The group is copied but the finder is kept by reference, so the finder must outlive this view.
DuplicateGroupView::DuplicateGroupView(const DuplicateGroup& group, DuplicateFinder& finder, QWidget* parent)
    : ThemedCard(tintOf(group.kind), false, true, parent), m_group(group), m_finder(finder)
{
    auto* column = new QVBoxLayout(this);
    auto* heading = new QHBoxLayout;
    m_symbol = new QLabel(this);
    m_title = Labels::plainLabel({}, this);
    // Ignored keeps a long file name from widening the card: the title takes what the symbol and
    // the amount leave, and fitTitle() cuts the text to that.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_amount = Labels::plainLabel(amount(), this);
    heading->addWidget(m_symbol);
    heading->addWidget(m_title, 1);
    heading->addWidget(m_amount);
    column->addLayout(heading);

    auto* strip = new QWidget;
    auto* row = new QHBoxLayout(strip);
    // The cards keep room for their focus rings above and before their
    // thumbnails: the thumbnails stand cardSpacing apart.
    row->setContentsMargins(0, std::max(0, 2 - DuplicateItemCard::ringRoom), 0, 2);
    // 12 - 3 = 9 between card widgets; the next card's own 3 of ring room brings it back to 12.
    row->setSpacing(cardSpacing - DuplicateItemCard::ringRoom);
    for (const FileItem& item : m_group.items) {
        // The callbacks hold their own copy of the item. Toggling doesn't touch the card, whose
        // badge follows in syncSelection().
        auto* card = new DuplicateItemCard(
            item, finder.selection().contains(item.path), [this, item] { m_finder.toggle(item); },
            [this, item] { QuickLookController::shared().show(m_group.items, item); }, strip);
        row->addWidget(card, 0, Qt::AlignTop);
        m_cards.append(card);
    }
    // Takes up the spare width, so that a few cards stay together at the start of a wide strip.
    row->addStretch(1);
    auto* scroller = new QScrollArea(this);
    AccessibleRole::set(scroller, QAccessible::Pane);
    // A screen reader hears what the group holds, as the heading shows it.
    scroller->setAccessibleName(spokenTitle());
    scroller->setWidget(strip);
    scroller->setWidgetResizable(true);
    // Tab goes to the cards, which show their focus; the strip scrolls to
    // the one that takes it.
    scroller->setFocusPolicy(Qt::NoFocus);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The card's own ground shows through. (A style sheet would do it too, but
    // would draw the scroll bar in its own plain look, unlike every other.)
    scroller->viewport()->setAutoFillBackground(false);
    // Must come after setWidget(), which turns the strip's background filling on.
    strip->setAutoFillBackground(false);
    // The scroll bar's height is set aside even while it is hidden, so its appearing doesn't cut
    // off the bottom of the cards, which can't be scrolled vertically.
    scroller->setFixedHeight(strip->sizeHint().height() + scroller->horizontalScrollBar()->sizeHint().height());
    column->addWidget(scroller);
    connect(&finder, &DuplicateFinder::selectionChanged, this, &DuplicateGroupView::syncSelection);
    // A virtual call from the base constructor would not reach this override, so the first styling
    // is done here, once the labels exist.
    applyDesign();
}

// An empty group gets no name, as first() must not be called on an empty list.
QString DuplicateGroupView::title() const
{
    const QString count = Fmt::number(m_group.items.size());
    if (m_group.kind == DuplicateGroup::Kind::similar)
        return count + QStringLiteral(" similar photos");
    return count + QStringLiteral(" copies · ")
        + (m_group.items.isEmpty() ? QString() : Fmt::shownName(m_group.items.first().name));
}

// Unlike title(), this names the first file for similar photos too, and it is never shortened.
QString DuplicateGroupView::spokenTitle() const
{
    const QString count = Fmt::number(m_group.items.size());
    const QString first = m_group.items.isEmpty() ? QString() : Fmt::shownName(m_group.items.first().name);
    if (m_group.kind == DuplicateGroup::Kind::similar)
        return count + QStringLiteral(" look-alike photos, like ") + first;
    // Byte-identical: every copy is as large as the first.
    return count + QStringLiteral(" copies of ") + first + QStringLiteral(", ")
        + Fmt::bytes(m_group.items.isEmpty() ? 0 : m_group.items.first().size) + QStringLiteral(" each");
}

// Look-alike photos are not copies of each other, so their figure is worded as an upper limit. It
// covers the whole group, whatever is selected.
QString DuplicateGroupView::amount() const
{
    const QString bytes = Fmt::bytes(DuplicateFinder::reclaimableBytes(m_group));
    if (m_group.kind == DuplicateGroup::Kind::similar)
        return QStringLiteral("up to ") + bytes;
    return bytes + QStringLiteral(" reclaimable");
}

void DuplicateGroupView::applyDesign()
{
    // Null until the constructor has made the title, so an earlier call does nothing.
    if (!m_title)
        return;
    layout()->setSpacing(int(design().spacing.s));
    const QColor symbolColor = design().usesColor ? tintOf(m_group.kind) : DesignColors::secondary(palette());
    const QString symbol = m_group.kind == DuplicateGroup::Kind::similar ? QStringLiteral("photo.on.rectangle")
                                                                         : QStringLiteral("doc.on.doc");
    const int side = QFontMetrics(m_title->font()).height();
    m_symbol->setPixmap(Symbols::tinted(symbol, side, symbolColor, devicePixelRatioF()));
    m_title->setFont(design().type.cardTitle.resolve());
    // After setFont(), because the cut is measured in the title's current font.
    fitTitle();
    m_amount->setFont(TextStyles::font(TextStyle::callout));
    Labels::setForeground(m_amount, DesignColors::secondary(palette()));
}

void DuplicateGroupView::syncSelection()
{
    for (DuplicateItemCard* card : std::as_const(m_cards))
        card->setSelected(m_finder.selection().contains(card->item().path));
}

void DuplicateGroupView::fitTitle()
{
    // Starts from the full title each time, so widening the card brings back what was cut. The
    // floor of 40 applies to a very narrow label: a width of 10 is measured as 40, a width of 300
    // as 300.
    m_title->setText(m_title->fontMetrics().elidedText(title(), Qt::ElideMiddle, std::max(40, m_title->width())));
}

void DuplicateGroupView::resizeEvent(QResizeEvent* e)
{
    ThemedCard::resizeEvent(e);
    // The layout has already given the title its new width by the time this handler runs.
    fitTitle();
}
