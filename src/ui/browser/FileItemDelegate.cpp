#include "FileItemDelegate.h"

#include "FileListModel.h"
#include "core/hooks/CoreHooks.h"
#include "core/model/FileItem.h"
#include "core/model/Fmt.h"
#include "platform/themes/FileIcon.h"
#include "ui/feature/FeatureRegistry.h"
#include "ui/feature/HookNotifier.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/Symbols.h"
#include "ui/widgets/PathText.h"
#include "ui/widgets/ThemedCardModifier.h"
#include "ui/widgets/ThumbnailPlaceholder.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace {
// The selected cell's wash and the monochrome border.
constexpr double kSelectedWashColour = 0.18;
constexpr double kSelectedWashMono = 0.14;
constexpr double kSelectedBorderMono = 0.6;
constexpr double kRadiusExtra = 2;
constexpr double kNameRadiusExtra = 1;
// Between the name and the size and date line.
constexpr double kTextLineGap = 1;
// The picture's drop shadow in the colourful style.
constexpr double kShadowOpacity = 0.12;
constexpr double kShadowDy = 1;

QFont nameFont(const QFont& base) { return TextStyles::font(TextStyle::callout, base); }
QFont metadataFont(const QFont& base) { return TextStyles::font(TextStyle::caption2, base); }

// The current grid cell's ring.
constexpr double kFocusRing = 2;

// The hairline round a picture: the separator, a little stronger.
QColor pictureEdge(const QPalette& palette) { return DesignColors::withOpacity(DesignColors::primary(palette), 0.18); }

// Files whose own picture tells them apart even at a row's size.
bool showsOwnPicture(const FileItem& item)
{
    for (FileCategory c : {FileCategory::images, FileCategory::videos, FileCategory::screenshots, FileCategory::apps})
        if (item.categories.contains(c))
            return true;
    return false;
}

// The icon theme's icon for the file's type, by its extension (kept per
// extension); false when the theme has none.
bool paintTypeIcon(QPainter* p, const QRectF& square, const FileItem& item)
{
    if (!FileItemDelegate::typeIconByName(item))
        return false;
    static QHash<QString, QIcon> icons;
    const QString extension = item.pathExtension().toLower();
    auto it = icons.constFind(extension);
    if (it == icons.cend()) {
        if (icons.size() > 512)
            icons.clear();
        it = icons.insert(extension, FileIcon::forMimeType(FileIcon::mimeTypeFor(item.path, false)));
    }
    if (it->isNull())
        return false;
    it->paint(p, square.toRect());
    return true;
}

FileCategory placeholderCategory(const FileItem& item)
{
    for (FileCategory c : FileCategory::allCases())
        if (item.categories.contains(c))
            return c;
    return FileCategory::documents;
}
} // namespace

bool FileItemDelegate::typeIconByName(const FileItem& item)
{
    if (item.isFolder())
        return false;
    return !FileIcon::mimeTypeFor(item.path, false).isDefault();
}

