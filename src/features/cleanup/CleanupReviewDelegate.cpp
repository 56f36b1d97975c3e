/*
 * Paints review rows and handles clicks on controls that are only drawn, not real widgets. parts()
 * is the single source of the row's geometry: painting, mouse handling and tooltips all call it,
 * so a control answers where it is seen. Ticks are written back through the model's check state
 * role, while the other actions go out through the callbacks given at construction. Painting also
 * drives thumbnail loading, since asking the model for a row's picture is what queues a missing
 * one.
 */
#include "CleanupReviewDelegate.h"

#include "core/model/Fmt.h"
#include "features/cleanup/CleanupReviewModel.h"
#include "ui/browser/FileItemDelegate.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/TextStyle.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {
const QString kRevealTip = QStringLiteral("Show in File Manager");
const QString kQuickLookTip = QStringLiteral("Quick Look");
constexpr double kSymbolSide = 15;

QFont captionFont(const QFont& base) { return TextStyles::font(TextStyle::caption, base); }

// Asks the style for its own tick box size; the application's style stands in when the option
// carries no widget.
QSizeF checkSize(const QStyleOptionViewItem& option)
{
    const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    const int w = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, option.widget);
    const int h = style->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, option.widget);
    return QSizeF(w, h);
}
} // namespace

CleanupReviewDelegate::CleanupReviewDelegate(Actions actions, QObject* parent)
    : QStyledItemDelegate(parent), m_actions(std::move(actions))
{}

// Lays the row out from both ends and gives the text what is left. In a row 400 wide with a 16
// wide tick box and a size text of 40, the box spans 8 to 24, the thumbnail 34 to 74, Quick Look
// 370 to 392, reveal 343 to 365 and the size 292 to 333, which leaves 84 to 282 for the text.
CleanupReviewDelegate::Parts CleanupReviewDelegate::parts(const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const QRectF r = QRectF(option.rect).adjusted(padding, 0, -padding, 0);
    const double cy = r.center().y();
    Parts p;
    const QSizeF check = checkSize(option);
    p.check = QRectF(r.left(), cy - check.height() / 2, check.width(), check.height());
    const double side = CleanupReviewModel::thumbnailSide;
    p.thumbnail = QRectF(p.check.right() + spacing, cy - side / 2, side, side);
    p.quickLook = QRectF(r.right() - buttonSide, cy - buttonSide / 2, buttonSide, buttonSide);
    p.reveal = p.quickLook.translated(-(buttonSide + spacing / 2), 0);
    const FileItem item = index.data(CleanupReviewModel::ItemRole).value<FileItem>();
    const double sizeWidth = QFontMetricsF(option.font).horizontalAdvance(Fmt::bytes(item.size)) + 1;
    p.size = QRectF(p.reveal.left() - spacing - sizeWidth, r.top(), sizeWidth, r.height());
    // In a very narrow row the remainder would be negative; it is held at 0 so that eliding and
    // drawing get a valid width.
    p.text = QRectF(p.thumbnail.right() + spacing, r.top(),
                    std::max(0.0, p.size.left() - spacing - p.thumbnail.right() - spacing), r.height());
    return p;
}

QSize CleanupReviewDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // Must match the two lines and the 2 pixel gap that paint() stacks. With line spacings of 17
    // and 14 the text needs 33, so the 40 pixel thumbnail wins and the row is 52 high.
    const double text =
        QFontMetricsF(option.font).lineSpacing() + 2 + QFontMetricsF(captionFont(option.font)).lineSpacing();
    const double height = std::max<double>(CleanupReviewModel::thumbnailSide, text) + 12;
    return QSize(400, int(std::ceil(height)));
}

