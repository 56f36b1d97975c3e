/*
 * Draws one clean-up suggestion as a card, with a strip of overlapping thumbnails of its first
 * files and a button that calls back to the owner. The constructor builds the fixed parts, and
 * setCard swaps in a newer suggestion; both end in refresh, which derives the texts, the dimming
 * and the highlight from m_card and has syncPreviews update the strip. Whether the card has files
 * decides most of its state: without them it is dimmed, can't be reviewed and doesn't light up
 * under the pointer.
 */
#include "CleanupCardView.h"

#include "core/model/Fmt.h"
#include "ui/theme/DesignColors.h"
#include "ui/widgets/AccessibleRole.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/StyledIcon.h"
#include "ui/widgets/ThumbnailView.h"

#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// A thumbnail of the strip inside a ring of the window's colour, which sets
// it off from the thumbnail it overlaps.
class PreviewRing : public QWidget {
public:
    PreviewRing(const FileItem& item, QWidget* parent) : QWidget(parent)
    {
        const int side = int(CleanupCardView::stripHeight);
        setFixedSize(side, side);
        view = new ThumbnailView(item, CleanupCardView::thumbnailSide - 2, ThumbnailView::ContentMode::fill, this);
        // An inset of 2 on each side leaves the ring visible round the thumbnail: with a side of
        // 44 the thumbnail would be 40 wide.
        view->setGeometry(2, 2, side - 4, side - 4);
    }
    void setRadius(double radius)
    {
        m_radius = radius;
        view->setCornerRadius(radius);
        // The ring paints with this radius itself, so it has to be redrawn along with the
        // thumbnail.
        update();
    }
    ThumbnailView* view = nullptr;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(palette().color(QPalette::Window));
        // The ring lies 2 outside the thumbnail, so its radius is 2 larger; that keeps the band
        // equally wide round the corners.
        p.drawRoundedRect(QRectF(rect()), m_radius + 2, m_radius + 2);
    }

private:
    double m_radius = 0;
};

} // namespace

// Picks the colour from the identifier alone, so a card has the same one in each run and wherever
// it stands. The code points are added and the remainder by 7 is the index: "ab" gives 97 + 98 =
// 195, remainder 6, which is indigo. The 7 must match the length of the list, and changing either
// gives existing cards other colours.
QColor CleanupCardView::tint(const QString& cardID)
{
    using DesignColors::Named;
    static const Named palette[] = {Named::orange, Named::pink,  Named::purple, Named::teal,
                                    Named::blue,   Named::green, Named::indigo};
    qint64 sum = 0;
    for (char32_t c : cardID.toUcs4())
        sum += qint64(c);
    return DesignColors::named(palette[sum % 7]);
}

CleanupCardView::CleanupCardView(const CleanupSuggestion& card, std::function<void()> onReview, QWidget* parent)
    : ThemedCard(tint(card.id), false, true, parent), m_card(card), m_onReview(std::move(onReview))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    AccessibleRole::set(this, QAccessible::Grouping);
    setAccessibleName(card.title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    auto* top = new QHBoxLayout;
    m_icon = new StyledIcon(card.symbol, tint(card.id), iconSide, this);
    m_bytes = Labels::plainLabel({}, this);
    top->addWidget(m_icon, 0, Qt::AlignVCenter);
    top->addStretch(1);
    top->addWidget(m_bytes, 0, Qt::AlignVCenter);
    column->addLayout(top);

    m_title = Labels::plainLabel(card.title, this);
    column->addWidget(m_title);
    m_detail = Labels::plainLabel(card.detail, this);
    m_detail->setWordWrap(true);
    m_detail->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(m_detail);

    m_strip = new QWidget(this);
    m_strip->setFixedHeight(int(stripHeight));
    column->addWidget(m_strip);

    auto* bottom = new QHBoxLayout;
    m_count = Labels::plainLabel({}, this);
    m_review = new QPushButton(QStringLiteral("Review…"), this);
    bottom->addWidget(m_count, 0, Qt::AlignVCenter);
    bottom->addStretch(1);
    bottom->addWidget(m_review, 0, Qt::AlignVCenter);
    column->addLayout(bottom);

    connect(m_review, &QPushButton::clicked, this, [this] {
        // Reads m_card at the click, so it goes by the latest setCard. The button is disabled for
        // an empty card as well; the test here also covers a missing callback.
        if (m_onReview && !m_card.items.isEmpty())
            m_onReview();
    });
    applyDesign();
    refresh();
}

// The review callback isn't replaced, so the card given should have the identifier the callback
// was made for, as it does in CleanUpFeatureView::syncCards. An equal card changes nothing and
// costs no repaint.
void CleanupCardView::setCard(const CleanupSuggestion& card)
{
    if (card == m_card)
        return;
    m_card = card;
    setTint(tint(card.id));
    m_icon->setSymbol(card.symbol);
    m_icon->setTint(tint(card.id));
    m_title->setText(card.title);
    m_detail->setText(card.detail);
    setAccessibleName(card.title);
    refresh();
}

QString CleanupCardView::bytesText() const
{
    // An empty card has nothing to weigh: its "0 items" says so, no size beside it.
    if (m_card.items.isEmpty())
        return {};
    // Files that all have size 0 still give a text here; only a card without files gives none.
    qint64 sum = 0;
    for (const FileItem& item : m_card.items)
        sum += item.size;
    return Fmt::bytes(sum);
}

QString CleanupCardView::countText() const { return Fmt::items(m_card.items.size()); }

