#include "SidebarList.h"

#include "ui/theme/DesignColors.h"
#include "ui/theme/DesignTokensRoot.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/TextStyle.h"
#include "ui/widgets/CountBadge.h"
#include "ui/widgets/KeyText.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/PlainText.h"

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QToolTip>

#include <cmath>

namespace {

// Section headers: the caption style, semibold, in the secondary foreground.
QFont headerFont(const QFont& base)
{
    QFont f = TextStyles::font(TextStyle::caption, base);
    f.setWeight(QFont::DemiBold);
    return f;
}

QFont hintFont(const QFont& base) { return TextStyles::font(TextStyle::caption, base); }

constexpr double kItemFocusRadius = 5;

// Draws destination rows as the style does, with the title shortened to leave
// room for the count badge at the trailing end; headers and hints as captions
// lined up with the rows' symbols and titles.
class RowDelegate : public QStyledItemDelegate {
public:
    explicit RowDelegate(SidebarList* list) : QStyledItemDelegate(list), m_list(list) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const DesignTokens& design = DesignTokensRoot::design(m_list);
        const auto kind = SidebarList::RowKind(index.data(SidebarList::RowKindRole).toInt());
        if (kind != SidebarList::RowKind::destination) {
            paintCaption(p, option, index, kind, design);
            return;
        }
        QStyleOptionViewItem opt = rowOption(option, design);
        initStyleOption(&opt, index);
        const QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
        const qint64 count = index.data(SidebarList::CountRole).toLongLong();
        const bool badge = count >= 1;
        opt.text = shownTitle(opt, index, design);
        // The style's focus frame is faint or absent; the list draws its own.
        const bool focused = (opt.state & QStyle::State_HasFocus) && m_list->hasFocus();
        opt.state &= ~QStyle::State_HasFocus;
        style->drawControl(QStyle::CE_ItemViewItem, &opt, p, opt.widget);
        if (focused)
            paintFocus(p, opt);
        if (!badge)
            return;
        QColor tint = index.data(SidebarList::TintRole).value<QColor>();
        if (!tint.isValid())
            tint = DesignColors::accent(opt.palette);
        CountBadge::paint(*p, QRectF(opt.rect).adjusted(0, 0, -design.spacing.s, 0), count, tint, design, opt.palette,
                          opt.font, opt.state.testFlag(QStyle::State_Selected));
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const DesignTokens& design = DesignTokensRoot::design(m_list);
        const auto kind = SidebarList::RowKind(index.data(SidebarList::RowKindRole).toInt());
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        switch (kind) {
        case SidebarList::RowKind::destination: s.setHeight(s.height() + int(2 * design.spacing.xs)); break;
        case SidebarList::RowKind::header:
            s.setHeight(QFontMetrics(headerFont(option.font)).height() + int(design.spacing.m + design.spacing.xs));
            break;
        case SidebarList::RowKind::hint: {
            // A hint wraps to as many lines as the sidebar's width needs.
            QStyleOptionViewItem row = option;
            row.rect = QRect(0, 0, m_list->viewport()->width(), s.height());
            row = rowOption(row, design);
            const QRect text(0, 0, std::max(1, row.rect.right() - captionLeft(row, kind)), 1 << 20);
            const QFontMetrics fm(hintFont(option.font));
            s.setHeight(fm.boundingRect(text, Qt::TextWordWrap, index.data(Qt::DisplayRole).toString()).height()
                        + int(2 * design.spacing.xs));
            break;
        }
        }
        return s;
    }

