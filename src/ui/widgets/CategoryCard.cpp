/*
 * Shows one file category as a clickable card with an icon, a title, two figures and a strip of
 * preview pictures. The texts and the icon are painted, while the spinner and the previews are
 * child widgets; both take their places from face(), so they line up. New data comes in through
 * setCollection(), which refreshes the previews, the accessible description and the painting.
 * Clicks inside the rounded surface and the usual activation keys run the action given at
 * construction.
 */
#include "CategoryCard.h"

#include "AccessibleRole.h"
#include "ProgressSpinner.h"
#include "StyledIcon.h"
#include "ThumbnailView.h"
#include "core/model/Fmt.h"
#include "core/services/ThumbnailService.h"
#include "ui/theme/DesignColors.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {
// Between the two figures of the figures row.
constexpr double kFiguresSpacing = 6;
// The width a card asks for; the page's grid decides the real one.
constexpr int kPreferredFaceWidth = 220;
} // namespace

CategoryCard::CategoryCard(FileCategory category, const LibraryCollection& collection, std::function<void()> action,
                           QWidget* parent)
    : CategoryCard(category, collection, std::move(action), ThumbnailService::shared(), parent)
{}

CategoryCard::CategoryCard(FileCategory category, const LibraryCollection& collection, std::function<void()> action,
                           ThumbnailService& thumbnails, QWidget* parent)
    : ThemedCard(category.tint(), false, true, parent), m_category(category), m_collection(collection),
      m_action(std::move(action)), m_thumbnails(thumbnails)
{
    // Moves must arrive without a button held, because hovering depends on where in the widget the
    // pointer is.
    setMouseTracking(true);
    // The Tab key gives the card focus; a click doesn't.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    AccessibleRole::set(this, QAccessible::Button);
    setAccessibleName(category.title());
    // Made before syncPreviews(), which ends in placeChildren() and so needs the spinner.
    m_spinner = new ProgressSpinner(this);
    m_spinner->setVisible(!m_collection.isLoaded);
    syncPreviews();
    describe();
}

void CategoryCard::describe()
{
    // What the card shows after its title: the count and the size, or that
    // the category is still loading.
    if (!m_collection.isLoaded)
        setAccessibleDescription(QStringLiteral("Loading"));
    else if (m_collection.totalCount == 0)
        setAccessibleDescription(bytesText());
    else
        setAccessibleDescription(Fmt::items(m_collection.totalCount) + QStringLiteral(", ") + bytesText());
}

void CategoryCard::setCollection(const LibraryCollection& collection)
{
    // An equal collection changes nothing on the card, so previews and painting are left alone.
    if (collection == m_collection)
        return;
    // Stored first, as all the steps below read m_collection.
    m_collection = collection;
    m_spinner->setVisible(!m_collection.isLoaded);
    syncPreviews();
    describe();
    update();
}

QString CategoryCard::titleText() const { return m_category.title(); }
QString CategoryCard::countText() const { return Fmt::number(m_collection.totalCount); }
QString CategoryCard::bytesText() const
{
    // An empty category says so in words rather than weighing nothing; one
    // still loading has said nothing yet.
    if (m_collection.totalCount == 0)
        return m_collection.isLoaded ? QStringLiteral("No files") : QString();
    return Fmt::bytes(m_collection.totalBytes);
}

void CategoryCard::syncPreviews()
{
    // The first files of the list, identified by their path: a view whose
    // file stays keeps its picture.
    const QList<FileItem> shown = m_collection.items.mid(0, previewCount);
    // The old views start as spares, and a match is taken out of them, so no view serves two items
    // even if a path comes twice. With views for a and b, and b and c now first in the list, b
    // keeps its view, c gets a new one and a's is deleted.
    QList<ThumbnailView*> next;
    QList<ThumbnailView*> spare = m_previews;
    for (const FileItem& item : shown) {
        ThumbnailView* view = nullptr;
        for (qsizetype i = 0; i < spare.size(); ++i)
            if (spare[i]->item().path == item.path) {
                view = spare.takeAt(i);
                break;
            }
        if (view) {
            // The path is the same but other details of the file may differ, so the view is given
            // the new item.
            view->setItem(item);
        } else {
            view = new ThumbnailView(item, stripHeight, ThumbnailView::ContentMode::fill, m_thumbnails, this);
            view->setCornerRadius(design().radius.small);
            // A child made after its parent is already on screen stays hidden until it is shown.
            view->show();
        }
        next << view;
    }
    // What is left belongs to files no longer among the first ones. The list is replaced before
    // placeChildren() walks it, so that it meets no deleted view.
    qDeleteAll(spare);
    m_previews = next;
    placeChildren();
}

