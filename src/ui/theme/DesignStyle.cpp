#include "DesignStyle.h"

#include "ui/theme/DesignColors.h"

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
    QProxyStyle::drawControl(element, option, painter, widget);
}