bool CleanupCardView::isDimmed() const { return m_card.items.isEmpty(); }

// Sets each property in both directions, dimmed and not, because a card can gain or lose its files
// while its view stays.
void CleanupCardView::refresh()
{
    m_bytes->setText(bytesText());
    m_count->setText(countText());
    m_review->setEnabled(!m_card.items.isEmpty());
    // Read as the card shows it: what it proposes, then its files and size;
    // every card has a "Review…", so each says which card it reviews.
    QString description = m_card.detail + QStringLiteral(". ") + countText();
    if (const QString bytes = bytesText(); !bytes.isEmpty())
        description += QStringLiteral(", ") + bytes;
    setAccessibleDescription(description);
    m_review->setAccessibleName(QStringLiteral("Review ") + m_card.title);
    syncPreviews();
    // An empty card is dimmed: its surface and its symbol drawn at
    // emptyOpacity, its texts faded as far as they still read (a text drawn
    // under the card's opacity could not).
    const double dimmed = isDimmed() ? emptyOpacity : 1;
    setSurfaceOpacity(dimmed);
    Labels::setForeground(m_title, Labels::Foreground::primary, dimmed);
    Labels::setForeground(m_detail, Labels::Foreground::secondary, dimmed);
    Labels::setForeground(m_count, Labels::Foreground::secondary, dimmed);
    // The effect is made once and then reused. The icon owns it, and setting null below deletes
    // it, so the icon is drawn directly again.
    if (isDimmed()) {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_icon->graphicsEffect());
        if (!effect) {
            effect = new QGraphicsOpacityEffect(m_icon);
            m_icon->setGraphicsEffect(effect);
        }
        effect->setOpacity(emptyOpacity);
    } else if (m_icon->graphicsEffect()) {
        m_icon->setGraphicsEffect(nullptr);
    }
    // Worked out again here because the card may have become empty, or gained files, with the
    // pointer still over it.
    setHighlighted(m_hovering && !m_card.items.isEmpty());
}

void CleanupCardView::syncPreviews()
{
    // The first files, identified by path: a thumbnail whose file stays keeps its picture.
    const QList<FileItem> shown = m_card.items.mid(0, previewCount);
    // A ring is taken out of spare when it matches, so two items can't share one. Rings left over
    // at the end belong to files no longer among the first and are deleted.
    QList<QWidget*> spare = m_rings;
    QList<QWidget*> rings;
    QList<ThumbnailView*> views;
    for (const FileItem& item : shown) {
        PreviewRing* ring = nullptr;
        for (qsizetype i = 0; i < spare.size(); ++i) {
            // The list holds plain widgets, but syncPreviews alone fills it, with PreviewRings, so
            // the cast holds. qobject_cast wouldn't do, as PreviewRing has no Q_OBJECT.
            auto* candidate = static_cast<PreviewRing*>(spare[i]);
            if (candidate->view->item().path == item.path) {
                ring = candidate;
                spare.removeAt(i);
                break;
            }
        }
        if (ring) {
            ring->view->setItem(item);
        } else {
            ring = new PreviewRing(item, m_strip);
            // applyDesign reaches only the rings that exist when it runs, so a new one gets its
            // radius here.
            ring->setRadius(design().radius.small);
            // A child added to a parent that is already visible stays hidden until it is shown.
            ring->show();
        }
        rings << ring;
        views << ring->view;
    }
    qDeleteAll(spare);
    m_rings = rings;
    m_previews = views;
    // Each covers the one before it, the first lies at the bottom.
    const double step = stripHeight - previewOverlap;
    // Each position is rounded from the full multiple, so rounding errors don't add up: a step of
    // 31.5 gives 0, 32 and 63, not 0, 32 and 64. Raising the rings in order produces the overlap,
    // also for reused rings whose place has changed.
    for (qsizetype i = 0; i < m_rings.size(); ++i) {
        m_rings[i]->move(int(std::lround(i * step)), 0);
        m_rings[i]->raise();
    }
}

void CleanupCardView::applyDesign()
{
    // The button is the last member the constructor makes, so once it exists the labels used below
    // do too.
    if (!m_review)
        return; // still being made
    const DesignTokens& d = design();
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->setSpacing(int(d.spacing.m - 2));
    m_bytes->setFont(d.type.metric.resolve(font()));
    m_title->setFont(d.type.cardTitle.resolve(font()));
    // The detail's height follows from this font, so both are set together. A line spacing of 14.3
    // gives 42.9 for three lines, rounded up to 43 so that the last isn't clipped; a shorter text
    // takes the same room.
    const QFont caption = TextStyles::font(TextStyle::caption, font());
    m_detail->setFont(caption);
    // Room for three lines, always.
    m_detail->setFixedHeight(int(std::ceil(QFontMetricsF(caption).lineSpacing() * 3)));
    for (QWidget* ring : std::as_const(m_rings))
        static_cast<PreviewRing*>(ring)->setRadius(d.radius.small);
}

void CleanupCardView::setHovering(bool hovering)
{
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    // The pointer's state is remembered even for an empty card, which isn't highlighted; refresh
    // uses it should files arrive.
    setHighlighted(hovering && !m_card.items.isEmpty());
}

void CleanupCardView::enterEvent(QEnterEvent* e)
{
    setHovering(true);
    ThemedCard::enterEvent(e);
}

void CleanupCardView::leaveEvent(QEvent* e)
{
    setHovering(false);
    ThemedCard::leaveEvent(e);
}