// Stacks icon, title, figures and strip downwards from the top of the contents, with one gap
// between each two. Computed anew at each call from the current fonts, design and contents
// rectangle. The card's own height plays no part, so sizeHint() can derive the height from it.
CategoryCard::Face CategoryCard::face() const
{
    const QRectF content = contentsRect();
    const DesignTokens& d = design();
    const double gap = d.spacing.m - 2;
    const QFontMetricsF title(d.type.cardTitle.resolve(font()));
    const QFontMetricsF metric(d.type.metric.resolve(font()));
    const QFontMetricsF callout(TextStyles::font(TextStyle::callout, font()));

    Face f;
    double y = content.top();
    f.icon = QRectF(content.left(), y, iconSide, iconSide);
    y += iconSide + gap;
    f.title = QRectF(content.left(), y, content.width(), title.height());
    y += title.height() + gap;
    // Both figures stand on the first baseline.
    const double ascent = std::max(metric.ascent(), callout.ascent());
    const double descent = std::max(metric.descent(), callout.descent());
    f.figures = QRectF(content.left(), y, content.width(), ascent + descent);
    f.figuresBaseline = y + ascent;
    y += f.figures.height() + gap;
    f.strip = QRectF(content.left(), y, content.width(), stripHeight);
    return f;
}

QSize CategoryCard::sizeHint() const
{
    const Face f = face();
    const QMargins m = contentsMargins();
    // Taken from the contents' top, so the hint doesn't depend on where the contents begin. It is
    // rounded up below, as font heights can be fractions and the strip would otherwise be cut.
    const double contentHeight = f.strip.bottom() - contentsRect().top();
    return QSize(kPreferredFaceWidth + m.left() + m.right(), int(std::ceil(contentHeight)) + m.top() + m.bottom());
}

QSize CategoryCard::minimumSizeHint() const
{
    const QMargins m = contentsMargins();
    // Room for a full strip, even when fewer previews are shown: the views are squares of
    // stripHeight with one gap fewer than views. Three of 40 with gaps of 4 would need 128.
    const int strip = int(std::ceil(previewCount * stripHeight + (previewCount - 1) * design().spacing.xs));
    return QSize(strip + m.left() + m.right(), sizeHint().height());
}

void CategoryCard::placeChildren()
{
    const Face f = face();
    const QSize spin = m_spinner->sizeHint();
    // QRect::right() is the last pixel inside, one short of the edge: from 10 and 100 wide it is
    // 109, and the edge is 110. The spinner ends there, centred on the icon's height.
    m_spinner->setGeometry(int(std::lround(contentsRect().right() + 1 - spin.width())),
                           int(std::lround(f.icon.center().y() - spin.height() / 2.0)), spin.width(), spin.height());
    const int side = int(stripHeight);
    // Kept as a fraction and rounded per view, so rounding errors don't add up along the strip.
    double x = f.strip.left();
    for (ThumbnailView* view : std::as_const(m_previews)) {
        view->setGeometry(int(std::lround(x)), int(std::lround(f.strip.top())), side, side);
        x += stripHeight + design().spacing.xs;
    }
}

void CategoryCard::designChanged()
{
    ThemedCard::designChanged();
    // The views got their radius when they were made, so a new design has to be handed to them.
    // Its spacings and fonts can also move the strip, hence the new placing.
    for (ThumbnailView* view : std::as_const(m_previews))
        view->setCornerRadius(design().radius.small);
    placeChildren();
}

