#include "DuplicateItemCard.h"

#include "core/model/Fmt.h"
#include "core/services/FileActions.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/TextStyle.h"
#include "ui/widgets/AccessibleRole.h"
#include "ui/widgets/ElidingLabel.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/PlainText.h"
#include "ui/widgets/ThemedCard.h"
#include "ui/widgets/ThumbnailView.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

static_assert(DuplicateItemCard::ringRoom >= DuplicateItemCard::ringGap + DesignColors::kFocusRingWidth);

// The badge's shadow: black at this opacity, blurred over this radius.
constexpr double kBadgeShadowOpacity = 0.33;
constexpr double kBadgeShadowBlur = 2;

// The shape of `glyph` in black at `opacity`, blurred over `radius` device
// pixels (a box blur run twice across and twice down, close to a Gaussian),
// with `radius` pixels of room on every side.
QImage softShadow(const QPixmap& glyph, double opacity, int radius)
{
    const QImage shape = glyph.toImage().convertToFormat(QImage::Format_ARGB32);
    const int w = shape.width() + 2 * radius, h = shape.height() + 2 * radius;
    std::vector<double> alpha(size_t(w) * size_t(h), 0.0), pass(alpha.size());
    for (int y = 0; y < shape.height(); ++y)
        for (int x = 0; x < shape.width(); ++x)
            alpha[size_t(y + radius) * size_t(w) + size_t(x + radius)] = qAlpha(shape.pixel(x, y)) / 255.0;
    auto blur = [&](bool across) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double sum = 0;
                for (int d = -radius; d <= radius; ++d) {
                    const int sx = across ? x + d : x, sy = across ? y : y + d;
                    if (sx >= 0 && sx < w && sy >= 0 && sy < h)
                        sum += alpha[size_t(sy) * size_t(w) + size_t(sx)];
                }
                pass[size_t(y) * size_t(w) + size_t(x)] = sum / (2 * radius + 1);
            }
        alpha.swap(pass);
    };
    for (int i = 0; i < 2; ++i) {
        blur(true);
        blur(false);
    }
    QImage shadow(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            shadow.setPixel(x, y,
                            qPremultiply(qRgba(
                                0, 0, 0, int(std::lround(255 * opacity * alpha[size_t(y) * size_t(w) + size_t(x)])))));
    shadow.setDevicePixelRatio(glyph.devicePixelRatio());
    return shadow;
}

// The outline and the selection badge, over the thumbnail; clicks go through.
class SelectionOverlay : public QWidget {
public:
    SelectionOverlay(DuplicateItemCard* card, QWidget* parent) : QWidget(parent), m_card(card)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const DesignTokens& design = m_card->design();
        const bool selected = m_card->isSelected();
        const double radius = design.radius.thumbnail;
        QColor outline = Qt::transparent;
        double width = 1;
        if (selected) {
            outline = DesignColors::named(DesignColors::Named::red);
            width = 2;
        } else if (!design.usesColor) {
            outline = DesignColors::separator(palette());
        }
        if (outline.alpha() > 0) {
            p.setPen(QPen(outline, width));
            p.setBrush(Qt::NoBrush);
            const double inset = width / 2;
            p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius, radius);
        }
        // The badge: a filled red check mark, or an empty white circle, with a
        // soft shadow, 6 points in from the corner. It sits on a disc that sets
        // it off from any picture: a white ring around the red mark, a dark
        // see-through fill inside the white circle, so neither melts into a
        // bright photo or a dark one.
        const int side = QFontInfo(TextStyles::font(TextStyle::title3)).pixelSize() + 4;
        const QString symbol = selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle");
        const QColor color = selected ? DesignColors::named(DesignColors::Named::red) : QColor(Qt::white);
        const QRectF disc = QRectF(6, 6, side, side).adjusted(1, 1, -1, -1);
        p.setPen(selected ? QPen(QColor(255, 255, 255, 230), 2) : QPen(QColor(0, 0, 0, 110), 1.5));
        p.setBrush(selected ? QColor(Qt::white) : QColor(0, 0, 0, 70));
        p.drawEllipse(disc);
        const qreal dpr = devicePixelRatioF();
        const QPixmap glyph = Symbols::tinted(symbol, side, color, dpr);
        const int blur = int(std::lround(kBadgeShadowBlur * dpr));
        const QImage shadow = softShadow(glyph, kBadgeShadowOpacity, blur);
        p.drawImage(QPointF(6, 6) - QPointF(blur, blur) / dpr, shadow);
        p.drawPixmap(QPoint(6, 6), glyph);
    }

private:
    DuplicateItemCard* m_card;
};

} // namespace

