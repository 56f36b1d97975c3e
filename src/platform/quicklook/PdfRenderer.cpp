#include "PdfRenderer.h"

#include <poppler-qt6.h>

#include <QVariant>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include <time.h>

namespace {

// The processor time the calling thread has used, in nanoseconds.
qint64 threadProcessorTime()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Poppler asks this between drawing operations, on the drawing thread; the
// payload is the thread's processor time at which drawing stops.
bool pastDeadline(const QVariant& payload) { return threadProcessorTime() >= payload.toLongLong(); }

} // namespace

PdfRenderer::Page PdfRenderer::render(const QString& path, int index, QSize box,
                                      std::chrono::milliseconds processorTime)
{
    const qint64 deadlineNs = processorTime.count() > 0
        ? threadProcessorTime() + std::chrono::nanoseconds(processorTime).count()
        : std::numeric_limits<qint64>::max();
    const auto pastDeadlineNow = [deadlineNs] { return threadProcessorTime() >= deadlineNs; };
    Page result;
    if (box.width() < 1 || box.height() < 1)
        return result;
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(path);
    if (!doc || doc->isLocked())
        return result;
    result.pageCount = std::max(0, doc->numPages());
    if (index < 0 || index >= result.pageCount || pastDeadlineNow())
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

    QImage image = page->renderToImage(dpi, dpi, -1, -1, -1, -1, Poppler::Page::Rotate0, nullptr, nullptr, pastDeadline,
                                       QVariant::fromValue(deadlineNs));
    if (image.isNull() || pastDeadlineNow())
        return result;
    if (image.width() > box.width() || image.height() > box.height())
        image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    result.image = std::move(image);
    return result;
}
