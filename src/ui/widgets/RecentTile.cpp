/*
 * Shows one file as a picture with its name and date below, and turns mouse and keyboard input
 * into signals that carry the item. The picture is a child view, while the tile itself paints the
 * shadow, focus ring and captions. The margin from shadowMargin feeds both thumbnailRect and
 * tileSize, so the painting, the child's place and the size hint agree. The mouse handlers share
 * m_pressed: a left press sets it, and a drag, a left release or a double click clears it.
 */
#include "RecentTile.h"

#include "AccessibleRole.h"
#include "ThemedCard.h"
#include "core/model/Fmt.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/TextStyle.h"
#include "ui/widgets/MinuteTicker.h"
#include "ui/widgets/PlainText.h"
#include "ui/widgets/ThemedCardModifier.h"
#include "ui/widgets/ThumbnailView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTextDocument>

#include <cmath>

namespace {
// The thumbnail's shadow is half as soft as a card's and one pixel down.
constexpr double kShadowBlurShare = 0.5;
constexpr double kTileShadowDy = 1;
// Between the thumbnail and the focus ring round it.
constexpr double kRingGap = 1.5;
} // namespace

RecentTile::RecentTile(const FileItem& item, QWidget* parent) : ThemedWidget(parent), m_item(item)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab (and a click): Space does what a click does, Return
    // what a double click does.
    setFocusPolicy(Qt::StrongFocus);
    // Screen readers name the tile by its file and say its date; its path
    // shows in the tooltip (as plain text), also when the name is cut.
    AccessibleRole::set(this, QAccessible::ListItem);
    describe();
    MinuteTicker::repaintOnTick(this);
    m_thumbnail = new ThumbnailView(item, side, ThumbnailView::ContentMode::fill, this);
    // Presses and moves over the picture go to the tile, whose own handlers make clicks and drags
    // of them.
    m_thumbnail->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Comes after the view is made, since it sets the view's corners, border and geometry through
    // m_thumbnail.
    applyDesign();
}

void RecentTile::setItem(const FileItem& item)
{
    // Both dates are compared as well as the item, so a change in either gets past this return and
    // renews the description and the caption.
    if (item == m_item && item.dateAdded == m_item.dateAdded && item.created == m_item.created)
        return;
    m_item = item;
    describe();
    m_thumbnail->setItem(item);
    update();
}

void RecentTile::describe()
{
    setAccessibleName(m_item.name);
    setAccessibleDescription(dateText());
    PlainText::setToolTip(this, Fmt::shownName(m_item.path));
}

int RecentTile::shadowMargin(const DesignTokens& d)
{
    // The focus ring goes round the thumbnail, clear of it by its own width.
    const int ring = int(std::ceil(kRingGap + DesignColors::kFocusRingWidth));
    if (d.card.shadowOpacity <= 0)
        return ring;
    // The larger of the two needs wins, so neither ring nor shadow is cut at the tile's edge. A
    // card shadow radius of 12 asks for 12 * 0.5 + 1 = 7.
    return std::max(ring, int(std::ceil(d.card.shadowRadius * kShadowBlurShare + kTileShadowDy)));
}

QRectF RecentTile::thumbnailRect() const
{
    const int m = shadowMargin(design());
    return QRectF(m, m, side, side);
}

void RecentTile::applyDesign()
{
    const DesignTokens& d = design();
    m_thumbnail->setCornerRadius(d.radius.thumbnail);
    m_thumbnail->setBorder(!d.usesColor);
    m_thumbnail->setGeometry(thumbnailRect().toRect());
}

QSize RecentTile::sizeHint() const { return tileSize(design(), font()); }

QSize RecentTile::tileSize(const DesignTokens& design, const QFont& font)
{
    const QFontMetricsF caption(TextStyles::font(TextStyle::caption, font));
    const QFontMetricsF caption2(TextStyles::font(TextStyle::caption2, font));
    const int m = shadowMargin(design);
    // The same stack of spacings and line heights that paintEvent steps through; change one and
    // the other must follow, or the date is cut off or leaves a gap. Rounding up keeps a
    // fractional font height from losing its last row.
    const double h = side + lineSpacing + caption.height() + lineSpacing + caption2.height();
    return QSize(int(side) + 2 * m, int(std::ceil(h)) + 2 * m);
}

QString RecentTile::nameText() const
{
    const QFontMetricsF fm(TextStyles::font(TextStyle::caption, font()));
    // Cutting in the middle keeps both the start of the name and its extension in view.
    return fm.elidedText(Fmt::shownName(m_item.name), Qt::ElideMiddle, side);
}

