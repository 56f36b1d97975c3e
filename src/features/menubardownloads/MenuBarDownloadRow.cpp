/*
 * Shows one download and tells a click from a drag by a single piece of state, the remembered
 * press position. A left press sets it, moving far enough clears it and starts a drag, and a
 * release that still finds it set counts as a click. Hovering only switches the painted highlight.
 * The information line is rebuilt on a shared ticker so that its relative date doesn't go stale.
 */
#include "MenuBarDownloadRow.h"

#include "core/model/Fmt.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/TextStyle.h"
#include "ui/widgets/ElidingLabel.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/MinuteTicker.h"
#include "ui/widgets/PlainText.h"
#include "ui/widgets/StyledIcon.h"
#include "ui/widgets/ThumbnailView.h"

#include <QApplication>
#include <QDrag>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
constexpr double kThumbnailSide = 34;
constexpr double kBadgeSize = 15;
} // namespace

MenuBarDownloadRow::MenuBarDownloadRow(const FileItem& item, const std::optional<QString>& sourceName,
                                       const QString& sourceSymbol, QWidget* parent)
    : ThemedWidget(parent), m_item(item), m_sourceName(sourceName)
{
    setAttribute(Qt::WA_Hover);
    // With tracking on, moves arrive without a button held too, which is why the move handler
    // checks the buttons.
    setMouseTracking(true);
    PlainText::setToolTip(this, Fmt::shownName(item.path));
    setAccessibleName(item.name);
    setAccessibleDescription(QStringLiteral("button"));

    auto* row = new QHBoxLayout(this);
    row->setSpacing(10);
    // The thumbnail, with the source's badge over its bottom-trailing corner.
    auto* thumbBox = new QWidget(this);
    // The box is 37 pixels a side, 3 more than the thumbnail, which leaves room for the badge to
    // stick out at the corner.
    thumbBox->setFixedSize(int(kThumbnailSide) + 3, int(kThumbnailSide) + 3);
    m_thumbnail = new ThumbnailView(item, kThumbnailSide, ThumbnailView::ContentMode::fit, thumbBox);
    m_thumbnail->setGeometry(0, 0, int(kThumbnailSide), int(kThumbnailSide));
    if (sourceName) {
        m_badge = new StyledIcon(sourceSymbol, DesignColors::named(DesignColors::Named::blue), kBadgeSize, thumbBox);
        // The badge starts at 34 - 15 + 3 = 22 and is 15 wide, so it ends exactly at the box's
        // edge of 37.
        m_badge->setGeometry(int(kThumbnailSide - kBadgeSize) + 3, int(kThumbnailSide - kBadgeSize) + 3,
                             int(kBadgeSize), int(kBadgeSize));
    }
    row->addWidget(thumbBox);

    auto* text = new QVBoxLayout();
    text->setSpacing(1);
    // Both lines cut to the row's width: the name in its middle (its start
    // and its extension both tell), the information at its end; whole in
    // their tooltips. They take no clicks (a press starts the row's drag)
    // but show their tooltips; elsewhere the row's own, the path, shows.
    m_name = new ElidingLabel(Fmt::shownName(item.name), Qt::ElideMiddle, this);
    m_info = new ElidingLabel(infoText(), Qt::ElideRight, this);
    // Its "5 min. ago" stays true while shown.
    connect(&MinuteTicker::shared(), &MinuteTicker::ticked, m_info, [this] { m_info->setText(infoText()); });
    text->addWidget(m_name);
    text->addWidget(m_info);
    row->addLayout(text, 1);
    // Presses on the thumbnail or badge fall through to the row, which handles clicks and drags
    // itself.
    thumbBox->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Comes last because it uses the layout, the thumbnail and the information label, which must
    // exist by then.
    applyDesign();
}

// Joins source, size and date in that order with middle dots. An unknown source or an empty size
// is dropped along with its separator, so the line may be just the date.
QString MenuBarDownloadRow::infoText() const
{
    QStringList parts;
    if (m_sourceName)
        parts.append(*m_sourceName);
    if (const QString size = Fmt::itemSize(m_item); !size.isEmpty())
        parts.append(size);
    parts.append(Fmt::relativeDate(m_item.effectiveDate()));
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString MenuBarDownloadRow::shownName() const { return m_name->text(); }

void MenuBarDownloadRow::applyDesign()
{
    const bool color = design().usesColor;
    // One pixel more above and below in a design that uses color, making the row two pixels
    // taller.
    layout()->setContentsMargins(8, color ? 4 : 3, 8, color ? 4 : 3);
    m_thumbnail->setCornerRadius(design().radius.small);
    m_info->setFont(TextStyles::font(TextStyle::caption));
    Labels::setForeground(m_info, DesignColors::secondary(palette()));
    update();
}

void MenuBarDownloadRow::paintEvent(QPaintEvent*)
{
    if (!m_hovering)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), design().radius.control, design().radius.control);
    p.fillPath(path, DesignColors::withOpacity(DesignColors::accent(palette()), design().usesColor ? 0.18 : 0.14));
}

void MenuBarDownloadRow::enterEvent(QEnterEvent* e)
{
    ThemedWidget::enterEvent(e);
    m_hovering = true;
    update();
}

void MenuBarDownloadRow::leaveEvent(QEvent* e)
{
    ThemedWidget::leaveEvent(e);
    m_hovering = false;
    update();
}

void MenuBarDownloadRow::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        m_pressAt = e->position().toPoint();
    // Accepted for every button, so the press doesn't travel on to the parent widget.
    e->accept();
}

void MenuBarDownloadRow::mouseMoveEvent(QMouseEvent* e)
{
    // The distance is the sum of both axes: with a start distance of 10, moving 6 across and 3
    // down gives 9 and is not yet a drag.
    if (!m_pressAt || !(e->buttons() & Qt::LeftButton)
        || (e->position().toPoint() - *m_pressAt).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared before the drag runs its own event loop, so that further moves can't start a second
    // drag and a release afterwards isn't taken for a click.
    m_pressAt.reset();
    // A drag carries the file's URL only, never its contents.
    auto* mime = new QMimeData();
    mime->setUrls({m_item.url()});
    // The drag takes ownership of the mime data, and Qt deletes the drag object once it has
    // finished.
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    // The picture under the pointer is the row itself, cut to its first 200 pixels when it is
    // wider.
    drag->setPixmap(grab(QRect(0, 0, std::min(width(), 200), height())));
    drag->exec(Qt::CopyAction);
}

void MenuBarDownloadRow::mouseReleaseEvent(QMouseEvent* e)
{
    // Without a remembered press, the release belongs to a drag or to a press that began
    // elsewhere.
    if (e->button() != Qt::LeftButton || !m_pressAt)
        return;
    // Forgotten even when the release falls outside the row, so a cancelled click leaves nothing
    // behind for the next one.
    m_pressAt.reset();
    if (rect().contains(e->position().toPoint()))
        emit clicked(m_item, e->modifiers().testFlag(Qt::AltModifier));
}