FileItemDelegate::FileItemDelegate(FileListModel& model, Layout layout, QObject* parent)
    : QStyledItemDelegate(parent), m_model(model), m_layout(layout), m_design(DesignTokens::stored())
{
    setCellActions(FeatureRegistry::cellActions());
    auto changed = [this] { ++m_rowsChanged; };
    connect(&model, &QAbstractItemModel::modelReset, this, changed);
    connect(&model, &QAbstractItemModel::rowsInserted, this, changed);
    connect(&model, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(&model, &QAbstractItemModel::dataChanged, this,
            [changed](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                if (roles.isEmpty() || roles.contains(Qt::DisplayRole))
                    changed();
            });
}

bool FileItemDelegate::captionsSayAdded(const QFont& font, double width) const
{
    const QString fontKey = font.key();
    const qint64 minute = CoreHooks::current()->now().toSecsSinceEpoch() / 60;
    if (m_captionFit && m_captionFit->rowsChanged == m_rowsChanged && m_captionFit->width == width
        && m_captionFit->font == fontKey && m_captionFit->minute == minute)
        return m_captionFit->saysAdded;
    const QFontMetricsF metrics(font);
    bool fits = true;
    for (int row = 0; row < m_model.rowCount() && fits; ++row)
        fits = metrics.horizontalAdvance(FileListModel::metadataText(m_model.itemAt(row))) <= width;
    m_captionFit = CaptionFit{m_rowsChanged, width, fontKey, minute, fits};
    return fits;
}

void FileItemDelegate::setCellActions(const QList<CellAction>& actions)
{
    m_actions = actions;
    for (const QMetaObject::Connection& c : std::as_const(m_actionWatches))
        disconnect(c);
    m_actionWatches.clear();
    // Buttons whose look follows a state are painted again when it changes.
    auto* view = qobject_cast<QAbstractItemView*>(parent());
    if (!view)
        return;
    QWidget* viewport = view->viewport();
    for (const CellAction& a : m_actions)
        if (a.changes)
            m_actionWatches.append(
                connect(a.changes, &HookNotifier::changed, viewport, [viewport] { viewport->update(); }));
}

QString FileItemDelegate::singleLine(const QString& text)
{
    QString out = text;
    for (QChar& c : out)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return out;
}

QSizeF FileItemDelegate::gridCellSize(double side, const QFont& font)
{
    const QFontMetricsF name(nameFont(font));
    const QFontMetricsF meta(metadataFont(font));
    const double height = side + 2 * thumbnailPadding + blockSpacing + nameMaxLines * name.lineSpacing() + kTextLineGap
        + meta.lineSpacing();
    return QSizeF(side + cellExtraWidth, std::ceil(height));
}

QSize FileItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (m_layout == Layout::grid) {
        QSize cell = gridCellSize(m_side, option.font).toSize();
        if (m_slotWidth > 0)
            cell.setWidth(m_slotWidth);
        return cell;
    }
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    s.setHeight(std::max<int>(s.height(), int(rowThumbnailSide + 2 * m_design.spacing.xs)));
    return s;
}