    // A row's title cut short shows whole in its tooltip.
    bool helpEvent(QHelpEvent* e, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override
    {
        if (e->type() != QEvent::ToolTip
            || SidebarList::RowKind(index.data(SidebarList::RowKindRole).toInt()) != SidebarList::RowKind::destination)
            return QStyledItemDelegate::helpEvent(e, view, option, index);
        QStyleOptionViewItem opt = rowOption(option, DesignTokensRoot::design(m_list));
        initStyleOption(&opt, index);
        const QString full = index.data(Qt::DisplayRole).toString();
        if (shownTitle(opt, index, DesignTokensRoot::design(m_list)) == full) {
            QToolTip::hideText();
            return true;
        }
        QToolTip::showText(e->globalPos(), PlainText::toolTip(full), view);
        return true;
    }

private:
    // A row stands in from the list's sides, so its symbol does not touch
    // the window's edge and the focus ring has room beside it.
    static QStyleOptionViewItem rowOption(const QStyleOptionViewItem& option, const DesignTokens& design)
    {
        QStyleOptionViewItem opt = option;
        const int side = int(design.spacing.s);
        opt.rect.adjust(side, 0, -side, 0);
        return opt;
    }

    // The title as drawn: cut at its end to leave room for the count badge.
    static QString shownTitle(const QStyleOptionViewItem& opt, const QModelIndex& index, const DesignTokens& design)
    {
        const QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
        const qint64 count = index.data(SidebarList::CountRole).toLongLong();
        const QSizeF badgeSize = count >= 1 ? CountBadge::size(count, design, opt.font) : QSizeF();
        const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
        const int reserved = count >= 1 ? int(std::ceil(badgeSize.width() + 2 * design.spacing.s)) : 0;
        return opt.fontMetrics.elidedText(opt.text, Qt::ElideRight, qMax(0, textRect.width() - reserved));
    }

    // The current row while the list has the keys: a ring inside the row, in
    // the accent (on the selection's fill, in its text colour).
    static void paintFocus(QPainter* p, const QStyleOptionViewItem& opt)
    {
        const bool selected = opt.state & QStyle::State_Selected;
        const QColor ring = selected ? opt.palette.color(QPalette::Active, QPalette::HighlightedText)
                                     : DesignColors::accent(opt.palette);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(QPen(ring, DesignColors::kFocusRingWidth));
        p->setBrush(Qt::NoBrush);
        // Above and below inside the row (the next row is drawn over what
        // lies outside); at the sides, in the row's margin, clear of the symbol.
        const double inset = DesignColors::kFocusRingWidth / 2 + 1;
        const double out = DesignColors::kFocusRingWidth / 2 + 2;
        p->drawRoundedRect(QRectF(opt.rect).adjusted(-out, inset, out, -inset), kItemFocusRadius, kItemFocusRadius);
        p->restore();
    }

    // Where a destination row's symbol (header) or title (hint) starts.
    int captionLeft(const QStyleOptionViewItem& option, SidebarList::RowKind kind) const
    {
        QStyleOptionViewItem row = option;
        row.features |= QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasDisplay;
        row.decorationSize = QSize(SidebarList::iconSide, SidebarList::iconSide);
        row.text = QStringLiteral(" ");
        const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
        const auto element =
            kind == SidebarList::RowKind::header ? QStyle::SE_ItemViewItemDecoration : QStyle::SE_ItemViewItemText;
        return style->subElementRect(element, &row, option.widget).left();
    }

    void paintCaption(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index,
                      SidebarList::RowKind kind, const DesignTokens& design) const
    {
        const bool header = kind == SidebarList::RowKind::header;
        const QFont font = header ? headerFont(option.font) : hintFont(option.font);
        const QStyleOptionViewItem row = rowOption(option, design);
        QRect r = row.rect;
        r.setLeft(captionLeft(row, kind));
        if (header)
            r.setTop(r.top() + int(design.spacing.m));
        const QFontMetrics fm(font);
        p->save();
        p->setFont(font);
        // Headers and hints cannot be chosen, so the view hands them the
        // disabled colours; they are read in the active ones.
        p->setPen(Labels::color(Labels::Foreground::secondary, option.palette));
        if (header)
            p->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                        fm.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, r.width()));
        else
            p->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, index.data(Qt::DisplayRole).toString());
        p->restore();
    }

    SidebarList* m_list;
};

} // namespace

SidebarList::SidebarList(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setIconSize(QSize(iconSide, iconSide));
    setTextElideMode(Qt::ElideRight);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setItemDelegate(new RowDelegate(this));

    connect(this, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* current) {
        if (m_updating)
            return;
        const std::optional<SidebarItem> item = destination(current);
        if (!item) {
            // Keys may rest on a header or hint: the selection stays.
            applySelection();
            return;
        }
        if (m_selected == item)
            return;
        m_selected = item;
        emit chosen(*item);
    });
}

void SidebarList::keyPressEvent(QKeyEvent* e)
{
    // Typing is for the window's search field, not a jump to a row.
    if (KeyText::isTyping(e)) {
        e->ignore();
        return;
    }
    QListWidget::keyPressEvent(e);
}

void SidebarList::keyboardSearch(const QString&) {}

QModelIndex SidebarList::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    // Keys rest only on rows that can be chosen: a jump that lands on a
    // header or a hint goes on to the nearest row back towards where it came from.
    const QModelIndex next = QListWidget::moveCursor(action, modifiers);
    if (!next.isValid() || (next.flags() & Qt::ItemIsSelectable))
        return next;
    const bool forward =
        action == MoveDown || action == MoveNext || action == MoveRight || action == MovePageDown || action == MoveEnd;
    const int step = forward ? -1 : 1;
    for (int r = next.row() + step; r >= 0 && r < count(); r += step)
        if (item(r)->flags() & Qt::ItemIsSelectable)
            return indexFromItem(item(r));
    return currentIndex();
}

void SidebarList::focusInEvent(QFocusEvent* e)
{
    const QScopedValueRollback guard(m_updating, true);
    QListWidget::focusInEvent(e);
}

QListWidgetItem* SidebarList::addRow(const QString& title, const QString& symbol, const SidebarItem& item,
                                     const QColor& tint, qint64 count)
{
    auto* row = new QListWidgetItem(title);
    row->setData(RowKindRole, int(RowKind::destination));
    row->setData(ItemRole, QVariant::fromValue(item));
    row->setData(SymbolRole, symbol);
    row->setData(TintRole, tint);
    row->setData(CountRole, count);
    row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    tintIcon(row);
    {
        const QScopedValueRollback guard(m_updating, true);
        addItem(row);
    }
    if (m_selected == item)
        applySelection();
    return row;
}

