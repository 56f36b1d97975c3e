/*
 * Turns a table of bytes per category into coloured segments on a rounded track. The static
 * `segments` does all the geometry; the member of the same name feeds it the stored totals, the
 * current width and the tokens. Painting and tooltips both call that member, so the area that
 * answers the pointer is the one drawn. Nothing is cached between calls, so a resize or new totals
 * need no extra step beyond a repaint.
 */
#include "StorageBar.h"

#include "core/model/Fmt.h"
#include "ui/theme/DesignColors.h"
#include "ui/widgets/ThemedCardModifier.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <cmath>

namespace {
// The track's height and the gap between segments, with and without colour.
constexpr double kColorHeight = 12, kMonochromeHeight = 6;
constexpr double kColorGap = 2, kMonochromeGap = 1;
// The corners of the monochrome track.
constexpr double kMonochromeRadius = 2;
constexpr double kTrackOpacity = 0.5;
// The narrowest segment that still shows.
constexpr double kMinimumSegment = 3;
constexpr int kPreferredWidth = 200;
} // namespace

StorageBar::StorageBar(QWidget* parent) : ThemedWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(trackHeight(design())));
}

const QList<FileCategory>& StorageBar::storageCategories()
{
    // Built on the first call and shared by all bars; the reference stays valid for the rest of
    // the program.
    static const QList<FileCategory> cats = [] {
        QList<FileCategory> out;
        for (FileCategory c : FileCategory::allCases())
            if (c != FileCategory::screenshots)
                out << c;
        return out;
    }();
    return cats;
}

double StorageBar::trackHeight(const DesignTokens& design)
{
    return design.usesColor ? kColorHeight : kMonochromeHeight;
}

QList<StorageBar::Segment> StorageBar::segments(const QHash<FileCategory, LibraryCollection>& collections,
                                                qint64 totalBytes, double trackWidth, const DesignTokens& design)
{
    // At least 1, so that a library without bytes doesn't divide by zero.
    const double divisor = double(std::max<qint64>(totalBytes, 1));
    const double gap = design.usesColor ? kColorGap : kMonochromeGap;
    const double height = trackHeight(design);
    const QList<FileCategory>& cats = storageCategories();
    QList<Segment> out;
    double x = 0;
    for (int i = 0; i < int(cats.size()); ++i) {
        const auto it = collections.constFind(cats[i]);
        const qint64 bytes = it == collections.cend() ? 0 : it->totalBytes;
        // An empty category has no segment, but keeps its place in the ramp.
        if (bytes < 1)
            continue;
        // With 1000 bytes in total on a track of 200, 250 bytes give 50 pixels, while 1 byte gives
        // 0.2 and is raised to 3. Gaps are added on top of the shares: two halves with a gap of 2
        // take 100 + 2 + 100 = 202, and the clip in paintEvent cuts the last 2.
        const double w = std::max(kMinimumSegment, trackWidth * double(bytes) / divisor);
        if (!out.isEmpty())
            x += gap;
        out.append({cats[i], i, bytes, QRectF(x, 0, w, height)});
        x += w;
    }
    return out;
}

void StorageBar::setTotals(const QHash<FileCategory, LibraryCollection>& collections, qint64 totalBytes)
{
    m_collections = collections;
    m_totalBytes = totalBytes;
    update();
}

QList<StorageBar::Segment> StorageBar::segments() const
{
    return segments(m_collections, m_totalBytes, width(), design());
}

QString StorageBar::segmentHelp(const Segment& s)
{
    return s.category.title() + QStringLiteral(": ") + Fmt::bytes(s.bytes);
}

QSize StorageBar::sizeHint() const { return QSize(kPreferredWidth, int(trackHeight(design()))); }

QSize StorageBar::minimumSizeHint() const { return QSize(0, int(trackHeight(design()))); }

void StorageBar::designChanged()
{
    // The height is fixed, so it must be set again when the tokens switch between the colour and
    // monochrome tracks (12 and 6 pixels).
    setFixedHeight(int(trackHeight(design())));
    ThemedWidget::designChanged();
}

bool StorageBar::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(e);
        for (const Segment& s : segments())
            if (s.rect.contains(help->pos())) {
                // The segment's rectangle is passed along so that the tooltip goes away once the
                // pointer leaves that segment.
                QToolTip::showText(help->globalPos(), segmentHelp(s), this, s.rect.toRect());
                return true;
            }
        QToolTip::hideText();
        // Off the segments the event is left unaccepted, so a parent widget can still offer its
        // own tooltip.
        e->ignore();
        return true;
    }
    return ThemedWidget::event(e);
}

void StorageBar::paintEvent(QPaintEvent*)
{
    const DesignTokens& d = design();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0, 0, width(), trackHeight(d));
    // Half the height makes fully round ends, 6 on the colour track of 12.
    const QPainterPath shape = Surfaces::roundedRect(track, d.usesColor ? track.height() / 2 : kMonochromeRadius);
    p.setClipPath(shape);
    p.fillPath(shape, DesignColors::withOpacity(DesignColors::quaternary(palette()), kTrackOpacity));
    // Counts all storage categories, not just those with bytes, to match Segment::index; a
    // category's fill then doesn't shift when another one becomes empty.
    const int count = int(storageCategories().size());
    for (const Segment& s : segments())
        p.fillRect(s.rect, d.segmentFill(s.category.tint(), s.index, count, palette()));
}
