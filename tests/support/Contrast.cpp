/*
 * Turns rendered pixels into contrast figures and lists the texts a window paints. The measures
 * build on one another: the luminance of two colours gives their contrast ratio, the ratio gives
 * the strongest change between two pictures, and that, taken strip by strip, gives the change of a
 * ring. Ink contrast is the same ratio taken against a picture's commonest colour. Texts take
 * another path: the window is rendered a second time onto a device whose paint engine draws
 * nothing and notes each text with its box. Pictures are RGB32, so pixels compare by colour alone.
 */
#include "Contrast.h"

#include <QGraphicsEffect>
#include <QHash>
#include <QPaintEngine>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <cmath>

namespace TestSupport {

namespace {
// Undoes the sRGB curve for one component from 0 to 1, with a straight line near black and a power
// above it: 0.5 becomes about 0.214.
double channel(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

// The weights add up to 1, so black gives 0 and white gives 1. Alpha plays no part.
double luminance(const QColor& c)
{
    const QColor rgb = c.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}
} // namespace

// The order of the two colours does not matter, as the lighter one goes on top. The 0.05 keeps the
// divisor above zero: white on black is 1.05 / 0.05 = 21, and equal colours give 1.
double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QImage shownPixels(const QWidget* w, const QRect& rect)
{
    if (!w)
        return {};
    QWidget* window = w->window();
    const QRect area = rect.isNull() ? w->rect() : rect;
    // The grab is taken from the window, so the rectangle has to be moved from the widget's
    // coordinates to the window's first.
    const QRect inWindow(w->mapTo(window, area.topLeft()), area.size());
    // On a screen with a device pixel ratio above 1 the picture has more pixels than the rectangle
    // has units.
    return window->grab(inWindow).toImage().convertToFormat(QImage::Format_RGB32);
}

double strongestChange(const QImage& before, const QImage& after)
{
    double strongest = 1;
    // Pictures of different sizes cannot be compared pixel by pixel and give 1, the same answer as
    // no change.
    if (before.size() != after.size())
        return strongest;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y))
                strongest = std::max(
                    strongest, contrastRatio(QColor::fromRgb(before.pixel(x, y)), QColor::fromRgb(after.pixel(x, y))));
    return strongest;
}

double ringChange(const QImage& before, const QImage& after, const QRect& box, int reach)
{
    if (before.size() != after.size())
        return 1;
    // Each strip lies centred on an edge and spans the middle third of it. For a box of 30 x 30 at
    // 10,10 and a reach of 2, the top strip covers x 20 to 29 and y 8 to 12.
    const int thirdW = box.width() / 3, thirdH = box.height() / 3;
    const QRect sides[] = {
        QRect(box.left() + thirdW, box.top() - reach, thirdW, 2 * reach + 1),
        QRect(box.left() + thirdW, box.bottom() - reach, thirdW, 2 * reach + 1),
        QRect(box.left() - reach, box.top() + thirdH, 2 * reach + 1, thirdH),
        QRect(box.right() - reach, box.top() + thirdH, 2 * reach + 1, thirdH),
    };
    // Starts at the highest ratio two colours can have, so that the first side already replaces it
    // or equals it.
    double weakest = 21;
    for (const QRect& side : sides) {
        const QRect in = side & before.rect();
        weakest = std::min(weakest, strongestChange(before.copy(in), after.copy(in)));
    }
    return weakest;
}

// Counts every pixel by colour and takes the highest count. On a tie the colour the hash yields
// first wins, and a QHash promises no order. An empty picture gives black.
QColor groundColour(const QImage& picture)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            ++counts[picture.pixel(x, y)];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return QColor::fromRgb(best);
}

// The ground is compared with itself too, which gives 1, so a picture of one colour answers 1.
double inkContrast(const QImage& picture)
{
    const QColor ground = groundColour(picture);
    // Each colour once: a text's picture holds few.
    QSet<QRgb> seen;
    double strongest = 1;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            if (!seen.contains(pixel)) {
                seen.insert(pixel);
                strongest = std::max(strongest, contrastRatio(QColor::fromRgb(pixel), ground));
            }
        }
    return strongest;
}

namespace {

// A paint engine that draws nothing and keeps every text handed to it, with
// the box of its glyphs in the device's pixels, cut to the clip in force.
class TextRecorder : public QPaintEngine {
public:
    // Claiming every feature keeps QPainter from emulating the ones an engine lacks through other
    // drawing calls, so that text arrives as text items.
    TextRecorder() : QPaintEngine(QPaintEngine::AllFeatures) {}

