#pragma once

#include "core/model/FileItem.h"
#include "ui/widgets/ThemedWidget.h"

#include <QPoint>

class ThumbnailView;

// One file of the Home page's rows: its thumbnail, its name (cut in the
// middle) and how long ago it changed, 112 pixels wide. A click (or Space)
// selects it, a double click (or Return) opens it, and it can be dragged out
// as the file. It takes the keys: a screen reader meets it as a list item
// named by its file.
class RecentTile : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr double side = 112;
    static constexpr double lineSpacing = 4;

    explicit RecentTile(const FileItem& item, QWidget* parent = nullptr);

    const FileItem& item() const { return m_item; }
    void setItem(const FileItem& item);
    ThumbnailView* thumbnail() const { return m_thumbnail; }
    // The name as drawn in `width` pixels, and the date line.
    QString nameText() const;
    QString dateText() const;

    QSize sizeHint() const override;
    // A tile's size with the given tokens and font.
    static QSize tileSize(const DesignTokens& design, const QFont& font);

signals:
    void clicked(const FileItem& item);
    void doubleClicked(const FileItem& item);
    void contextMenuRequested(const FileItem& item, const QPoint& globalPos);

protected:
    void applyDesign() override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    // Its name, description and tooltip, from its file.
    void describe();
    // Room around the thumbnail for its shadow and the focus ring.
    static int shadowMargin(const DesignTokens& design);
    QRectF thumbnailRect() const;

    FileItem m_item;
    ThumbnailView* m_thumbnail;
    QPoint m_pressPos;
    bool m_pressed = false;
};