namespace {
// Where a name may break between lines: after a space, a hyphen or an
// underscore, and before a dot (so that ".png" starts its line). Positions
// are offsets into the text, none at its ends.
QList<int> nameBreaks(const QString& text)
{
    QList<int> out;
    for (int i = 1; i < text.size(); ++i) {
        const QChar before = text.at(i - 1);
        const QChar at = text.at(i);
        if (before == QLatin1Char(' ') || before == QLatin1Char('-') || before == QLatin1Char('_')
            || (at == QLatin1Char('.') && before != QLatin1Char('.')))
            out << i;
    }
    return out;
}

// The longest start of `text` that fits `width`, cut between characters as
// the eye sees them (never inside a surrogate pair or a combining sequence);
// at least one character.
int fittingCharacters(const QString& text, const QFontMetricsF& fm, double width)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    QList<int> ends;
    for (qsizetype p = graphemes.toNextBoundary(); p > 0; p = graphemes.toNextBoundary())
        ends << int(p);
    if (ends.isEmpty())
        return int(text.size());
    qsizetype lo = 0, hi = ends.size() - 1, best = 0;
    while (lo <= hi) {
        const qsizetype mid = (lo + hi) / 2;
        if (fm.horizontalAdvance(text.left(ends[mid])) <= width) {
            best = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return ends[best];
}
} // namespace

QStringList FileItemDelegate::nameLines(const QString& name, const QFont& font, double width)
{
    const QString text = singleLine(name);
    const QFontMetricsF fm(font);
    auto fits = [&](const QString& s) { return fm.horizontalAdvance(s) <= width; };
    if (fits(text) || nameMaxLines < 2)
        return {text};
    // The first line ends at the last break that fits; a name with none that
    // fits (one long word) is cut between characters.
    int cut = 0;
    for (int b : nameBreaks(text))
        if (const QString line = text.left(b).trimmed(); !line.isEmpty() && fits(line))
            cut = b;
    const int anywhere = fittingCharacters(text, fm, width);
    auto rest = [&](int at) { return text.mid(at).trimmed(); };
    // Where breaking at a word leaves too much for the second line but
    // breaking anywhere does not, the name is shown whole.
    if (cut == 0 || (!fits(rest(cut)) && fits(rest(anywhere))))
        cut = anywhere;
    const QString first = text.left(cut).trimmed();
    const QString second = rest(cut);
    if (second.isEmpty())
        return {first};
    // What still does not fit is cut out of the middle of the second line, so
    // the end of the name (its extension) stays.
    return {first, fits(second) ? second : fm.elidedText(second, Qt::ElideMiddle, width)};
}

QRectF FileItemDelegate::fittedRect(const QRectF& square, const QImage& image)
{
    // Fit: the whole picture, centred, keeping its shape.
    const QSizeF natural = image.deviceIndependentSize();
    const QSizeF fitted = natural.isEmpty() ? square.size() : natural.scaled(square.size(), Qt::KeepAspectRatio);
    return QRectF(square.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
}

void FileItemDelegate::paintThumbnail(QPainter* p, const QRectF& square, const FileItem& item,
                                      const std::optional<QImage>& image, const QColor& edge)
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::SmoothPixmapTransform);
    if (image && !image->isNull()) {
        const QRectF target = fittedRect(square, *image);
        const QSizeF fitted = target.size();
        // Scaled once per picture and size, then copied on every frame.
        const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
        const QSize pixels = (fitted * dpr).toSize().expandedTo(QSize(1, 1));
        const QString key =
            QStringLiteral("browser-thumb:%1:%2x%3").arg(image->cacheKey()).arg(pixels.width()).arg(pixels.height());
        QPixmap scaled;
        if (!QPixmapCache::find(key, &scaled)) {
            scaled = QPixmap::fromImage(image->scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            scaled.setDevicePixelRatio(dpr);
            QPixmapCache::insert(key, scaled);
        }
        p->drawPixmap(target.topLeft(), scaled);
        if (edge.isValid() && !image->hasAlphaChannel()) {
            // A hairline round an opaque picture, so a white page shows its
            // edge on a white ground (an icon keeps its own shape).
            p->setPen(QPen(edge, 1));
            p->setBrush(Qt::NoBrush);
            p->drawRect(target.adjusted(0.5, 0.5, -0.5, -0.5));
        }
    } else {
        const FileCategory category = placeholderCategory(item);
        const double side = square.width();
        const double inset = side * ThumbnailPlaceholder::inset;
        const QRectF tile = square.adjusted(inset, inset, -inset, -inset);
        p->fillPath(Surfaces::roundedRect(tile, side * ThumbnailPlaceholder::radius),
                    DesignColors::withOpacity(category.tint(), ThumbnailPlaceholder::fillOpacity));
        const int symbol = std::max(1, int(std::lround(side * ThumbnailPlaceholder::symbol)));
        const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
        p->drawPixmap(square.center() - QPointF(symbol / 2.0, symbol / 2.0),
                      Symbols::tinted(category.symbol(), symbol,
                                      DesignColors::withOpacity(category.tint(), ThumbnailPlaceholder::symbolOpacity),
                                      dpr));
    }
    p->restore();
}

std::optional<QImage> FileItemDelegate::thumbnailFor(int row, double side) const
{
    std::optional<QImage> image = m_model.cachedThumbnail(row, side);
    if (!image)
        m_model.requestThumbnail(row, side);
    return image;
}

std::optional<CellAction> FileItemDelegate::cellActionFor(const FileItem& item) const
{
    for (const CellAction& a : m_actions)
        if (a.trigger && (!a.appliesTo || a.appliesTo(item)))
            return a;
    return std::nullopt;
}

QRectF FileItemDelegate::cellActionRect(const QRectF& cellRect) const
{
    if (m_layout == Layout::table)
        return QRectF(cellRect.left() + m_design.spacing.xs, cellRect.center().y() - rowThumbnailSide / 2,
                      rowThumbnailSide, rowThumbnailSide);
    // Over the bottom right corner of the thumbnail.
    const double blockSide = m_side + 2 * thumbnailPadding;
    const QRectF square(cellRect.center().x() - blockSide / 2 + thumbnailPadding, cellRect.top() + thumbnailPadding,
                        m_side, m_side);
    const double d = std::clamp(m_side / 4, 20.0, 32.0);
    const double inset = std::min(6.0, m_side / 20);
    return QRectF(square.right() - d - inset, square.bottom() - d - inset, d, d);
}

bool FileItemDelegate::triggerCellAction(int row, const QRectF& cellRect, const QPointF& pos) const
{
    if (m_actions.isEmpty() || row < 0 || row >= m_model.rowCount())
        return false;
    const FileItem item = m_model.itemAt(row);
    const std::optional<CellAction> action = cellActionFor(item);
    if (!action || !cellActionRect(cellRect).contains(pos))
        return false;
    QList<FileItem> displayed;
    displayed.reserve(m_model.rowCount());
    for (int r = 0; r < m_model.rowCount(); ++r)
        displayed.append(m_model.itemAt(r));
    action->trigger(item, displayed);
    return true;
}

void FileItemDelegate::paintCellAction(QPainter* p, const QRectF& cellRect, const FileItem& item,
                                       const QPalette& palette) const
{
    const std::optional<CellAction> action = cellActionFor(item);
    if (!action)
        return;
    const QRectF r = cellActionRect(cellRect);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    const bool tinted = action->highlighted && action->highlighted(item);
    p->setBrush(tinted ? DesignColors::accent(palette) : DesignColors::withOpacity(QColor(Qt::black), 0.55));
    p->drawEllipse(r);
    const int side = int(r.width() * 0.5);
    const QString symbol = action->symbolFor ? action->symbolFor(item) : action->symbol;
    const QPixmap glyph =
        Symbols::tinted(symbol, side, QColor(Qt::white), p->device() ? p->device()->devicePixelRatioF() : 1.0);
    p->drawPixmap(QPointF(r.center().x() - side / 2.0, r.center().y() - side / 2.0), glyph);
    p->restore();
}

void FileItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= m_model.rowCount())
        return;
    if (m_layout == Layout::grid)
        paintGridCell(painter, option, index);
    else
        paintTableCell(painter, option, index);
}

