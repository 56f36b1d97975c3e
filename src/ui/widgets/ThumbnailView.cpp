/*
 * Painting drives the loading: each paint calls `startLoading`, which takes a cached picture at
 * once or starts a coroutine that waits for the service. The arriving picture is stored, faded in
 * by an animation that changes `m_opacity`, and drawn over the fading placeholder.
 * `m_requestedPath` stops later paints from asking again, and `m_generation` makes the result of a
 * dropped request be ignored. `m_rendered` holds the scaled and clipped picture, so whatever
 * alters its look has to clear it.
 */
#include "ThumbnailView.h"

#include "ThemedCardModifier.h"
#include "ThumbnailPlaceholder.h"
#include "core/services/ThumbnailService.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/Symbols.h"

#include <QCoroTask>
#include <QHideEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QPointer>
#include <QVariantAnimation>

#include <array>
#include <cmath>

namespace {
// The five square sides asked of the service.
constexpr std::array<int, 5> kRequestedSides{48, 96, 160, 256, 512};
// The fade-in of an arriving picture.
constexpr int kFadeMs = 150;
} // namespace

ThumbnailView::ThumbnailView(const FileItem& item, double side, ContentMode contentMode, QWidget* parent)
    : ThumbnailView(item, side, contentMode, ThumbnailService::shared(), parent)
{}

ThumbnailView::ThumbnailView(const FileItem& item, double side, ContentMode contentMode, ThumbnailService& service,
                             QWidget* parent)
    : QWidget(parent), m_item(item), m_side(side), m_contentMode(contentMode), m_service(service)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Fit bands and rounded corners leave parts of the widget unpainted, so the background behind
    // them still has to be drawn.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_fade = new QVariantAnimation(this);
    m_fade->setDuration(kFadeMs);
    m_fade->setEasingCurve(QEasingCurve::OutCubic);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_opacity = v.toDouble();
        update();
    });
}

ThumbnailView::~ThumbnailView() = default;

// Picks the first size that is large enough: 48 gives 48, 96.5 gives 160 and 600 gives 512. Zero
// and negative sides give 48.
int ThumbnailView::requestedSide(double side)
{
    if (std::isnan(side))
        return kRequestedSides.back();
    for (const int s : kRequestedSides)
        if (side <= s)
            return s;
    return kRequestedSides.back();
}

FileCategory ThumbnailView::placeholderCategory(const FileItem& item)
{
    const QList<FileCategory> cats = item.categories.values();
    return cats.isEmpty() ? FileCategory(FileCategory::documents) : cats.first();
}

QString ThumbnailView::placeholderSymbol(FileCategory category)
{
    // There is no default label, so a compiler that checks enum switches can point out a category
    // left out here. The return after the switch covers any other value.
    switch (category) {
    case FileCategory::images: return QStringLiteral("photo.on.rectangle.angled");
    case FileCategory::videos: return QStringLiteral("film.stack");
    case FileCategory::music: return QStringLiteral("music.note.list");
    case FileCategory::documents: return QStringLiteral("doc.richtext");
    case FileCategory::archives: return QStringLiteral("archivebox");
    case FileCategory::apps: return QStringLiteral("app.badge");
    case FileCategory::screenshots: return QStringLiteral("camera.viewfinder");
    case FileCategory::installers: return QStringLiteral("shippingbox");
    }
    return QStringLiteral("doc.richtext");
}

void ThumbnailView::paintPlaceholder(QPainter& p, const QRectF& square, FileCategory category)
{
    // The shorter side sets the proportions. For a side of 100 the inset is 8, the tile 84 wide
    // with corner radius 12, and the symbol 30.
    const double side = std::min(square.width(), square.height());
    const double inset = side * ThumbnailPlaceholder::inset;
    const QRectF box = square.adjusted(inset, inset, -inset, -inset);
    const QColor tint = category.tint();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.fillPath(Surfaces::roundedRect(box, side * ThumbnailPlaceholder::radius),
               DesignColors::withOpacity(tint, ThumbnailPlaceholder::fillOpacity));
    const int px = std::max(1, int(std::lround(side * ThumbnailPlaceholder::symbol)));
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QPixmap symbol = Symbols::tinted(placeholderSymbol(category), px,
                                           DesignColors::withOpacity(tint, ThumbnailPlaceholder::symbolOpacity), dpr);
    // The null source rectangle stands for the whole pixmap, so the symbol fills `px` by `px`
    // logical units whatever its pixel density.
    p.drawPixmap(QRectF(box.center() - QPointF(px / 2.0, px / 2.0), QSizeF(px, px)), symbol, QRectF());
    p.restore();
}

