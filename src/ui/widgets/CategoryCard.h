#pragma once

#include "ThemedCard.h"
#include "core/library/LibraryCollection.h"
#include "core/model/FileCategory.h"

#include <QList>
#include <QRectF>

#include <functional>

class ProgressSpinner;
class ThumbnailService;
class ThumbnailView;

// One library category on a card: its icon, title, how many files of the
// kind the library found and their total size, the newest four as
// thumbnails, and a spinner while the category still loads. The whole card
// is a button: a click (or Space or Return while it has focus) runs the
// action; the pointer over it highlights the card.
class CategoryCard : public ThemedCard {
    Q_OBJECT
public:
    // The icon's side, the preview strip's height (and thumbnail side), and
    // how many files it previews.
    static constexpr double iconSide = 34;
    static constexpr double stripHeight = 36;
    static constexpr int previewCount = 4;

    CategoryCard(FileCategory category, const LibraryCollection& collection, std::function<void()> action,
                 QWidget* parent = nullptr);
    // The same with thumbnails from another service (which must outlive the card).
    CategoryCard(FileCategory category, const LibraryCollection& collection, std::function<void()> action,
                 ThumbnailService& thumbnails, QWidget* parent = nullptr);

    FileCategory category() const { return m_category; }
    const LibraryCollection& collection() const { return m_collection; }
    // A newer slice of the category: spinner, figures and thumbnails follow.
    void setCollection(const LibraryCollection& collection);

    QString titleText() const;
    QString countText() const;
    QString bytesText() const;
    bool isHovering() const { return m_hovering; }
    // The preview thumbnails, in list order.
    const QList<ThumbnailView*>& previews() const { return m_previews; }
    const ProgressSpinner* spinner() const { return m_spinner; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Where the face's parts sit within a card of the given contents rectangle.
    struct Face {
        QRectF icon, title, figures, strip;
        double figuresBaseline = 0;
    };
    Face face() const;

protected:
    void designChanged() override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    bool hits(const QPointF& pos) const;
    void syncPreviews();
    void describe();
    void placeChildren();
    void setHovering(bool hovering);

    FileCategory m_category;
    LibraryCollection m_collection;
    std::function<void()> m_action;
    ThumbnailService& m_thumbnails;
    bool m_hovering = false;
    bool m_pressed = false;
    QList<ThumbnailView*> m_previews;
    ProgressSpinner* m_spinner = nullptr;
};
