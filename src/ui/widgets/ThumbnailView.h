#pragma once

#include "core/model/FileCategory.h"
#include "core/model/FileItem.h"

#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QWidget>

#include <optional>

class QPainter;
class QVariantAnimation;
class ThumbnailService;

// One file's thumbnail in a square of `side` pixels: the category's
// placeholder at once, then the picture from the thumbnail service, faded in
// when it arrives.
//
// The picture is asked for when the view is first painted (so a view that is
// never on screen asks for nothing) at one of five square sizes, and the
// request is dropped when the view is hidden; the service still finishes the
// picture and caches it. A picture already cached shows at once, without a
// fade. Only a change of the file's path asks again: a new side or content
// mode draws the picture it has.
class ThumbnailView : public QWidget {
    Q_OBJECT
public:
    // fit: the whole picture, with empty bands; fill: the square covered, cropped.
    enum class ContentMode { fit, fill };

    ThumbnailView(const FileItem& item, double side, ContentMode contentMode, QWidget* parent = nullptr);
    // The same over another service (which must outlive the view).
    ThumbnailView(const FileItem& item, double side, ContentMode contentMode, ThumbnailService& service,
                  QWidget* parent = nullptr);
    ~ThumbnailView() override;

    const FileItem& item() const { return m_item; }
    // A file of another path drops the running request (the earlier picture
    // stays until the new one arrives); the same path only updates the record.
    void setItem(const FileItem& item);
    double side() const { return m_side; }
    void setSide(double side);
    ContentMode contentMode() const { return m_contentMode; }
    void setContentMode(ContentMode mode);
    // Clipping of the square to a rounded rectangle of this radius (0: none),
    // with an optional hairline border in the separator colour inside it (in
    // the fit mode, round an opaque picture itself, so a white page shows
    // its edge; an icon with transparency keeps its own shape).
    void setCornerRadius(double radius);
    void setBorder(bool border);

    const std::optional<QImage>& image() const { return m_image; }
    // Whether a request is under way.
    bool isLoading() const { return m_loading; }

    QSize sizeHint() const override;

    // The square side a view of `side` asks the service for: 48, 96, 160, 256
    // or 512, the first that is at least `side` (512 for larger sides and for
    // a side that is not a number).
    static int requestedSide(double side);
    // The category whose placeholder a file shows: its first category, or
    // documents when it has none.
    static FileCategory placeholderCategory(const FileItem& item);
    static QString placeholderSymbol(FileCategory category);

    // Drawing shared with item delegates that show thumbnails without a view.
    static void paintPlaceholder(QPainter& p, const QRectF& square, FileCategory category);
    static void paintImage(QPainter& p, const QRectF& square, const QImage& image, ContentMode mode);
    // The placeholder drawn once into a pixmap of `side`, kept in the
    // application's pixmap cache.
    static QPixmap placeholderPixmap(FileCategory category, double side, qreal devicePixelRatio);

signals:
    void imageChanged();

protected:
    void paintEvent(QPaintEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void startLoading();
    void cancelLoading();
    void load(QString path, int requested, quint64 generation);
    QPixmap renderedImage(const QSizeF& square, qreal devicePixelRatio);

    FileItem m_item;
    double m_side;
    ContentMode m_contentMode;
    ThumbnailService& m_service;
    double m_cornerRadius = 0;
    bool m_border = false;

    std::optional<QImage> m_image;
    // The path whose request was last started (or answered), so that a view
    // asks once per path while it stays on screen.
    QString m_requestedPath;
    bool m_loading = false;
    // The picture shown was not kept by the service: ask again when shown.
    bool m_retryWhenShown = false;
    // Bumped whenever a running request is dropped: a result that comes back
    // for an older generation is not applied.
    quint64 m_generation = 0;
    // The picture as last drawn, and the square it was drawn for.
    QPixmap m_rendered;
    QSizeF m_renderedFor;
    double m_opacity = 1;
    QVariantAnimation* m_fade = nullptr;
};