    QList<DrawnText> texts;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    // Nothing to keep: transform and clip are read from the painter at the moment a text arrives.
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawRects(const QRectF*, int) override {}
    void drawRects(const QRect*, int) override {}
    void drawLines(const QLineF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawEllipse(const QRect&) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawPoints(const QPoint*, int) override {}

    void drawTextItem(const QPointF& origin, const QTextItem& item) override
    {
        // Text of nothing but spaces leaves no ink and is not recorded.
        const QString text = item.text().trimmed();
        QPainter* p = painter();
        if (text.isEmpty() || !p)
            return;
        const QTransform toDevice = p->deviceTransform();
        // The origin lies on the baseline, so the box begins one ascent above it: y 20 with ascent
        // 12 and descent 3 spans 8 to 23. The transform then takes it from the painter's
        // coordinates to the device's.
        QRectF box = toDevice.mapRect(
            QRectF(origin.x(), origin.y() - item.ascent(), item.width(), item.ascent() + item.descent()));
        // The painter's clip is in its own coordinates and needs the same transform as the box.
        // Only its bounding rectangle counts, even when the clip has another shape.
        if (p->hasClipping())
            box &= toDevice.mapRect(p->clipBoundingRect());
        // The system clip is already in device pixels, so it is not transformed.
        if (!systemClip().isEmpty())
            box &= QRectF(systemClip().boundingRect());
        // Rounds outwards, so a pixel the box covers in part belongs to it.
        const QRect whole = box.toAlignedRect();
        if (!whole.isEmpty())
            texts.append({text, whole});
    }
};

// A device the size of a window, at its resolution, drawn on by the recorder.
class TextDevice : public QPaintDevice {
public:
    // Keeps the bare pointer, so the window must outlive the device.
    explicit TextDevice(const QWidget* window) : m_window(window) {}
    ~TextDevice() override = default;
    QPaintEngine* paintEngine() const override { return &m_engine; }
    TextRecorder& recorder() const { return m_engine; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return m_window->width();
        case PdmHeight: return m_window->height();
        case PdmWidthMM: return m_window->widthMM();
        case PdmHeightMM: return m_window->heightMM();
        case PdmNumColors: return INT_MAX;
        case PdmDepth: return 32;
        case PdmDpiX: return m_window->logicalDpiX();
        case PdmDpiY: return m_window->logicalDpiY();
        case PdmPhysicalDpiX: return m_window->physicalDpiX();
        case PdmPhysicalDpiY: return m_window->physicalDpiY();
        case PdmDevicePixelRatio: return 1;
        // This metric is in fixed point, where the scale itself stands for a ratio of 1.
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    const QWidget* m_window;
    // Mutable because paintEngine() is const yet must hand out an engine that can be changed.
    mutable TextRecorder m_engine;
};

} // namespace

Drawing drawWindow(QWidget* window)
{
    Drawing drawing;
    drawing.picture = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The texts are read with the graphics effects off: an effect draws its
    // widget into a picture of its own, which would hide them. The picture
    // above keeps them.
    QList<QPointer<QGraphicsEffect>> effects;
    for (QWidget* w : window->findChildren<QWidget*>())
        if (QGraphicsEffect* effect = w->graphicsEffect(); effect && effect->isEnabled()) {
            // Only effects that are on are remembered, so one that was off before stays off
            // afterwards.
            effects << effect;
            effect->setEnabled(false);
        }
    TextDevice device(window);
    {
        // The inner scope ends the painter before the texts are read and before the device goes.
        QPainter painter(&device);
        window->render(&painter);
    }
    // The QPointer is null if rendering led to the effect's deletion, in which case there is
    // nothing to turn on again.
    for (const QPointer<QGraphicsEffect>& effect : std::as_const(effects))
        if (effect)
            effect->setEnabled(true);
    const QRect shown = drawing.picture.rect();
    // A text that lies wholly outside the picture is dropped, and one partly outside keeps only
    // its visible box.
    for (const DrawnText& t : std::as_const(device.recorder().texts))
        if (const QRect box = t.box & shown; !box.isEmpty())
            drawing.texts.append({t.text, box});
    return drawing;
}

} // namespace TestSupport