void FileItemDelegate::paintGridCell(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const FileItem& item = m_model.itemAt(index.row());
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& pal = option.palette;
    const QColor accent = DesignColors::accent(pal);
    const QSizeF cell = gridCellSize(m_side, option.font);
    const QRectF slot(option.rect);
    const QRectF box(slot.center().x() - cell.width() / 2, slot.top(), cell.width(), cell.height());

    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // The thumbnail block: the picture, its padding and the selection wash.
    const double blockSide = m_side + 2 * thumbnailPadding;
    const QRectF block(box.center().x() - blockSide / 2, box.top(), blockSide, blockSide);
    const double radius = m_design.radius.control + kRadiusExtra;
    if (selected) {
        const QPainterPath shape = Surfaces::roundedRect(block, radius);
        p->fillPath(shape,
                    DesignColors::withOpacity(accent, m_design.usesColor ? kSelectedWashColour : kSelectedWashMono));
        if (!m_design.usesColor) {
            p->setPen(QPen(DesignColors::withOpacity(accent, kSelectedBorderMono), 1));
            p->drawPath(Surfaces::roundedRect(block.adjusted(0.5, 0.5, -0.5, -0.5), radius));
        }
    }
    const QRectF square = block.adjusted(thumbnailPadding, thumbnailPadding, -thumbnailPadding, -thumbnailPadding);
    const std::optional<QImage> image = thumbnailFor(index.row(), m_side);
    // The shadow falls from the picture itself (a wide photo casts a wide
    // one); a picture with transparency (an icon) casts none.
    if (image && !image->isNull() && !image->hasAlphaChannel() && m_design.usesColor)
        Surfaces::paintShadow(*p, fittedRect(square, *image).adjusted(1, 1, -1, -1), 2, kShadowOpacity, 3, kShadowDy);
    // Without a shadow (the minimal style) a picture gets a hairline edge.
    paintThumbnail(p, square, item, image, m_design.usesColor ? QColor() : pictureEdge(pal));
    if (option.state & QStyle::State_HasFocus) {
        // The current cell while the grid has the keys.
        p->setPen(QPen(accent, kFocusRing));
        p->setBrush(Qt::NoBrush);
        p->drawPath(Surfaces::roundedRect(
            block.adjusted(kFocusRing / 2, kFocusRing / 2, -kFocusRing / 2, -kFocusRing / 2), radius));
    }
    paintCellAction(p, slot, item, pal);

    // The name, on up to two lines, then the size and date.
    const QFont nf = nameFont(option.font);
    const QFontMetricsF nm(nf);
    const double textWidth = box.width() - 2 * namePadding;
    const QStringList lines = nameLines(Fmt::shownName(item.name), nf, textWidth);
    double y = block.bottom() + blockSpacing;
    p->setFont(nf);
    for (const QString& line : lines) {
        const double w = std::min(textWidth, nm.horizontalAdvance(line));
        const QRectF lineRect(box.center().x() - w / 2 - namePadding, y, w + 2 * namePadding, nm.lineSpacing());
        if (selected)
            p->fillPath(Surfaces::roundedRect(lineRect, m_design.radius.small + kNameRadiusExtra),
                        DesignColors::selectionFill(pal));
        p->setPen(selected ? pal.color(QPalette::HighlightedText) : DesignColors::primary(pal));
        p->drawText(lineRect, Qt::AlignCenter | Qt::TextSingleLine, line);
        y += nm.lineSpacing();
    }
    // The size and date line keeps its place below two lines of name.
    y = block.bottom() + blockSpacing + nameMaxLines * nm.lineSpacing() + kTextLineGap;
    const QFont mf = metadataFont(option.font);
    const QFontMetricsF mm(mf);
    p->setFont(mf);
    p->setPen(DesignColors::secondary(pal));
    // Every tile's line in one form; cut at its end, never without its size.
    const QString meta = mm.elidedText(FileListModel::metadataText(item, captionsSayAdded(mf, box.width())),
                                       Qt::ElideRight, box.width());
    p->drawText(QRectF(box.left(), y, box.width(), mm.lineSpacing()),
                Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, meta);
    p->restore();
}