void CleanupReviewDelegate::paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const
{
    QStyleOptionViewItem option = opt;
    // CleanupReviewModel gives no font role, so the view's font stays and parts() yields the same
    // rectangles here as in the event handlers, which skip this step.
    initStyleOption(&option, index);
    const Parts parts = CleanupReviewDelegate::parts(option, index);
    const FileItem item = index.data(CleanupReviewModel::ItemRole).value<FileItem>();
    // Null when the view shows some other model, such as a proxy; the row is then painted without
    // a picture.
    const auto* model = qobject_cast<const CleanupReviewModel*>(index.model());
    const QStyle* style = option.widget ? option.widget->style() : QApplication::style();

    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_MouseOver) {
        p->setPen(Qt::NoPen);
        p->setBrush(DesignColors::withOpacity(DesignColors::primary(option.palette), 0.05));
        p->drawRoundedRect(QRectF(option.rect).adjusted(2, 1, -2, -1), 6, 6);
    }

    // The tick box.
    QStyleOptionButton box;
    box.rect = parts.check.toRect();
    box.state = QStyle::State_Enabled
        | (index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
    box.palette = option.palette;
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, p, option.widget);

    // The thumbnail, fitted.
    FileItemDelegate::paintThumbnail(p, parts.thumbnail, item, model ? model->thumbnail(index.row()) : std::nullopt);

    // Name over reason, as one block centred on the row.
    const QFont nameFont = option.font;
    const QFont reasonFont = captionFont(option.font);
    const QFontMetricsF nameMetrics(nameFont);
    const QFontMetricsF reasonMetrics(reasonFont);
    const double block = nameMetrics.height() + 2 + reasonMetrics.height();
    // With heights of 17 and 14 the block is 33, so in a row 52 high it starts 9.5 below the top.
    const double top = parts.text.center().y() - block / 2;
    p->setFont(nameFont);
    p->setPen(DesignColors::primary(option.palette));
    const QString name = FileItemDelegate::singleLine(Fmt::shownName(item.name));
    // Cutting in the middle keeps both the start of the name and its extension in sight.
    p->drawText(QRectF(parts.text.left(), top, parts.text.width(), nameMetrics.height()),
                Qt::AlignLeft | Qt::AlignVCenter, nameMetrics.elidedText(name, Qt::ElideMiddle, parts.text.width()));
    p->setFont(reasonFont);
    p->setPen(DesignColors::secondary(option.palette));
    const QString reason = FileItemDelegate::singleLine(index.data(CleanupReviewModel::ReasonRole).toString());
    p->drawText(QRectF(parts.text.left(), top + nameMetrics.height() + 2, parts.text.width(), reasonMetrics.height()),
                Qt::AlignLeft | Qt::AlignVCenter, reasonMetrics.elidedText(reason, Qt::ElideRight, parts.text.width()));

    // The size and the two buttons.
    p->setFont(nameFont);
    // Uses the font parts() measured the size with; the pen is still the secondary colour set for
    // the reason.
    p->drawText(parts.size, Qt::AlignRight | Qt::AlignVCenter, Fmt::bytes(item.size));
    const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    const QColor symbol = DesignColors::secondary(option.palette);
    for (const auto& [rect, symbolName] : {std::pair{parts.reveal, QStringLiteral("magnifyingglass")},
                                           std::pair{parts.quickLook, QStringLiteral("eye")}}) {
        // Centres the 15 pixel symbol in its 22 pixel button, 3.5 from each side.
        const QPointF at = rect.center() - QPointF(kSymbolSide / 2, kSymbolSide / 2);
        p->drawPixmap(at, Symbols::tinted(symbolName, int(kSymbolSide), symbol, dpr));
    }
    p->restore();
}

// Returning true tells the view that the event was used up here. Mouse actions run on release,
// keys on press.
bool CleanupReviewDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                        const QModelIndex& index)
{
    if (!index.isValid())
        return false;
    const auto item = [&] { return index.data(CleanupReviewModel::ItemRole).value<FileItem>(); };
    const auto toggle = [&] {
        const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    };
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const Parts parts = CleanupReviewDelegate::parts(option, index);
        const QPointF pos = mouse->position();
        // The tick box answers 4 pixels beyond its edge, still 6 short of the thumbnail. The
        // release branch below must use the same margin, or a click could be claimed without
        // ticking anything.
        const bool onControl = parts.check.adjusted(-4, -4, 4, 4).contains(pos) || parts.reveal.contains(pos)
            || parts.quickLook.contains(pos);
        // Qt sends press, release, double click, release. On a control the last release carries
        // the second click, so acting here as well would make three; two clicks on the tick box
        // leave it as it was.
        if (event->type() == QEvent::MouseButtonDblClick) {
            if (!onControl && m_actions.open)
                m_actions.open(item());
            return true; // a double click on a control is two clicks, no more
        }
        // Nothing runs on the press, but a press on a control is claimed so that the view does not
        // treat it as its own.
        if (event->type() == QEvent::MouseButtonPress)
            return onControl;
        // A callback left empty is skipped, yet the release on its button still counts as handled.
        if (parts.check.adjusted(-4, -4, 4, 4).contains(pos))
            toggle();
        else if (parts.reveal.contains(pos) && m_actions.reveal)
            m_actions.reveal(item());
        else if (parts.quickLook.contains(pos) && m_actions.quickLook)
            m_actions.quickLook(item());
        return onControl;
    }
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Space || key == Qt::Key_Select) {
            toggle();
            return true;
        }
        return false;
    }
    default: return false;
    }
}

bool CleanupReviewDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                      const QModelIndex& index)
{
    if (event->type() == QEvent::ToolTip && index.isValid()) {
        const Parts parts = CleanupReviewDelegate::parts(option, index);
        const QPointF pos = event->pos();
        if (parts.reveal.contains(pos)) {
            QToolTip::showText(event->globalPos(), kRevealTip, view);
            return true;
        }
        if (parts.quickLook.contains(pos)) {
            QToolTip::showText(event->globalPos(), kQuickLookTip, view);
            return true;
        }
        // Away from the buttons an old tip is hidden, and returning true keeps the base class from
        // looking for one of its own.
        QToolTip::hideText();
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}