void ThumbnailView::paintImage(QPainter& p, const QRectF& square, const QImage& image, ContentMode mode)
{
    if (image.isNull() || square.isEmpty())
        return;
    const QSizeF source = image.size();
    // A 400 by 200 image in a square of 100 becomes 100 by 50 in fit mode, with bands of 25 above
    // and below. In fill mode it becomes 200 by 100, and the clip cuts 50 from each side.
    QSizeF drawn =
        source.scaled(square.size(), mode == ContentMode::fit ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
    QRectF target(QPointF(0, 0), drawn);
    target.moveCenter(square.center());
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Intersecting keeps a clip the caller has set, such as the rounded corners from
    // `renderedImage`.
    p.setClipRect(square, Qt::IntersectClip);
    p.drawImage(target, image, QRectF(QPointF(0, 0), source));
    p.restore();
}

void ThumbnailView::setItem(const FileItem& item)
{
    // Compared before `m_item` is overwritten, since afterwards the paths would always match.
    const bool samePath = item.path == m_item.path;
    m_item = item;
    if (samePath) {
        update();
        return;
    }
    // Clears the requested path too, so the paint that follows asks for the new file.
    cancelLoading();
    // The earlier picture stays until the new one arrives.
    update();
}

void ThumbnailView::setSide(double side)
{
    if (side == m_side)
        return;
    m_side = side;
    m_rendered = QPixmap();
    updateGeometry();
    update();
}

void ThumbnailView::setContentMode(ContentMode mode)
{
    if (mode == m_contentMode)
        return;
    m_contentMode = mode;
    // `renderedImage` checks only size and pixel ratio, so a change of mode has to drop the old
    // rendering here. The corner radius needs the same.
    m_rendered = QPixmap();
    update();
}

void ThumbnailView::setCornerRadius(double radius)
{
    if (radius == m_cornerRadius)
        return;
    m_cornerRadius = radius;
    m_rendered = QPixmap();
    update();
}

void ThumbnailView::setBorder(bool border)
{
    if (border == m_border)
        return;
    // The border is drawn over the picture on each paint and is not part of `m_rendered`, which
    // therefore stays valid.
    m_border = border;
    update();
}

QSize ThumbnailView::sizeHint() const
{
    // Converting a NaN or infinite value to int is undefined, so those give 0. A side of 47.2
    // gives 48.
    const int s = std::isfinite(m_side) ? std::max(0, int(std::ceil(m_side))) : 0;
    return QSize(s, s);
}

// Runs on each paint and does its work once per path. An item with an empty path matches the
// cleared `m_requestedPath` and asks for nothing.
void ThumbnailView::startLoading()
{
    if (m_requestedPath == m_item.path)
        return;
    m_requestedPath = m_item.path;
    const int requested = requestedSide(m_side);
    // A picture the service holds already shows at once, unfaded.
    if (std::optional<QImage> cached = m_service.cachedThumbnail(m_item.url(), QSizeF(requested, requested))) {
        // A fade still running for an earlier picture would keep overwriting the opacity set
        // below.
        m_fade->stop();
        m_opacity = 1;
        m_image = std::move(cached);
        m_rendered = QPixmap();
        emit imageChanged();
        return;
    }
    m_loading = true;
    load(m_item.path, requested, m_generation);
}

void ThumbnailView::cancelLoading()
{
    // The coroutine is not stopped, it only finds a different generation on return. Clearing the
    // path lets the next paint ask again.
    ++m_generation;
    m_loading = false;
    m_retryWhenShown = false;
    m_requestedPath.clear();
}

// The lambda captures nothing and takes all it needs as parameters. Parameters are copied into the
// coroutine's frame, while captures would go with the temporary lambda at the first suspension.
void ThumbnailView::load(QString path, int requested, quint64 generation)
{
    // One coroutine per request on the GUI thread; it only waits for the
    // service, and touches the view again only while the view is there and
    // still wants this picture.
    [](QPointer<ThumbnailView> self, ThumbnailService* service, QString path, int requested,
       quint64 generation) -> QCoro::Task<> {
        // On screen: made before the work ahead of the view.
        const QUrl url = QUrl::fromLocalFile(path);
        const QSizeF size(requested, requested);
        auto request = service->thumbnail(url, size, std::nullopt, ThumbnailService::Priority::interactive);
        std::optional<QImage> result = co_await std::move(request);
        // The view may have been deleted during the wait, so the pointer is tested before it is
        // used. A request started at generation 3 is dropped if hiding the view has since made it
        // 4.
        if (!self || self->m_generation != generation)
            co_return;
        self->m_loading = false;
        // A picture the service did not keep (an icon standing in for one
        // that ran out of time) is asked for again when the view is shown
        // again.
        self->m_retryWhenShown = !service->cache().contains(ThumbnailService::key(url, size));
        self->m_image = std::move(result);
        self->m_rendered = QPixmap();
        // Without a result there is nothing to fade, and `paintEvent` shows the placeholder at
        // full opacity. With one, the opacity starts at 0, so the first frame is the placeholder
        // alone.
        if (self->m_image) {
            self->m_opacity = 0;
            self->m_fade->start();
        }
        self->update();
        emit self->imageChanged();
    }(QPointer<ThumbnailView>(this), &m_service, std::move(path), requested, generation);
}

void ThumbnailView::hideEvent(QHideEvent* e)
{
    // Off screen: the view no longer waits for its picture, and asks again
    // for one it did not get for good.
    if (m_loading || m_retryWhenShown)
        cancelLoading();
    QWidget::hideEvent(e);
}

QPixmap ThumbnailView::placeholderPixmap(FileCategory category, double side, qreal dpr)
{
    // One picture per category and size, shared by every view that shows it.
    const QString key = QStringLiteral("thumbnail-placeholder:%1:%2:%3").arg(int(category)).arg(side).arg(dpr);
    QPixmap pm;
    if (QPixmapCache::find(key, &pm))
        return pm;
    // A side of 48.5 at ratio 1.5 is 72.75 and needs 73 pixels. The lower bound of 1 keeps the
    // pixmap paintable, as a painter cannot open on an empty one.
    const int px = std::max(1, int(std::ceil(side * dpr)));
    pm = QPixmap(px, px);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        paintPlaceholder(p, QRectF(0, 0, side, side), category);
    }
    QPixmapCache::insert(key, pm);
    return pm;
}