void CategoryCard::resizeEvent(QResizeEvent* e)
{
    ThemedCard::resizeEvent(e);
    placeChildren();
}

void CategoryCard::paintEvent(QPaintEvent* e)
{
    // The base paints first, so the face lies on top of it, and its painting is over before
    // another painter opens on this widget.
    ThemedCard::paintEvent(e);
    const DesignTokens& d = design();
    const Face f = face();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    StyledIcon::paint(p, f.icon.topLeft(), m_category.symbol(), m_category.tint(), iconSide, d, palette());

    const QColor primary = DesignColors::primary(palette());
    const QFont titleFont = d.type.cardTitle.resolve(font());
    p.setFont(titleFont);
    p.setPen(primary);
    p.drawText(f.title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetricsF(titleFont).elidedText(titleText(), Qt::ElideRight, f.title.width()));

    // The count leading, the size trailing, on one baseline.
    const QFont metricFont = d.type.metric.resolve(font());
    const QFont calloutFont = TextStyles::font(TextStyle::callout, font());
    const QString count = countText();
    const QString bytes = bytesText();
    const double bytesWidth = QFontMetricsF(calloutFont).horizontalAdvance(bytes);
    // The size is drawn in full and the count gets what is left, shortened if need be. In a row of
    // 180 with a size text of 60, the count has 180 - 60 - 6 = 114. On a very narrow card the room
    // stops at 0.
    const double countRoom = std::max(0.0, f.figures.width() - bytesWidth - kFiguresSpacing);
    p.setFont(metricFont);
    p.drawText(QPointF(f.figures.left(), f.figuresBaseline),
               QFontMetricsF(metricFont).elidedText(count, Qt::ElideRight, countRoom));
    p.setFont(calloutFont);
    p.setPen(DesignColors::secondary(palette()));
    p.drawText(QPointF(f.figures.right() - bytesWidth, f.figuresBaseline), bytes);
}

bool CategoryCard::hits(const QPointF& pos) const
{
    // The cut-off corners and the margin around the surface don't count as the card, for hovering
    // and clicking alike.
    return Surfaces::roundedRect(surfaceRect(), design().radius.card).contains(pos);
}

void CategoryCard::setHovering(bool hovering)
{
    // Moves come in a stream; only a real change reaches setHighlighted().
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    setHighlighted(hovering);
}

void CategoryCard::enterEvent(QEnterEvent* e)
{
    // The pointer may enter over the margin, where the card isn't hovered yet.
    setHovering(hits(e->position()));
    ThemedCard::enterEvent(e);
}

void CategoryCard::mouseMoveEvent(QMouseEvent* e)
{
    // The hover area is the card's rounded rectangle, not its shadow's room.
    setHovering(hits(e->position()));
    ThemedCard::mouseMoveEvent(e);
}

void CategoryCard::leaveEvent(QEvent* e)
{
    setHovering(false);
    // A press is forgotten once the pointer has left, so a release after that doesn't run the
    // action.
    m_pressed = false;
    ThemedCard::leaveEvent(e);
}

void CategoryCard::mousePressEvent(QMouseEvent* e)
{
    // Other buttons, and presses outside the rounded surface, go to the base class.
    if (e->button() == Qt::LeftButton && hits(e->position())) {
        m_pressed = true;
        e->accept();
        return;
    }
    ThemedCard::mousePressEvent(e);
}

void CategoryCard::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && m_pressed) {
        // The press is used up and the event accepted before the action runs. Letting go outside
        // the surface ends the press without running it.
        m_pressed = false;
        e->accept();
        if (hits(e->position()) && m_action)
            m_action();
        return;
    }
    ThemedCard::mouseReleaseEvent(e);
}

void CategoryCard::keyPressEvent(QKeyEvent* e)
{
    // Space is also what RoleInterface::doAction() sends for a press by assistive technology, so
    // dropping it here would leave that press without effect. Without an action the keys go to the
    // base class.
    if ((e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && m_action) {
        m_action();
        return;
    }
    ThemedCard::keyPressEvent(e);
}
