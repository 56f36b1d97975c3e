#pragma once

#include "ui/feature/FeatureContributions.h"
#include "ui/theme/DesignTokens.h"

#include <optional>

#include <QStyledItemDelegate>

class FileListModel;
struct FileItem;

// Draws the browser's files: grid cells (thumbnail, name on up to two lines,
// size and date) or the table's cells, from the rows of a FileListModel. A
// row's thumbnail is drawn from the cache when it is there; otherwise the
// category's placeholder is drawn and the model is asked for the picture,
// which arrives with a `dataChanged` of the row. Names are plain text.
class FileItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Layout { grid, table };

    FileItemDelegate(FileListModel& model, Layout layout, QObject* parent = nullptr);

    void setDesign(const DesignTokens& design) { m_design = design; }
    const DesignTokens& design() const { return m_design; }
    // The thumbnail's side in a grid cell (points).
    void setSide(double side) { m_side = side; }
    double side() const { return m_side; }
    // The width of a grid slot (a cell and its share of the gaps): a grid
    // item is as wide, and its cell is drawn in its middle. 0: the cell's own width.
    void setSlotWidth(int width) { m_slotWidth = width; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // A grid cell is `side` + 16 points wide; its height holds the thumbnail
    // block, two lines of name and the size and date line, for `font`.
    static QSizeF gridCellSize(double side, const QFont& font);
    // Whether a row may draw the file's type icon from its name alone. A
    // folder, or a file whose name gives no type (".run", no extension), is
    // named by the same icon the tiles show, found from the file itself.
    static bool typeIconByName(const FileItem& item);
    static constexpr double cellExtraWidth = 16;
    static constexpr double thumbnailPadding = 6;
    static constexpr double blockSpacing = 6;
    static constexpr double namePadding = 4;
    static constexpr int nameMaxLines = 2;
    // The table's thumbnail side and the gap after it.
    static constexpr double rowThumbnailSide = 22;
    static constexpr double rowThumbnailGap = 8;

    // The name's lines in a grid cell `width` wide: wrapped, at most two, the
    // rest cut out of the middle of the second. Line breaks read as spaces.
    static QStringList nameLines(const QString& name, const QFont& font, double width);
    // Text for one line: line breaks and other control characters as spaces.
    static QString singleLine(const QString& text);
    // Whether the grid's size and date lines say "Added" in a cell `width`
    // wide: only when every file's line has room for it, so that the lines
    // read alike; the date alone otherwise (FileListModel::metadataText). A
    // line with no room even then is cut at its end, keeping its size.
    bool captionsSayAdded(const QFont& font, double width) const;

    // The cell actions (FeatureRegistry::cellActions, taken when the delegate
    // is made; replaceable for tests). A cell shows the first that applies
    // to its file, as a round button over its thumbnail; the view's cells
    // are painted again when an action's `changes` notifier fires.
    void setCellActions(const QList<CellAction>& actions);
    std::optional<CellAction> cellActionFor(const FileItem& item) const;
    // Where the cell action is drawn in a cell at `cellRect` (the name column's
    // cell in the table).
    QRectF cellActionRect(const QRectF& cellRect) const;
    // Runs the action of the cell at `cellRect` for row `row` when `pos` is on
    // its button; false when there is none there.
    bool triggerCellAction(int row, const QRectF& cellRect, const QPointF& pos) const;

    // Where a picture is drawn in `square`: whole, centred, in its own shape.
    static QRectF fittedRect(const QRectF& square, const QImage& image);
    // Draws a file's picture or its placeholder into `square`; with a valid
    // `edge` colour, a hairline round the picture.
    static void paintThumbnail(QPainter* p, const QRectF& square, const FileItem& item,
                               const std::optional<QImage>& image, const QColor& edge = QColor());

private:
    void paintGridCell(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintTableCell(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    std::optional<QImage> thumbnailFor(int row, double side) const;
    void paintCellAction(QPainter* p, const QRectF& cellRect, const FileItem& item, const QPalette& palette) const;
    FileListModel& m_model;
    Layout m_layout;
    DesignTokens m_design;
    double m_side = 120;
    int m_slotWidth = 0;
    QList<CellAction> m_actions;
    QList<QMetaObject::Connection> m_actionWatches;
    // The rows' changes, counted: captionsSayAdded's answer is kept until
    // the rows, the cell's width, the font or the minute change.
    quint64 m_rowsChanged = 0;
    struct CaptionFit {
        quint64 rowsChanged = 0;
        double width = -1;
        QString font;
        qint64 minute = -1;
        bool saysAdded = true;
    };
    mutable std::optional<CaptionFit> m_captionFit;
};