// `m_image` must hold a value, which `paintEvent` checks before calling. The stored rendering is
// reused only if both the square and the pixel ratio still match, so moving to a screen of another
// density renders again.
QPixmap ThumbnailView::renderedImage(const QSizeF& square, qreal dpr)
{
    // The picture scaled, cropped and rounded once; repaints copy it.
    if (!m_rendered.isNull() && m_renderedFor == square && m_rendered.devicePixelRatio() == dpr)
        return m_rendered;
    const QSize px(std::max(1, int(std::ceil(square.width() * dpr))),
                   std::max(1, int(std::ceil(square.height() * dpr))));
    QPixmap pm(px);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(QPointF(0, 0), square);
        // The clip has to be in place before the picture is drawn, as it affects only later
        // drawing.
        if (m_cornerRadius > 0)
            p.setClipPath(Surfaces::roundedRect(r, m_cornerRadius));
        paintImage(p, r, *m_image, m_contentMode);
    }
    m_rendered = pm;
    m_renderedFor = square;
    return m_rendered;
}

void ThumbnailView::paintEvent(QPaintEvent*)
{
    startLoading();
    QPainter p(this);
    // Centres the square in the widget: a side of 80 in a 120 by 100 widget starts at (20, 10).
    const QRectF square((width() - m_side) / 2, (height() - m_side) / 2, m_side, m_side);
    if (square.isEmpty())
        return;
    const qreal dpr = devicePixelRatioF();
    const bool fading = m_image && m_opacity < 1;
    if (!m_image || fading) {
        // The two layers cross over: with the picture at 0.3 the placeholder is at 0.7. Once the
        // fade ends the placeholder is no longer drawn, so it cannot show through transparent
        // parts.
        p.setOpacity(fading ? 1 - m_opacity : 1);
        p.drawPixmap(square.topLeft(), placeholderPixmap(placeholderCategory(m_item), m_side, dpr));
    }
    if (m_image) {
        p.setOpacity(m_opacity);
        p.drawPixmap(square.topLeft(), renderedImage(square.size(), dpr));
    }
    if (m_border) {
        // The picture's opacity is still set on the painter, and the border should not fade with
        // it.
        p.setOpacity(1);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(DesignColors::separator(palette()), 1));
        p.setBrush(Qt::NoBrush);
        if (m_contentMode == ContentMode::fit) {
            if (m_image && !m_image->isNull() && !m_image->hasAlphaChannel()) {
                // Repeats the fit that `paintImage` makes, to find the picture's own edges: 400 by
                // 200 in a square of 100 gives a 100 by 50 frame. The half-pixel inset keeps the
                // one-pixel line inside them.
                const QSizeF natural = m_image->deviceIndependentSize();
                const QSizeF fitted =
                    natural.isEmpty() ? square.size() : natural.scaled(square.size(), Qt::KeepAspectRatio);
                const QRectF picture(square.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
                p.drawRect(picture.adjusted(0.5, 0.5, -0.5, -0.5));
            }
        } else {
            // The radius shrinks with the half-pixel inset, 8 to 7.5, so the line runs parallel to
            // the clipped corner. With no corner radius it stays at 0.
            p.drawPath(
                Surfaces::roundedRect(square.adjusted(0.5, 0.5, -0.5, -0.5), std::max(0.0, m_cornerRadius - 0.5)));
        }
    }
}
