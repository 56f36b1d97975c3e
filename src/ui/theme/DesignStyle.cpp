#include "DesignStyle.h"

#include "ui/theme/DesignColors.h"
#include "ui/theme/DesignTokensRoot.h"

#include <QApplication>
#include <QFrame>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

namespace {

// The opacity a disabled indicator is drawn at.
constexpr double kDisabledOpacity = 0.45;
// The accent's share in a checked push button's fill.
constexpr double kCheckedFillOpacity = 0.28;
// The gap the platform's style leaves between a button's symbol and its text
// (and counts in the button's size).
constexpr int kPlatformIconGap = 4;

bool hasIconAndText(const QStyleOptionButton* b)
{
    return b && !b->icon.isNull() && !b->text.isEmpty() && !(b->features & QStyleOptionButton::HasMenu);
}

// The side of a tool button's menu arrow, drawn after its text.
constexpr int kMenuArrowSide = 8;

// A framed tool button with a symbol and a text beside it.
bool isFramedBesideIcon(const QStyleOptionToolButton* b)
{
    return b && !(b->state & QStyle::State_AutoRaise) && b->toolButtonStyle == Qt::ToolButtonTextBesideIcon
        && !b->icon.isNull() && !b->text.isEmpty() && !(b->features & QStyleOptionToolButton::Arrow);
}

// A tool button's menu that opens from the whole button, shown by an arrow.
bool hasMenuArrow(const QStyleOptionToolButton* b)
{
    return (b->features & QStyleOptionToolButton::HasMenu) && !(b->features & QStyleOptionToolButton::MenuButtonPopup);
}

QString baseStyleKey(const QString& key)
{
    if (!key.isEmpty())
        return key;
    if (QStyle* current = QApplication::style())
        return current->name();
    return QStringLiteral("Fusion");
}

// A check mark (or, for a partly ticked box, a dash) in `box`.
void drawTick(QPainter* p, const QRectF& box, bool partial, const QColor& color)
{
    QPen pen(color, std::max(1.5, box.width() / 7.0));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
    if (partial) {
        const double y = box.center().y();
        p->drawLine(QPointF(box.left() + box.width() * 0.28, y), QPointF(box.right() - box.width() * 0.28, y));
        return;
    }
    QPainterPath tick;
    tick.moveTo(box.left() + box.width() * 0.25, box.top() + box.height() * 0.52);
    tick.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.70);
    tick.lineTo(box.left() + box.width() * 0.76, box.top() + box.height() * 0.32);
    p->drawPath(tick);
}

void drawIndicator(QPainter* p, const QStyleOption* option, bool round)
{
    const QPalette& pal = option->palette;
    const bool on = option->state & (QStyle::State_On | QStyle::State_NoChange);
    // Square and centred in the rectangle the style gave, on whole pixels
    // plus a half so that the outline is sharp.
    const QRect r = option->rect;
    const int whole = std::min(r.width(), r.height());
    const double side = whole - 1;
    const QRectF box(r.x() + (r.width() - whole) / 2 + 0.5, r.y() + (r.height() - whole) / 2 + 0.5, side, side);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (!(option->state & QStyle::State_Enabled))
        p->setOpacity(kDisabledOpacity);
    QPainterPath shape;
    if (round)
        shape.addEllipse(box);
    else
        shape.addRoundedRect(box, side * 0.18, side * 0.18);
    if (on) {
        p->fillPath(shape, DesignColors::accent(pal));
    } else {
        p->fillPath(shape, pal.color(QPalette::Base));
        p->setPen(QPen(DesignColors::controlOutline(pal), 1));
        p->drawPath(shape);
    }
    if ((option->state & QStyle::State_HasFocus) && (option->state & QStyle::State_KeyboardFocusChange)) {
        p->setPen(QPen(DesignColors::accent(pal), DesignColors::kFocusRingWidth));
        p->setBrush(Qt::NoBrush);
        const double out = DesignColors::kFocusRingWidth + 0.5;
        if (round)
            p->drawEllipse(box.adjusted(-out, -out, out, out));
        else
            p->drawRoundedRect(box.adjusted(-out, -out, out, out), side * 0.3, side * 0.3);
    }
    if (on) {
        const QColor mark = pal.color(QPalette::HighlightedText);
        if (round) {
            const double dot = side * 0.36;
            p->setPen(Qt::NoPen);
            p->setBrush(mark);
            p->drawEllipse(box.center(), dot / 2, dot / 2);
        } else {
            drawTick(p, box, option->state & QStyle::State_NoChange, mark);
        }
    }
    p->restore();
}

} // namespace