QListWidgetItem* SidebarList::addHeader(const QString& title)
{
    auto* row = new QListWidgetItem(title);
    row->setData(RowKindRole, int(RowKind::header));
    row->setFlags(Qt::NoItemFlags);
    const QScopedValueRollback guard(m_updating, true);
    addItem(row);
    return row;
}

QListWidgetItem* SidebarList::addHint(const QString& text)
{
    auto* row = new QListWidgetItem(text);
    row->setData(RowKindRole, int(RowKind::hint));
    row->setFlags(Qt::NoItemFlags);
    const QScopedValueRollback guard(m_updating, true);
    addItem(row);
    return row;
}

SidebarList::RowKind SidebarList::rowKind(const QListWidgetItem* row)
{
    return row ? RowKind(row->data(RowKindRole).toInt()) : RowKind::hint;
}

std::optional<SidebarItem> SidebarList::destination(const QListWidgetItem* row)
{
    if (!row || rowKind(row) != RowKind::destination)
        return std::nullopt;
    // SidebarItem has no empty value, so it is read in place.
    const QVariant v = row->data(ItemRole);
    if (v.metaType() != QMetaType::fromType<SidebarItem>())
        return std::nullopt;
    return *static_cast<const SidebarItem*>(v.constData());
}

int SidebarList::rowOf(const SidebarItem& item) const
{
    for (int r = 0; r < count(); ++r)
        if (destination(this->item(r)) == item)
            return r;
    return -1;
}

void SidebarList::setCount(QListWidgetItem* row, qint64 count)
{
    if (row->data(CountRole).toLongLong() != count)
        row->setData(CountRole, count);
}

QColor SidebarList::symbolColor(const QListWidgetItem* row) const
{
    if (!DesignTokensRoot::design(this).sidebar.coloredIcons)
        return DesignColors::secondary(palette());
    const QColor tint = row->data(TintRole).value<QColor>();
    return tint.isValid() ? tint : DesignColors::accent(palette());
}

void SidebarList::select(const std::optional<SidebarItem>& item)
{
    m_selected = item;
    applySelection();
}

void SidebarList::applySelection()
{
    const QScopedValueRollback guard(m_updating, true);
    const int row = m_selected ? rowOf(*m_selected) : -1;
    if (row == currentRow() && (row < 0 || item(row)->isSelected()))
        return;
    if (row < 0) {
        setCurrentRow(-1);
        clearSelection();
    } else {
        setCurrentRow(row);
    }
}

void SidebarList::removeRowsFrom(int first)
{
    {
        const QScopedValueRollback guard(m_updating, true);
        while (count() > first && first >= 0)
            delete takeItem(count() - 1);
    }
    applySelection();
}

QItemSelectionModel::SelectionFlags SidebarList::selectionCommand(const QModelIndex& index, const QEvent* event) const
{
    if (!index.isValid() || !(index.flags() & Qt::ItemIsSelectable))
        return QItemSelectionModel::NoUpdate;
    const QItemSelectionModel::SelectionFlags flags = QListWidget::selectionCommand(index, event);
    if (flags & (QItemSelectionModel::Deselect | QItemSelectionModel::Toggle))
        return QItemSelectionModel::NoUpdate;
    return flags;
}

void SidebarList::tintIcon(QListWidgetItem* row)
{
    if (rowKind(row) != RowKind::destination)
        return;
    const QString symbol = row->data(SymbolRole).toString();
    const QColor color = symbolColor(row);
    // On the selection's highlight the symbol takes the highlighted text's colour.
    const QColor onHighlight = palette().color(QPalette::HighlightedText);
    QIcon icon;
    for (qreal dpr : {1.0, 2.0}) {
        icon.addPixmap(Symbols::tinted(symbol, iconSide, color, dpr), QIcon::Normal);
        icon.addPixmap(Symbols::tinted(symbol, iconSide, onHighlight, dpr), QIcon::Selected);
    }
    row->setIcon(icon);
}

void SidebarList::tintIcons()
{
    for (int r = 0; r < count(); ++r)
        tintIcon(item(r));
}

void SidebarList::resizeEvent(QResizeEvent* e)
{
    QListWidget::resizeEvent(e);
    if (e->size().width() != e->oldSize().width())
        scheduleDelayedItemsLayout();
}

bool SidebarList::event(QEvent* e)
{
    // The tokens (colour or muted symbols, row spacing) or the palette (the
    // secondary foreground, the accent) changed.
    if (e->type() == DesignTokensRoot::changeEventType() || e->type() == QEvent::ParentChange
        || e->type() == QEvent::PaletteChange) {
        tintIcons();
        scheduleDelayedItemsLayout();
        viewport()->update();
    }
    return QListWidget::event(e);
}