// The date the library orders by is the date the file was added: said so.
QString RecentTile::dateText() const { return QStringLiteral("Added ") + Fmt::relativeDate(m_item.effectiveDate()); }

void RecentTile::paintEvent(QPaintEvent*)
{
    const DesignTokens& d = design();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF thumb = thumbnailRect();
    // The thumbnail is a child widget, drawn after its parent's paint event, so it covers the part
    // of the shadow that lies beneath it.
    if (d.card.shadowOpacity > 0)
        Surfaces::paintShadow(p, thumb, d.radius.thumbnail, d.card.shadowOpacity,
                              d.card.shadowRadius * kShadowBlurShare, kTileShadowDy);
    if (hasFocus()) {
        const double out = kRingGap + DesignColors::kFocusRingWidth;
        // The corner radius grows by the same amount as the rectangle, which keeps the ring's
        // curve parallel to the thumbnail's corners.
        ThemedCard::paintFocusRing(p, thumb.adjusted(-out, -out, out, out), d.radius.thumbnail + out, palette());
    }

    // Name and date under the thumbnail: drawn text, never markup.
    const QFont caption = TextStyles::font(TextStyle::caption, font());
    const QFont caption2 = TextStyles::font(TextStyle::caption2, font());
    const QFontMetricsF fm(caption);
    double y = thumb.bottom() + lineSpacing;
    p.setFont(caption);
    p.setPen(DesignColors::primary(palette()));
    p.drawText(QRectF(thumb.left(), y, side, fm.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               nameText());
    y += fm.height() + lineSpacing;
    p.setFont(caption2);
    p.setPen(DesignColors::secondary(palette()));
    p.drawText(QRectF(thumb.left(), y, side, QFontMetricsF(caption2).height()),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, dateText());
}

void RecentTile::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        m_pressed = true;
        // Kept as the origin for the drag distance, which is measured from the press and not from
        // the previous move.
        m_pressPos = e->position().toPoint();
        e->accept();
        return;
    }
    ThemedWidget::mousePressEvent(e);
}

void RecentTile::mouseMoveEvent(QMouseEvent* e)
{
    // A drag needs a press that began on this tile, the left button still down and enough travel.
    // With a start distance of 10, a move of 6 across and 4 down is enough.
    if (!m_pressed || !(e->buttons() & Qt::LeftButton)
        || (e->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance()) {
        ThemedWidget::mouseMoveEvent(e);
        return;
    }
    // Dragged out: the file itself.
    m_pressed = false;
    // The press is already forgotten here, so a release that follows the drag sends no click.
    auto* data = new QMimeData;
    data->setUrls({m_item.url()});
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // Without an image the drag still goes ahead, just with no picture of its own set.
    if (const auto& image = m_thumbnail->image())
        drag->setPixmap(QPixmap::fromImage(
            image->scaled(QSize(64, 64) * devicePixelRatioF(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    // Offers copying alone, so a drop target is not invited to move the file. The call returns
    // when the drag has ended.
    drag->exec(Qt::CopyAction);
}

void RecentTile::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && m_pressed) {
        m_pressed = false;
        e->accept();
        // Letting go outside the tile cancels the click, though the release is still consumed.
        if (rect().contains(e->position().toPoint()))
            emit clicked(m_item);
        return;
    }
    ThemedWidget::mouseReleaseEvent(e);
}

void RecentTile::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        // Qt sends press, release, double click, release. Receivers therefore get clicked first
        // and doubleClicked after it, and the second release finds no press and sends nothing.
        m_pressed = false;
        e->accept();
        emit doubleClicked(m_item);
        return;
    }
    ThemedWidget::mouseDoubleClickEvent(e);
}

void RecentTile::keyPressEvent(QKeyEvent* e)
{
    // The keypad's Enter carries the keypad modifier, so that one is let through; with Shift, Ctrl
    // or another modifier the key goes to the base class.
    if (e->modifiers() & ~Qt::KeypadModifier) {
        ThemedWidget::keyPressEvent(e);
        return;
    }
    switch (e->key()) {
    case Qt::Key_Space: emit clicked(m_item); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: emit doubleClicked(m_item); return;
    default: ThemedWidget::keyPressEvent(e);
    }
}

void RecentTile::contextMenuEvent(QContextMenuEvent* e)
{
    // An accepted event does not travel on to the parent widget, which could otherwise open a menu
    // of its own.
    e->accept();
    // From the keyboard (the menu key), the menu opens under the thumbnail.
    const QPoint at =
        e->reason() == QContextMenuEvent::Mouse ? e->globalPos() : mapToGlobal(thumbnailRect().center().toPoint());
    emit contextMenuRequested(m_item, at);
}
