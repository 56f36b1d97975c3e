/*
 * Draws one search result: picture at the left, name over folder in the middle, date over size at
 * the right. The index supplies just a row number; the file and the highlight are read from the
 * model, so a change of either there needs a repaint of the list. Widths are settled from the
 * outside in: the picture and the date column take theirs first, and the text gets what remains.
 */
#include "QuickSearchRow.h"

#include "core/model/Fmt.h"
#include "core/services/ThumbnailService.h"
#include "features/quicksearch/QuickSearchModel.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/DesignTokensRoot.h"
#include "ui/widgets/PathText.h"
#include "ui/widgets/StyledIcon.h"

#include <QDir>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

QuickSearchRow::QuickSearchRow(QuickSearchModel& model, QObject* parent) : QStyledItemDelegate(parent), m_model(&model)
{}

// QFileInfo::path() drops the last part, so "/home/u/docs/a.pdf" passes "/home/u/docs" on to be
// shortened against `home`.
QString QuickSearchRow::folderLine(const FileItem& item, const QString& home)
{
    return Fmt::homeAbbreviated(QFileInfo(item.path).path(), home);
}

QSize QuickSearchRow::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // The list lays every row out as wide as its viewport, whatever it asks;
    // it asks for no width of its own. (The option's rectangle here is the
    // list's content, as wide as the list once was: a row that asked for it
    // kept the list that wide after its scroll bar came, cut under it.)
    return {0, height};
}

void QuickSearchRow::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // A row past the end of the results paints nothing; without this the lookup below would read
    // outside the list.
    if (!m_model || index.row() >= m_model->results().size())
        return;
    const FileItem& item = m_model->results()[index.row()];
    const bool selected = index.row() == m_model->selectedIndex();
    const DesignTokens& design = DesignTokensRoot::design(qobject_cast<const QWidget*>(option.widget));
    const QPalette& pal = option.palette;

    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(option.rect).adjusted(0, 1, 0, -1);
    const QColor fill = DesignColors::selectionFill(pal);
    if (selected) {
        QPainterPath path;
        path.addRoundedRect(r, design.radius.control, design.radius.control);
        p->fillPath(path, fill);
    }
    const QRectF content = r.adjusted(10, 4, -10, -4);

    // Thumbnail, or the category's symbol while there is none.
    const QRectF thumb(content.left(), content.center().y() - thumbnailSide / 2.0, thumbnailSide, thumbnailSide);
    if (const auto image =
            ThumbnailService::shared().cachedThumbnail(item.url(), QSizeF(thumbnailSide, thumbnailSide))) {
        // The whole image fits in the square, centred: one of 400 by 200 takes the full width and
        // half the height.
        QSizeF s = image->size().scaled(thumb.size().toSize(), Qt::KeepAspectRatio);
        p->drawImage(QRectF(thumb.center() - QPointF(s.width() / 2, s.height() / 2), s), *image);
    } else {
        const FileCategory category =
            item.categories.isEmpty() ? FileCategory(FileCategory::documents) : item.categories.values().first();
        StyledIcon::paint(*p, thumb.topLeft(), category.symbol(), category.tint(), thumbnailSide, design, pal);
    }

    // The folder and the date read as the secondary text does: on the
    // selection's fill, white at 0.8 and 0.85 from there up.
    const QColor white(Qt::white);
    const QColor primary = selected ? white : pal.color(QPalette::Text);
    const QColor folderColour =
        selected ? DesignColors::readable(DesignColors::withOpacity(white, 0.8), {fill}) : DesignColors::secondary(pal);
    const QColor metaColour = selected ? DesignColors::readable(DesignColors::withOpacity(white, 0.85), {fill})
                                       : DesignColors::secondary(pal);

    QFont caption = option.font;
    // Two points smaller, but at least 7: 10 gives 8, and 8 gives 7. A font sized in pixels
    // reports -1 points and gets 7 too.
    caption.setPointSizeF(std::max(7.0, option.font.pointSizeF() - 2));
    const QFontMetrics fm(option.font), cm(caption);

    const QString date = Fmt::relativeDate(item.effectiveDate());
    const QString size = Fmt::itemSize(item);
    const int metaWidth = std::max(cm.horizontalAdvance(date), cm.horizontalAdvance(size));
    const QRectF meta(content.right() - metaWidth, content.top(), metaWidth, content.height());
    // Ten pixels stay free on both sides: with the picture ending at 50 and the date column
    // starting at 400, the text runs from 60 to 390, 330 wide.
    const QRectF text(thumb.right() + 10, content.top(), meta.left() - 10 - thumb.right() - 10, content.height());

    // Both lines and a gap of 2 are centred as one block: heights of 16 and 13 give 31, so the
    // name starts 15.5 above the middle and the folder 18 below the name's top.
    const qreal lineH = fm.height() + cm.height() + 2;
    const qreal top = content.center().y() - lineH / 2;
    p->setPen(primary);
    p->setFont(option.font);
    p->drawText(QRectF(text.left(), top, text.width(), fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                fm.elidedText(Fmt::shownName(item.name), Qt::ElideMiddle, int(text.width())));
    p->setFont(caption);
    p->setPen(folderColour);
    p->drawText(QRectF(text.left(), top + fm.height() + 2, text.width(), cm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                PathText::elided(folderLine(item, QDir::homePath()), QFontMetricsF(caption), text.width()));
    p->setPen(metaColour);
    // Date and size are centred as a block of their own, both in the caption font: a height of 13
    // gives 28, starting 14 above the middle.
    const qreal metaTop = content.center().y() - (2 * cm.height() + 2) / 2;
    p->drawText(QRectF(meta.left(), metaTop, meta.width(), cm.height()), Qt::AlignRight | Qt::AlignVCenter, date);
    p->drawText(QRectF(meta.left(), metaTop + cm.height() + 2, meta.width(), cm.height()),
                Qt::AlignRight | Qt::AlignVCenter, size);
    p->restore();
}