DesignStyle::DesignStyle(const QString& baseKey) : QProxyStyle(QStyleFactory::create(baseStyleKey(baseKey))) {}

void DesignStyle::install()
{
    if (qobject_cast<DesignStyle*>(QApplication::style()))
        return;
    QApplication::setStyle(new DesignStyle);
}

void DesignStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const
{
    switch (element) {
    case PE_IndicatorCheckBox: drawIndicator(painter, option, false); return;
    case PE_IndicatorRadioButton: drawIndicator(painter, option, true); return;
    case PE_PanelItemViewItem:
        if (const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option);
            item && (item->state & State_Selected)) {
            // A selected row's fill is one its (highlighted) text reads on.
            QStyleOptionViewItem readable = *item;
            for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
                readable.palette.setColor(g, QPalette::Highlight, DesignColors::selectionFill(item->palette, g));
            QProxyStyle::drawPrimitive(element, &readable, painter, widget);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    case PE_PanelButtonCommand:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        // A push button held on (one of a set of toggles) carries the accent.
        if (option->state & State_On) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            const QRectF r = QRectF(option->rect).adjusted(1, 1, -1, -1);
            const QColor accent = DesignColors::accent(option->palette);
            painter->setPen(QPen(accent, 1));
            painter->setBrush(DesignColors::withOpacity(accent, kCheckedFillOpacity));
            painter->drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
            painter->restore();
        }
        // The default button already wears the platform's focus outline: the
        // keyboard's focus on it adds a second ring inside, so it shows.
        if (const auto* b = qstyleoption_cast<const QStyleOptionButton*>(option); b
            && (b->features & QStyleOptionButton::DefaultButton) && (option->state & State_HasFocus)
            && (option->state & State_KeyboardFocusChange)) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(DesignColors::accent(option->palette), 1));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(QRectF(option->rect).adjusted(2.5, 2.5, -2.5, -2.5), 2, 2);
            painter->restore();
        }
        return;
    default: QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

void DesignStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const
{
    if (element == CE_ShapedFrame) {
        if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
            frame && (frame->frameShape == QFrame::HLine || frame->frameShape == QFrame::VLine)) {
            // A divider: one thin line in the separator colour, whatever its
            // shadow (a sunken line would show the palette's light role, white).
            const QRect r = option->rect;
            if (frame->frameShape == QFrame::HLine)
                painter->fillRect(QRect(r.left(), r.center().y(), r.width(), 1),
                                  DesignColors::separator(option->palette));
            else
                painter->fillRect(QRect(r.center().x(), r.top(), 1, r.height()),
                                  DesignColors::separator(option->palette));
            return;
        }
    }
    if (element == CE_PushButtonLabel) {
        if (const auto* b = qstyleoption_cast<const QStyleOptionButton*>(option); hasIconAndText(b)) {
            // The symbol, the gap and the text, centred together.
            const bool enabled = b->state & State_Enabled;
            QIcon::Mode mode = enabled ? QIcon::Normal : QIcon::Disabled;
            if (mode == QIcon::Normal && (b->state & State_HasFocus))
                mode = QIcon::Active;
            const QIcon::State state = (b->state & State_On) ? QIcon::On : QIcon::Off;
            const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
            const QPixmap pixmap = b->icon.pixmap(b->iconSize, dpr, mode, state);
            const QSize icon = (QSizeF(pixmap.size()) / pixmap.devicePixelRatio()).toSize();
            const int gap = iconTextGap(widget);
            const int textWidth = b->fontMetrics.horizontalAdvance(b->text);
            QRect r = b->rect;
            if (b->state & (State_On | State_Sunken))
                r.translate(proxy()->pixelMetric(PM_ButtonShiftHorizontal, option, widget),
                            proxy()->pixelMetric(PM_ButtonShiftVertical, option, widget));
            const int left = r.left() + std::max(0, (r.width() - (icon.width() + gap + textWidth)) / 2);
            QRect iconRect(left, r.top() + (r.height() - icon.height()) / 2, icon.width(), icon.height());
            QRect textRect(iconRect.right() + 1 + gap, r.top(), r.right() - iconRect.right() - gap, r.height());
            iconRect = visualRect(b->direction, r, iconRect);
            textRect = visualRect(b->direction, r, textRect);
            painter->drawPixmap(iconRect, pixmap);
            proxy()->drawItemText(painter, textRect,
                                  Qt::AlignVCenter | Qt::AlignLeft | Qt::TextShowMnemonic | Qt::TextSingleLine,
                                  b->palette, enabled, b->text, QPalette::ButtonText);
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void DesignStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                     const QWidget* widget) const
{
    const auto* b = qstyleoption_cast<const QStyleOptionToolButton*>(option);
    if (control != CC_ToolButton || !isFramedBesideIcon(b)) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // The platform draws the frame (and the focus), without its label or
    // the arrow it would put in the corner.
    QStyleOptionToolButton frame = *b;
    frame.text.clear();
    frame.icon = QIcon();
    frame.features &= ~QStyleOptionToolButton::HasMenu;
    QProxyStyle::drawComplexControl(control, &frame, painter, widget);

    // Then the symbol, the gap, the text and the arrow, centred together.
    const bool enabled = b->state & State_Enabled;
    QIcon::Mode mode = enabled ? QIcon::Normal : QIcon::Disabled;
    if (mode == QIcon::Normal && (b->state & State_MouseOver))
        mode = QIcon::Active;
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap pixmap = b->icon.pixmap(b->iconSize, dpr, mode, (b->state & State_On) ? QIcon::On : QIcon::Off);
    const QSize icon = (QSizeF(pixmap.size()) / pixmap.devicePixelRatio()).toSize();
    const int gap = iconTextGap(widget);
    const int textWidth = b->fontMetrics.horizontalAdvance(b->text);
    const bool arrow = hasMenuArrow(b);
    const int content = icon.width() + gap + textWidth + (arrow ? gap + kMenuArrowSide : 0);
    QRect r = b->rect;
    if (b->state & (State_On | State_Sunken))
        r.translate(proxy()->pixelMetric(PM_ButtonShiftHorizontal, option, widget),
                    proxy()->pixelMetric(PM_ButtonShiftVertical, option, widget));
    const int left = r.left() + std::max(0, (r.width() - content) / 2);
    QRect iconRect(left, r.top() + (r.height() - icon.height()) / 2, icon.width(), icon.height());
    QRect textRect(iconRect.right() + 1 + gap, r.top(), textWidth, r.height());
    QRect arrowRect(textRect.right() + 1 + gap, r.top() + (r.height() - kMenuArrowSide) / 2, kMenuArrowSide,
                    kMenuArrowSide);
    painter->drawPixmap(visualRect(b->direction, r, iconRect), pixmap);
    proxy()->drawItemText(painter, visualRect(b->direction, r, textRect),
                          Qt::AlignVCenter | Qt::AlignLeft | Qt::TextShowMnemonic | Qt::TextSingleLine, b->palette,
                          enabled, b->text, QPalette::ButtonText);
    if (arrow) {
        QStyleOptionToolButton indicator = *b;
        indicator.rect = visualRect(b->direction, r, arrowRect);
        proxy()->drawPrimitive(PE_IndicatorArrowDown, &indicator, painter, widget);
    }
}

QSize DesignStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                    const QWidget* widget) const
{
    QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
    // The button counted the platform's gap; it gets the design's.
    if (type == CT_PushButton && hasIconAndText(qstyleoption_cast<const QStyleOptionButton*>(option)))
        s.rwidth() += iconTextGap(widget) - kPlatformIconGap;
    // A framed tool button: its content, and the gap on either side of it
    // within the frame.
    if (const auto* b = qstyleoption_cast<const QStyleOptionToolButton*>(option);
        type == CT_ToolButton && isFramedBesideIcon(b)) {
        const int gap = iconTextGap(widget);
        const int frame = proxy()->pixelMetric(PM_DefaultFrameWidth, option, widget);
        s.setWidth(b->iconSize.width() + gap + b->fontMetrics.horizontalAdvance(b->text)
                   + (hasMenuArrow(b) ? gap + kMenuArrowSide : 0) + 2 * (gap + frame));
    }
    // A menu's section title (a separator with text) is only as tall as its
    // text: the design's small spacing, half above and half below it (it is
    // drawn centred), keeps it off the menu's edge and the item before it.
    if (const auto* m = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        type == CT_MenuItem && m && m->menuItemType == QStyleOptionMenuItem::Separator && !m->text.isEmpty())
        s.setHeight(std::max(s.height(), m->fontMetrics.height()) + iconTextGap(widget));
    return s;
}

int DesignStyle::iconTextGap(const QWidget* widget)
{
    return int(std::lround(DesignTokensRoot::design(widget).spacing.s));
}