DuplicateItemCard::DuplicateItemCard(const FileItem& item, bool isSelected, std::function<void()> toggle,
                                     std::function<void()> preview, QWidget* parent)
    : ThemedWidget(parent), m_item(item), m_isSelected(isSelected), m_toggle(std::move(toggle)),
      m_preview(std::move(preview))
{
    // Room for the focus ring round the thumbnail, above and before it (after
    // it and below it the card has room of its own).
    setFixedWidth(cardWidth + ringRoom);
    PlainText::setToolTip(this, Fmt::shownName(item.path));
    setCursor(Qt::PointingHandCursor);
    // A check box to assistive technology and the keyboard: Tab reaches it,
    // Space marks it for the Trash or keeps it, Return previews it.
    setFocusPolicy(Qt::TabFocus);
    AccessibleRole::set(this, QAccessible::CheckBox);
    setAccessibleName(Fmt::shownName(item.name));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(ringRoom, ringRoom, 0, 0);
    layout->setSpacing(4);

    m_thumbnail = new ThumbnailView(item, thumbnailSide, ThumbnailView::ContentMode::fill, this);
    m_thumbnail->setFixedSize(thumbnailSide, thumbnailSide);
    m_fade = new QGraphicsOpacityEffect(m_thumbnail);
    m_thumbnail->setGraphicsEffect(m_fade);
    m_overlay = new SelectionOverlay(this, this);
    layout->addWidget(m_thumbnail, 0, Qt::AlignLeft);

    // Each line cut to the card's width, whole in its tooltip: the name and
    // the folder lose their middle (their start and end both tell); the date
    // gives up its time before anything is cut.
    m_name = new ElidingLabel(Fmt::shownName(m_item.name), Qt::ElideMiddle, this);
    m_detail = new ElidingLabel(this);
    m_detail->setFullText(sizeAndDate(), {sizeAndDay()});
    m_folder = new ElidingLabel(Fmt::shownName(folderText()), Qt::ElideMiddle, this);
    layout->addWidget(m_name);
    layout->addWidget(m_detail);
    layout->addWidget(m_folder);
    applyDesign();
    setSelected(isSelected);
}

void DuplicateItemCard::setSelected(bool selected)
{
    m_isSelected = selected;
    m_fade->setOpacity(selected ? selectedOpacity : 1.0);
    m_overlay->update();
    // Checked: marked for the Trash.
    AccessibleRole::setChecked(this, selected);
}

QString DuplicateItemCard::sizeAndDate() const
{
    return Fmt::bytes(m_item.size) + QStringLiteral(" · ")
        + Fmt::date(m_item.modified ? m_item.modified : std::optional<QDateTime>(m_item.effectiveDate()));
}

QString DuplicateItemCard::sizeAndDay() const
{
    return Fmt::bytes(m_item.size) + QStringLiteral(" · ")
        + Fmt::day(m_item.modified ? m_item.modified : std::optional<QDateTime>(m_item.effectiveDate()));
}

QString DuplicateItemCard::folderText() const { return Fmt::homeAbbreviated(QFileInfo(m_item.path).path()); }

QString DuplicateItemCard::toggleTitle(bool isSelected)
{
    return isSelected ? QStringLiteral("Keep This File") : QStringLiteral("Mark for Trash");
}

QStringList DuplicateItemCard::menuTitles() const
{
    return {toggleTitle(m_isSelected), QStringLiteral("Quick Look"), QStringLiteral("Show in File Manager")};
}

void DuplicateItemCard::applyDesign()
{
    if (!m_folder)
        return; // still being made
    m_thumbnail->setCornerRadius(design().radius.thumbnail);
    m_overlay->setGeometry(m_thumbnail->geometry().isValid() && m_thumbnail->width() == thumbnailSide
                               ? m_thumbnail->geometry()
                               : QRect(ringRoom, ringRoom, thumbnailSide, thumbnailSide));
    QFont nameFont = TextStyles::font(TextStyle::caption);
    nameFont.setWeight(QFont::Medium);
    m_name->setFont(nameFont);
    m_detail->setFont(TextStyles::font(TextStyle::caption2));
    m_folder->setFont(TextStyles::font(TextStyle::caption2));
    Labels::setForeground(m_detail, DesignColors::secondary(palette()));
    Labels::setForeground(m_folder, Labels::Foreground::secondary);
    setAccessibleDescription(sizeAndDate() + QStringLiteral(", in ") + Fmt::shownName(folderText()));
    m_overlay->raise();
    m_overlay->update();
}

void DuplicateItemCard::mouseReleaseEvent(QMouseEvent* e)
{
    if (m_skipRelease)
        m_skipRelease = false;
    else if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_toggle)
        m_toggle();
    ThemedWidget::mouseReleaseEvent(e);
}

void DuplicateItemCard::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Space && e->modifiers() == Qt::NoModifier && m_toggle) {
        m_toggle();
        return;
    }
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && m_preview) {
        m_preview();
        return;
    }
    ThemedWidget::keyPressEvent(e);
}

void DuplicateItemCard::focusInEvent(QFocusEvent* e)
{
    ThemedWidget::focusInEvent(e);
    update();
}

void DuplicateItemCard::focusOutEvent(QFocusEvent* e)
{
    ThemedWidget::focusOutEvent(e);
    update();
}

void DuplicateItemCard::paintEvent(QPaintEvent*)
{
    // The card has the keys: the ring round the thumbnail, clear of it, on
    // the group's ground (over a picture it could melt into the picture).
    if (!hasFocus())
        return;
    QPainter p(this);
    const double out = ringGap + DesignColors::kFocusRingWidth;
    ThemedCard::paintFocusRing(p, QRectF(m_thumbnail->geometry()).adjusted(-out, -out, out, out),
                               design().radius.thumbnail + out, palette());
}

void DuplicateItemCard::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return ThemedWidget::mouseDoubleClickEvent(e);
    // The first click of the pair toggled: a double click previews and leaves
    // the mark as it was.
    m_skipRelease = true;
    if (m_toggle)
        m_toggle();
    if (m_preview)
        m_preview();
}

void DuplicateItemCard::contextMenuEvent(QContextMenuEvent* e)
{
    QMenu menu(this);
    const QStringList titles = menuTitles();
    menu.addAction(titles[0], this, [this] {
        if (m_toggle)
            m_toggle();
    });
    menu.addAction(titles[1], this, [this] {
        if (m_preview)
            m_preview();
    });
    menu.addAction(titles[2], this, [item = m_item] { FileActions::revealInFinder({item}); });
    menu.exec(e->globalPos());
}