void FileItemDelegate::paintTableCell(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const FileItem& item = m_model.itemAt(index.row());
    // The row's background and selection as the style draws them, no text
    // and no focus frame (the table marks its current row itself).
    opt.text.clear();
    opt.state &= ~QStyle::State_HasFocus;
    opt.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, p, widget);

    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& pal = option.palette;
    QRectF r = QRectF(option.rect).adjusted(m_design.spacing.xs, 0, -m_design.spacing.xs, 0);
    QColor color = selected ? pal.color(QPalette::HighlightedText) : DesignColors::secondary(pal);
    Qt::TextElideMode elide = Qt::ElideRight;
    QString text;
    switch (index.column()) {
    case FileListModel::nameColumn: {
        const QRectF square(r.left(), r.center().y() - rowThumbnailSide / 2, rowThumbnailSide, rowThumbnailSide);
        // At a row's size a page or an archive reads by its type's icon; a
        // picture, a film or an application by its own.
        if (showsOwnPicture(item) || !paintTypeIcon(p, square, item))
            paintThumbnail(p, square, item, thumbnailFor(index.row(), rowThumbnailSide), pictureEdge(pal));
        paintCellAction(p, QRectF(option.rect), item, pal);
        r.setLeft(square.right() + rowThumbnailGap);
        text = Fmt::shownName(item.name);
        elide = Qt::ElideMiddle;
        color = selected ? pal.color(QPalette::HighlightedText) : DesignColors::primary(pal);
        break;
    }
    case FileListModel::folderColumn:
        // The start of a path says where it is and its end which folder: a
        // narrow column loses the folders between (the whole path is the
        // row's tooltip).
        text = index.data().toString();
        break;
    default: text = index.data().toString(); break;
    }
    p->save();
    p->setFont(option.font);
    p->setPen(color);
    const QFontMetricsF fm(option.font);
    const QString line = singleLine(text);
    p->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                index.column() == FileListModel::folderColumn ? PathText::elided(line, fm, r.width())
                                                              : fm.elidedText(line, elide, r.width()));
    p->restore();
}
