#include "PdfRenderer.h"

#include <poppler-qt6.h>

#include <QVariant>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {
// Poppler asks this between drawing operations; the payload is the deadline
// in nanoseconds of the monotonic clock.
bool pastDeadline(const QVariant& payload) { return QDeadlineTimer::current().deadlineNSecs() >= payload.toLongLong(); }
} // namespace

PdfRenderer::Page PdfRenderer::render(const QString& path, int index, QSize box, QDeadlineTimer deadline)
{
    Page result;
    if (box.width() < 1 || box.height() < 1)
        return result;
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(path);
    if (!doc || doc->isLocked())
        return result;
    result.pageCount = std::max(0, doc->numPages());
    if (index < 0 || index >= result.pageCount || deadline.hasExpired())
        return result;
    std::unique_ptr<Poppler::Page> page = doc->page(index);
    if (!page)
        return result;
    const QSizeF points = page->pageSizeF();
    if (!(points.width() > 0) || !(points.height() > 0) || !std::isfinite(points.width())
        || !std::isfinite(points.height()))
        return result;

    // Resolution that makes the page fit the box; 72 dpi is one pixel a point.
    const double scale = std::min(box.width() / points.width(), box.height() / points.height());
    const double dpi = std::clamp(72.0 * scale, 1.0, 1200.0);
    doc->setRenderHint(Poppler::Document::Antialiasing);
    doc->setRenderHint(Poppler::Document::TextAntialiasing);

    const qint64 deadlineNs = deadline.isForever() ? std::numeric_limits<qint64>::max() : deadline.deadlineNSecs();
    QImage image = page->renderToImage(dpi, dpi, -1, -1, -1, -1, Poppler::Page::Rotate0, nullptr, nullptr, pastDeadline,
                                       QVariant::fromValue(deadlineNs));
    if (image.isNull() || deadline.hasExpired())
        return result;
    if (image.width() > box.width() || image.height() > box.height())
        image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    result.image = std::move(image);
    return result;
}
